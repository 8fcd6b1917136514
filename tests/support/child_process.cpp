/*
 * Starts a child process with each standard stream wired as ChildOptions asks, and reads its
 * output or error pipes through PipeReader. start calls stream_handle once per stream, which for a
 * pipe hands our end to a PipeReader or to input_ and gives the child the other. The child's ends
 * are held only until CreateProcess has made its copies, so the child's exit closes the last write
 * end and our reads see the pipe break. PipeReader keeps a buffer between calls, so text read
 * ahead by read_line is returned by the next read.
 */
#include "child_process.hpp"

#include <utility>

namespace test_support {

namespace {

// The handle the child gets for one of its streams. For a pipe, our end
// (not inheritable) goes to `ours`, the child's to `childs`.
std::expected<HANDLE, DWORD> stream_handle(Stream stream, DWORD std_handle, win::unique_handle& ours,
                                           win::unique_handle& childs) {
    if (stream == Stream::inherit) return ::GetStdHandle(std_handle);
    // Stream::none gives the child no handle; merged also lands here for input or output, since
    // start handles merged error itself.
    if (stream != Stream::pipe) return nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::unexpected(::GetLastError());
    const bool child_reads = std_handle == STD_INPUT_HANDLE;
    ours.reset(child_reads ? write_end : read_end);
    childs.reset(child_reads ? read_end : write_end);
    ::SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0);
    return childs.get();
}

}  // namespace

std::optional<DWORD> PipeReader::take_available() {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    // Returning zero here avoids ReadFile, which would block on an empty pipe.
    if (available == 0) return 0;
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(pipe_.get(), chunk.data(), available, &got, nullptr)) return std::nullopt;
    buffer_.append(chunk.data(), got);
    return got;
}

std::string PipeReader::read_to_end() {
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(pipe_.get(), chunk, sizeof chunk, &got, nullptr) && got != 0) buffer_.append(chunk, got);
    return std::exchange(buffer_, {});
}

std::string PipeReader::read_available() {
    for (auto got = take_available(); got && *got > 0; got = take_available()) {
    }
    return std::exchange(buffer_, {});
}

std::optional<std::string> PipeReader::read_line(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            // For example, a buffer of "ab\r\ncd" yields "ab" and keeps "cd" for the next call.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        const auto got = take_available();
        if (!got) return std::nullopt;
        if (*got > 0) continue;
        // The deadline is checked only when nothing new arrived, so a line that is already waiting
        // is still returned after the time has passed.
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        ::Sleep(5);
    }
}

std::expected<ChildProcess, DWORD> ChildProcess::start(std::wstring command_line, const ChildOptions& options) {
    ChildProcess child;
    // The child's ends, closed once it has its own copies.
    win::unique_handle in_end, out_end, err_end;
    win::unique_handle out_ours, err_ours;
    const auto in = stream_handle(options.input, STD_INPUT_HANDLE, child.input_, in_end);
    const auto out = stream_handle(options.output, STD_OUTPUT_HANDLE, out_ours, out_end);
    // Merged error reuses the output's handle, so err_ours stays empty and error_ reads nothing.
    const auto err = options.error == Stream::merged ? out
                                                     : stream_handle(options.error, STD_ERROR_HANDLE, err_ours, err_end);
    // If one of these failed, any pipes already made are closed by their owners as start returns.
    if (!in) return std::unexpected(in.error());
    if (!out) return std::unexpected(out.error());
    if (!err) return std::unexpected(err.error());
    child.output_ = PipeReader(std::move(out_ours));
    child.error_ = PipeReader(std::move(err_ours));

    STARTUPINFOW startup{sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = *in;
    startup.hStdOutput = *out;
    startup.hStdError = *err;
    const wchar_t* program = options.program.empty() ? nullptr : options.program.c_str();
    PROCESS_INFORMATION info{};
    const BOOL started =
        options.token ? ::CreateProcessAsUserW(options.token, program, command_line.data(), nullptr, nullptr, TRUE,
                                               options.creation_flags, nullptr, nullptr, &startup, &info)
                      : ::CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, options.creation_flags,
                                         nullptr, nullptr, &startup, &info);
    if (!started) return std::unexpected(::GetLastError());
    ::CloseHandle(info.hThread);
    child.process_.reset(info.hProcess);
    child.pid_ = info.dwProcessId;
    return child;
}

ChildProcess::~ChildProcess() {
    // A moved-from child holds no process and is skipped; a live one is ended with code 1 and
    // waited for at most 5 seconds.
    if (process_ && running()) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

bool ChildProcess::running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> ChildProcess::wait(std::chrono::milliseconds timeout) const {
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool ChildProcess::write(std::string_view text) {
    DWORD written = 0;
    // Succeeds only when all of the text was written in the one call.
    return ::WriteFile(input_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace test_support
