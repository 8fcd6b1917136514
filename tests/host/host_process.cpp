#include "host_process.hpp"

namespace host_test {

std::optional<HostProcess> HostProcess::start(const std::filesystem::path& exe) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&in_read, &in_write, &inherit, 0) || !::CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        return std::nullopt;
    }
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    const BOOL started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    if (!started) return std::nullopt;
    ::CloseHandle(pi.hThread);

    HostProcess host;
    host.process_.reset(pi.hProcess);
    host.in_.reset(in_write);
    host.out_.reset(out_read);
    host.err_.reset(err_read);
    const auto ready = host.read_json();
    if (!ready || !ready->contains("key") || ready->value("ready", false) != true) return std::nullopt;
    host.key_ = (*ready)["key"].get<std::string>();
    return host;
}

HostProcess::~HostProcess() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

void HostProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(in_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void HostProcess::close_input() { in_.reset(); }

std::optional<std::string> HostProcess::read_line(DWORD timeout_ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (const auto end = out_buffer_.find('\n'); end != std::string::npos) {
            std::string line = out_buffer_.substr(0, end);
            out_buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        DWORD available = 0;
        if (!::PeekNamedPipe(out_.get(), nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
        if (available > 0) {
            std::string chunk(available, '\0');
            DWORD read = 0;
            if (!::ReadFile(out_.get(), chunk.data(), available, &read, nullptr)) return std::nullopt;
            out_buffer_.append(chunk.data(), read);
            continue;
        }
        if (::GetTickCount() - start > timeout_ms) return std::nullopt;
        ::Sleep(5);
    }
}

std::optional<nlohmann::ordered_json> HostProcess::read_json(DWORD timeout_ms) {
    const auto line = read_line(timeout_ms);
    if (!line) return std::nullopt;
    auto parsed = nlohmann::ordered_json::parse(*line, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::string HostProcess::read_stderr() {
    std::string text;
    DWORD available = 0;
    while (::PeekNamedPipe(err_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!::ReadFile(err_.get(), chunk.data(), available, &read, nullptr)) break;
        text.append(chunk.data(), read);
    }
    return text;
}

std::optional<DWORD> HostProcess::wait(DWORD timeout_ms) {
    if (::WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

nlohmann::ordered_json HostProcess::call(int id, const std::string& cmd, nlohmann::ordered_json args) const {
    return {{"key", key_}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

}  // namespace host_test
