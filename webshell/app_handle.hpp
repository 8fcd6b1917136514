#pragma once
// What the program's commands may ask of the running application (the
// resource folder, the exit): CommandAppHandle. The shell hands each command
// its own; tests hand their own.
#include <expected>
#include <filesystem>
#include <string>

namespace webshell {

class CommandAppHandle {
public:
    virtual ~CommandAppHandle() = default;

    // The folder that holds the program's executable; the payload lies below
    // it. Fails with the shell's text ("unknown path" when the executable's
    // own path cannot be found).
    [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;

    // Ask the event loop to end the process with `code` after the current
    // event. Safe to call from any thread.
    virtual void request_exit(int code) = 0;
};

// The exit code of every failed start: the application context, the
// application or its setup, the system's random source.
inline constexpr int startup_failure_exit_code = 101;

// Ends the process at once with `code`, from any thread, taking the tray
// icons out of the notification area first. Every end of the program goes
// through here.
[[noreturn]] void end_process(int code) noexcept;

// The executable's own folder, as the shell resolves the resource folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> executable_dir();

}  // namespace webshell
