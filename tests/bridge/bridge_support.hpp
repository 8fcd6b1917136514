#pragma once
// What tests that drive a real Bridge share: a handle without a resource
// folder and the test thread's one event loop.
#include "webshell/app_handle.hpp"
#include "webshell/event_loop.hpp"

namespace bridge_test {

class NoApp final : public webshell::CommandAppHandle {
public:
    std::expected<std::filesystem::path, std::string> resource_dir() const override {
        return std::unexpected(std::string("unknown path"));
    }
    void request_exit(int) override {}
};

// Made on first use on the calling thread, which is the test's UI thread.
inline webshell::EventLoop& loop() {
    static webshell::EventLoop* instance = *webshell::EventLoop::create();
    return *instance;
}

}  // namespace bridge_test
