/*
 * Starts the host with piped streams and waits for its first output line, a JSON object with
 * "ready" true and a "key"; that key goes into every message call() builds, which send() writes
 * one per line.
 */
#include "host_process.hpp"

namespace host_test {

std::optional<HostProcess> HostProcess::start(const std::filesystem::path& exe) {
    test_support::ChildOptions options;
    options.program = exe;
    options.input = options.output = options.error = test_support::Stream::pipe;
    auto child = test_support::ChildProcess::start(L"\"" + exe.wstring() + L"\"", options);
    if (!child) return std::nullopt;
    HostProcess host(std::move(*child));
    const auto ready = host.read_json();
    // Malformed output, no "key", or "ready" missing or false gives none.
    if (!ready || !ready->contains("key") || ready->value("ready", false) != true) return std::nullopt;
    host.key_ = (*ready)["key"].get<std::string>();
    return host;
}

void HostProcess::send(const std::string& line) { child_.write(line + "\n"); }

std::optional<std::string> HostProcess::read_line(DWORD timeout_ms) {
    return child_.output().read_line(std::chrono::milliseconds(timeout_ms));
}

std::optional<nlohmann::ordered_json> HostProcess::read_json(DWORD timeout_ms) {
    const auto line = read_line(timeout_ms);
    if (!line) return std::nullopt;
    // The non-throwing parse turns bad text into a discarded value, returned as none.
    auto parsed = nlohmann::ordered_json::parse(*line, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

nlohmann::ordered_json HostProcess::call(int id, const std::string& cmd, nlohmann::ordered_json args) const {
    // Key order is kept: call(3, "ping") dumps as {"key":…,"id":3,"cmd":"ping","args":{}}.
    return {{"key", key_}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

}  // namespace host_test
