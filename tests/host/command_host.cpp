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
//                        content-loading event): the window's listeners end,
//                        and an answer to an earlier document's call is dropped
//   an event post prints as the page gets it: {"event":…,"id":…,"handler":…,"payload":…}
//   an exit request prints {"exit":CODE} and ends with CODE; end of input ends with 0.
//
// The page's plug-ins are registered as the program registers them; the host
// has only a stand-in for the native window: each window action answers null
// and names itself on standard error ("window.minimize"), and the queries
// read a window of the host's that is never shown.
#include "context/context.hpp"
#include "shell/dispatch.hpp"
#include "shell/startup.hpp"
#include "webshell/app.hpp"
#include "webshell/bridge.hpp"
#include "webshell/event_loop.hpp"
#include "webshell/page_plugins.hpp"
#include "webshell/stderr.hpp"
#include "webshell/web_protocol.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

bool write_stdout_line(std::string line) {
    line += '\n';
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    return ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

class HostApp final : public webshell::CommandAppHandle {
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
void answer_asset(const webshell::ShellRunSettings& context, const std::string& path) {
    const webshell::WebResource answer = context.serve(path);
    write_stdout_line(json{{"asset", path},
                           {"status", answer.status},
                           {"type", answer.content_type},
                           {"base64", base64(answer.body)}}
                          .dump());
}

// The stand-in for the native window "main": its actions are only named.
class StandInWindow final : public webshell::WindowControl {
public:
    const std::string& label() const noexcept override { return label_; }
    std::expected<void, std::string> show() override { return named("show"); }
    std::expected<void, std::string> hide() override { return named("hide"); }
    std::expected<void, std::string> set_focus() override { return named("set_focus"); }
    std::expected<void, std::string> minimize() override { return named("minimize"); }
    std::expected<void, std::string> request_close() override { return named("close"); }
    std::expected<void, std::string> start_dragging() override { return named("start_dragging"); }
    std::expected<void, std::string> toggle_maximize() override { return named("internal_toggle_maximize"); }

private:
    static std::expected<void, std::string> named(const char* command) {
        webshell::write_stderr_line(std::string("window.") + command);
        return {};
    }
    std::string label_ = "main";
};

// The one window, for the window plug-in.
class HostWindows final : public webshell::plugins::WindowDirectory {
public:
    explicit HostWindows(const webshell::ShellRunSettings& context) : native_(never_shown(context)) {}
    std::vector<std::string> labels() const override { return {"main"}; }
    HWND find(std::string_view label) const override { return label == "main" ? native_ : nullptr; }
    webshell::WindowControl* control(std::string_view label) const override { return label == "main" ? &main_ : nullptr; }

private:
    // A plain window of the configured title and size, for the queries; none
    // without a display.
    static HWND never_shown(const webshell::ShellRunSettings& context) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"command-host-window";
        ::RegisterClassW(&wc);
        for (const webshell::WindowEntry& entry : context.windows) {
            if (entry.native.label != "main") continue;
            return ::CreateWindowExW(0, wc.lpszClassName, win::to_utf16(entry.native.title).c_str(), WS_POPUP, 0, 0,
                                     entry.native.width, entry.native.height, nullptr, nullptr, wc.hInstance, nullptr);
        }
        return nullptr;
    }
    HWND native_;
    mutable StandInWindow main_;
};

struct Host {
    webshell::ShellRunSettings context;
    webshell::Bridge bridge;
    std::shared_ptr<webshell::plugins::EventHub> events;
    // The window's page: answers go to standard output, for the document
    // that asked only.
    std::shared_ptr<webshell::PageChannel> page =
        std::make_shared<webshell::PageChannel>([](const std::string& text) { return write_stdout_line(text); });
};

void handle_line(Host& host, const std::string& line) {
    webshell::Bridge& bridge = host.bridge;
    const json message = json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("asset") && message["asset"].is_string()) {
        answer_asset(host.context, message["asset"].get<std::string>());
        return;
    }
    if (message.is_object() && message.contains("document")) {
        host.page->begin_document();
        host.events->forget_window("main");
        return;
    }
    if (message.is_object() && message.value("scripts", false) == true) {
        json scripts = json::array();
        for (std::size_t i = 0; i < host.context.scripts.size(); ++i) {
            const std::string& text = host.context.scripts[i];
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
    bridge.receive(line, caller, host.page);
}

// The page's plug-ins as the program registers them, with the same scopes;
// the one window is "main", so every event post is for the page.
void add_plugins(Host& host, const HostApp& app) {
    host.events = std::make_shared<webshell::plugins::EventHub>(
        [](const std::string&, json message) { write_stdout_line(message.dump()); });
    webshell::add_page_plugins(host.bridge,
                               {host.context.permissions, host.context.app_info, app.resource_dir(),
                                std::make_shared<HostWindows>(host.context), host.events},
                               shell::program_plugins());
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
        return webshell::startup_failure_exit_code;
    }
    webshell::EventLoop& loop = **created;
    auto app = std::make_shared<HostApp>(loop);
    Host host{webshell::shell_run_settings(context::call_build_app_context(context::embedded_assets())),
              webshell::Bridge(webshell::make_invoke_key(), loop, app, shell::dispatch_command)};
    add_plugins(host, *app);

    write_stdout_line(json{{"ready", true}, {"key", host.bridge.key()}}.dump());
    std::thread reader(read_input, std::ref(loop), std::ref(host), std::ref(*app));
    reader.detach();

    const int code = loop.run();
    write_stdout_line(json{{"exit", code}}.dump());
    ::ExitProcess(static_cast<UINT>(code));
}
