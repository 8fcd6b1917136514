#pragma once
// Objects the page holds by number between calls (open files, line readers),
// and the resources plug-in that closes them.
#include "webshell/bridge.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace webshell::plugins {

class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    // A new number, never 0 and never reused in a run.
    std::uint32_t add(std::shared_ptr<Resource> resource);
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> get(std::uint32_t rid) const {
        return std::dynamic_pointer_cast<T>(find(rid));
    }
    // False when no resource has that number.
    bool close(std::uint32_t rid);

private:
    [[nodiscard]] std::shared_ptr<Resource> find(std::uint32_t rid) const;

    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

// "resources.close" {rid}: closes the resource; an unknown number is refused
// with "resource id {rid} is invalid".
[[nodiscard]] Plugin resources_plugin(std::shared_ptr<ResourceTable> table);

}  // namespace webshell::plugins
