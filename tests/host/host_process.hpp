#pragma once
// Runs the command host as a child process and talks to it line by line.
#include "tests/support/child_process.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace host_test {

class HostProcess {
public:
    // Starts `exe` with pipes for its three standard streams.
    static std::optional<HostProcess> start(const std::filesystem::path& exe);

    void send(const std::string& line);
    void send(const nlohmann::ordered_json& message) { send(message.dump()); }
    void close_input() { child_.close_input(); }

    // The next line of standard output, or none after `timeout_ms`.
    std::optional<std::string> read_line(DWORD timeout_ms = 20000);
    std::optional<nlohmann::ordered_json> read_json(DWORD timeout_ms = 20000);
    // Whatever it wrote to standard error so far (non-blocking).
    std::string read_stderr() { return child_.error().read_available(); }
    // Waits for the end; the exit code, or none after `timeout_ms`.
    std::optional<DWORD> wait(DWORD timeout_ms = 20000) { return child_.wait(std::chrono::milliseconds(timeout_ms)); }

    [[nodiscard]] const std::string& key() const { return key_; }

    // A bridge message with the host's key.
    nlohmann::ordered_json call(int id, const std::string& cmd, nlohmann::ordered_json args = nlohmann::ordered_json::object()) const;

private:
    explicit HostProcess(test_support::ChildProcess child) : child_(std::move(child)) {}
    test_support::ChildProcess child_;  // ended with the host when still running
    std::string key_;
};

}  // namespace host_test
