// The whole road of an update through the command host: the call returns to
// the transport at once, the task downloads, checks and starts the trusted
// installer, and the program asks to end with code 0.
#include "../host/host_process.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace update_test;
using json = nlohmann::ordered_json;

std::filesystem::path command_host() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path().parent_path() / L"host" / L"command-host.exe";
}

TEST(UpdateThroughHost, TrustedInstallerStartsAndTheHostEndsWithZero) {
    TempFolder temp;
    const auto marker = fixture_dir() / "tmp" / (test_tag() + ".marker");
    std::filesystem::remove(marker);
    ScopedEnv marker_env(L"CORVINDLE_TEST_MARKER", marker.c_str());

    auto host = host_test::HostProcess::start(command_host());
    ASSERT_TRUE(host.has_value());
    host->send(host->call(1, "download_and_install_update", {{"url", http_url(test_tag(), "file/trusted.exe")}}));

    std::vector<json> lines;
    while (auto line = host->read_json(30000)) {
        lines.push_back(*line);
        if (line->contains("exit")) break;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (json{{"exit", 0}}));
    // The answer may or may not get out before the end; when it does, it is null.
    for (const json& line : lines) {
        if (line.contains("id")) {
            EXPECT_EQ(line, (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
        }
    }
    EXPECT_EQ(host->wait(), 0u);
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the installer did not run";
}

TEST(UpdateThroughHost, UntrustedInstallerIsRefusedAndTheHostKeepsRunning) {
    TempFolder temp;
    auto host = host_test::HostProcess::start(command_host());
    ASSERT_TRUE(host.has_value());
    host->send(host->call(1, "download_and_install_update", {{"url", http_url(test_tag(), "file/unsigned.exe")}}));
    const auto answer = host->read_json(30000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with("Assinatura inválida do instalador: ")) << answer->dump();
    host->send(host->call(2, "check_status"));
    const auto status = host->read_json(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["id"], 2);
}

}  // namespace
