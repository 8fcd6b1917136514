// The command host: the program's bridge, dispatcher and engine behind
// standard input and output instead of a web view, for tests.
//
//   stdout, first line:  {"ready":true,"key":"<invoke key>"}
//   stdin, each line:    a bridge message {"key":…,"id":N,"cmd":"…","args":{…}}
//                        with an optional "source", the sending document's
//                        URL as a web view reports it, or else an optional
//                        "origin", an already-decided origin (default: the
//                        program's own);
//                        {"asset":"/path"} or {"scripts":true}
//   stdout, each answer: {"id":N,"ok":true,"value":…} / {"id":N,"ok":false,"error":…}
//   {"scripts":true} answers {"scripts":[core, file system, opener]}, the
//                        global-object scripts as the web view gets them
//   {"document":"<url>"} a new document began in the window (the web view's
//                        content-loading event): the window's listeners end
//   an event post prints as the page gets it: {"event":…,"id":…,"handler":…,"payload":…}
//   an exit request prints {"exit":CODE} and ends with CODE; end of input ends with 0.
//
// The host has no window: the window plug-in's commands that the page uses
// answer null and name themselves on standard error.
#include "context/context.hpp"
#include "shell/dispatch.hpp"
#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/bridge.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/plugins/fs.hpp"
#include "webshell/plugins/opener.hpp"
#include "webshell/plugins/event.hpp"
#include "webshell/plugins/resources.hpp"
#include "webshell/stderr.hpp"
#include "webshell/web_protocol.hpp"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

void write_stdout_line(std::string line) {
    line += '\n';
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

class HostApp final : public webshell::AppHandle {
public:
    explicit HostApp(webshell::EventLoop& loop) : loop_(loop) {}

    std::expected<std::filesystem::path, std::string> resource_dir() const override { return webshell::executable_dir(); }

    void request_exit(int code) override {
        exit_requested_ = true;
        loop_.request_exit(code);
    }

    [[nodiscard]] bool exit_requested() const { return exit_requested_; }

private:
    webshell::EventLoop& loop_;
    std::atomic<bool> exit_requested_ = false;
};

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// The web view's asset answer, as the product's host serves it.
void answer_asset(const webshell::Assets& assets, const std::string& path) {
    const webshell::AssetAnswer answer = webshell::serve_asset(assets, path);
    write_stdout_line(json{{"asset", path},
                           {"status", answer.status},
                           {"type", std::string(answer.content_type)},
                           {"base64", base64(answer.body)}}
                          .dump());
}

struct Host {
    webshell::AppContext context;
    webshell::Bridge bridge;
    std::shared_ptr<webshell::plugins::EventHub> events;
};

void handle_line(Host& host, const std::string& line) {
    webshell::Bridge& bridge = host.bridge;
    const json message = json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("asset") && message["asset"].is_string()) {
        answer_asset(host.context.assets, message["asset"].get<std::string>());
        return;
    }
    if (message.is_object() && message.contains("document")) {
        host.events->forget_window("main");
        return;
    }
    if (message.is_object() && message.value("scripts", false) == true) {
        json scripts = json::array();
        for (std::size_t i = 0; i < host.context.global_scripts.size(); ++i) {
            const std::string text(host.context.global_scripts[i]);
            scripts.push_back(i == 0 ? webshell::inject_invoke_key(text, bridge.key()) : text);
        }
        write_stdout_line(json{{"scripts", std::move(scripts)}}.dump());
        return;
    }
    webshell::Caller caller{std::string(webshell::local_origin), "main"};
    if (message.is_object()) {
        // "source" is decided exactly as a web view's sender is.
        if (const auto source = message.find("source"); source != message.end() && source->is_string()) {
            caller.origin = webshell::caller_origin(source->get_ref<const std::string&>());
        } else if (const auto origin = message.find("origin"); origin != message.end() && origin->is_string()) {
            caller.origin = origin->get<std::string>();
        }
    }
    bridge.receive(line, caller, write_stdout_line);
}

webshell::Plugin window_stand_in() {
    webshell::Plugin plugin{"window", {}};
    for (const char* name : {"minimize", "close", "start_dragging", "internal_toggle_maximize"}) {
        plugin.commands.emplace(name, [name](webshell::Call call, const webshell::Caller&) {
            webshell::write_stderr_line(std::string("window.") + name);
            call.resolve(nullptr);
        });
    }
    return plugin;
}

// The page-side plug-ins as the product registers them, with the same scopes.
void add_plugins(Host& host, const HostApp& app) {
    const webshell::PluginEnv env{host.context.permissions, app.resource_dir(),
                                  std::make_shared<webshell::plugins::ResourceTable>()};
    host.bridge.add_plugin(window_stand_in());
    // The one window is "main": every event post is for the page.
    host.events = std::make_shared<webshell::plugins::EventHub>(
        [](const std::string&, json message) { write_stdout_line(message.dump()); });
    host.bridge.add_plugin(webshell::plugins::event_plugin(host.events));
    host.bridge.add_plugin(webshell::plugins::opener()(env));
    host.bridge.add_plugin(webshell::plugins::file_system()(env));
}

// Reads standard input on its own thread (a blocking read would stall the
// loop) and hands each line to the UI thread. Each byte is searched for the
// line's end once, and the buffer is trimmed once per read, so a line of
// many megabytes costs no more than its length.
void read_input(webshell::EventLoop& loop, Host& host, HostApp& app) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    std::size_t searched = 0;  // the part of `pending` known to hold no line end
    std::vector<char> buffer(64 * 1024);
    DWORD read = 0;
    while (::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
        pending.append(buffer.data(), read);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', searched)) != std::string::npos;) {
            std::string line = pending.substr(start, end - start);
            start = searched = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            loop.post([&host, line = std::move(line)] { handle_line(host, line); });
        }
        pending.erase(0, start);
        searched = pending.size();
    }
    loop.post([&app] {
        if (!app.exit_requested()) ::ExitProcess(0);
    });
}

}  // namespace

int main() {
    auto created = webshell::EventLoop::create();
    if (!created) {
        webshell::write_stderr_line(created.error());
        return 101;
    }
    webshell::EventLoop& loop = **created;
    auto app = std::make_shared<HostApp>(loop);
    Host host{context::call_build_app_context(context::embedded_assets()),
              webshell::Bridge(webshell::make_invoke_key(), loop, app, shell::dispatch_command)};
    host.bridge.set_access_check(webshell::make_access_check(host.context.permissions));
    add_plugins(host, *app);

    write_stdout_line(json{{"ready", true}, {"key", host.bridge.key()}}.dump());
    std::thread reader(read_input, std::ref(loop), std::ref(host), std::ref(*app));
    reader.detach();

    const int code = loop.run();
    write_stdout_line(json{{"exit", code}}.dump());
    ::ExitProcess(static_cast<UINT>(code));
}
