#pragma once
// A child process for the tests: each of its standard streams a pipe of
// ours, this process's own, or none; written to, read and waited for here.
#include "win/handle.hpp"

#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace test_support {

// Where one of the child's standard streams goes.
enum class Stream {
    none,     // no handle
    inherit,  // this process's own
    pipe,     // a pipe whose other end is ours
    merged,   // standard error only: wherever the output goes
};

struct ChildOptions {
    // The program started; when empty, the command line's first word
    // (searched for as CreateProcessW does).
    std::filesystem::path program;
    Stream input = Stream::none;
    Stream output = Stream::inherit;
    Stream error = Stream::inherit;
    HANDLE token = nullptr;  // a primary token to start it with (CreateProcessAsUserW)
    DWORD creation_flags = 0;
};

// Our end of the pipe of the child's output or error.
class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(win::unique_handle read_end) : pipe_(std::move(read_end)) {}

    // Everything until the child's end is closed.
    [[nodiscard]] std::string read_to_end();
    // What has come so far, without waiting.
    [[nodiscard]] std::string read_available();
    // The next line (without its "\r\n"), or none once `timeout` passed or
    // the pipe broke.
    [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);

private:
    // Moves what the pipe holds now into the buffer: how much, or none once
    // the pipe is broken.
    std::optional<DWORD> take_available();
    win::unique_handle pipe_;
    std::string buffer_;
};

class ChildProcess {
public:
    // Starts `command_line`; the error is GetLastError's. Our ends of the
    // pipes are not inheritable: the child's end closing is the end of its
    // stream.
    static std::expected<ChildProcess, DWORD> start(std::wstring command_line, const ChildOptions& options = {});

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    ~ChildProcess();  // ends a child that still runs

    [[nodiscard]] DWORD pid() const { return pid_; }
    [[nodiscard]] bool running() const;
    // The exit code, or none while it still runs after `timeout`.
    [[nodiscard]] std::optional<DWORD> wait(std::chrono::milliseconds timeout) const;

    bool write(std::string_view text);
    void close_input() { input_.reset(); }
    PipeReader& output() { return output_; }
    PipeReader& error() { return error_; }

private:
    ChildProcess() = default;
    win::unique_process process_;
    DWORD pid_ = 0;
    win::unique_handle input_;
    PipeReader output_, error_;
};

}  // namespace test_support
