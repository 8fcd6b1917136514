/*
 * Keeps objects the page holds between calls in one numbered map guarded by one mutex, and offers
 * closing them as the resources plug-in's "close" command. Numbers count up from 1. Because find
 * hands back a shared owner, an object a caller already holds stays alive even if another thread
 * closes its number meanwhile.
 */
#include "webshell/plugins/resources.hpp"

namespace webshell::plugins {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    const std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_++;
    items_.emplace(rid, std::move(resource));
    return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
    std::shared_ptr<Resource> closing;  // released outside the lock
    // Because `closing` is declared before the guard, it is destroyed after the guard unlocks, so
    // the resource's destructor never runs under the mutex.
    const std::lock_guard lock(mutex_);
    const auto it = items_.find(rid);
    if (it == items_.end()) return false;
    closing = std::move(it->second);
    items_.erase(it);
    return true;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
    const std::lock_guard lock(mutex_);
    const auto it = items_.find(rid);
    return it == items_.end() ? nullptr : it->second;
}

Plugin resources_plugin(std::shared_ptr<ResourceTable> table) {
    Plugin p{"resources", {}};
    p.commands.emplace("close", [table](Call call, const Caller&) {
        const auto rid = call.arg<std::uint32_t>("rid");
        if (!rid) return call.reject(rid.error());
        if (!table->close(*rid)) return call.reject("resource id " + std::to_string(*rid) + " is invalid");
        call.resolve(nullptr);
    });
    return p;
}

}  // namespace webshell::plugins
