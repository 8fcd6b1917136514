#include "shell/dispatch.hpp"

#include "engine/elevation.hpp"
#include "engine/installers.hpp"
#include "engine/status.hpp"
#include "update/update.hpp"
#include "webshell/thread_pool.hpp"

#include <exception>
#include <new>
#include <string>
#include <vector>

namespace shell {
namespace {

using json = nlohmann::ordered_json;

void answer(webshell::Call& call, const engine::CommandResult& result) {
    if (result) {
        call.resolve(*result);
    } else {
        call.reject(result.error());
    }
}

// The update's body: on a worker of the thread pool, never on the UI thread.
// Its answer goes back through the call, which hands it to the UI thread.
void run_update(webshell::Call call) {
    // On a worker of the thread pool nothing may throw out of the task, and
    // the call must still be answered: what throws answers the shell's error,
    // as a command on the UI thread does.
    try {
        const std::shared_ptr<webshell::CommandAppHandle> app = call.app();
        const auto url = call.arg<std::string>("url");
        if (!url) {
            call.reject(url.error());
            return;
        }
        const auto result = update::download_and_install_update(*app, *url);
        if (result) {
            call.resolve(nullptr);
        } else {
            call.reject(result.error());
        }
    } catch (const std::bad_alloc&) {
        call.reject(webshell::command_failed_text(call.cmd(), "out of memory"));
    } catch (const std::exception& e) {
        call.reject(webshell::command_failed_text(call.cmd(), e.what()));
    } catch (...) {
        call.reject(webshell::command_failed_text(call.cmd(), "unknown error"));
    }
}

}  // namespace

// Names are compared whole and exactly: a name in another letter case or with
// blanks around it is no command. Arguments are read before a body runs, so a
// malformed call changes nothing.
bool dispatch_command(webshell::Call call) {
    const std::string& name = call.cmd();
    if (name == "check_status") {
        call.resolve(engine::install_status_json(engine::check_status()));
    } else if (name == "install_all") {
        const auto app = call.app();
        const auto versions = call.arg<std::vector<std::string>>("aeVersions");
        if (!versions) {
            call.reject(versions.error());
        } else {
            call.resolve(engine::install_all(*app, *versions));
        }
    } else if (name == "install_plugin") {
        const auto app = call.app();
        const auto version = call.arg<std::string>("aeVersion");
        if (!version) {
            call.reject(version.error());
        } else {
            answer(call, engine::install_plugin(*app, *version));
        }
    } else if (name == "install_templates") {
        answer(call, engine::install_templates(*call.app()));
    } else if (name == "install_extension") {
        answer(call, engine::install_extension(*call.app()));
    } else if (name == "relaunch_as_admin") {
        // Returns only when the executable's own path cannot be found.
        call.reject(engine::relaunch_as_admin());
    } else if (name == "download_and_install_update") {
        auto pending = std::make_shared<webshell::Call>(std::move(call));
        if (!webshell::spawn([pending]() mutable { run_update(std::move(*pending)); })) {
            pending->reject("Erro interno: a tarefa de atualização não pôde ser iniciada.");
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace shell
