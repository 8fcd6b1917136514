// The whole road of an update through the command host: the call returns to
// the transport at once, the task downloads, checks and starts the trusted
// installer, and the program asks to end with code 0. The host's standard
// output is a pipe, which the installer inherits.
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

// What the host wrote until it ended and the installer spoke (or `limit`
// passed): its JSON lines, and whether the installer's line came.
struct HostOutput {
    std::vector<json> lines;
    bool installer_spoke = false;
};
HostOutput read_until_exit_and(host_test::HostProcess& host, const std::string& installer_line,
                               std::chrono::milliseconds limit) {
    HostOutput out;
    bool exited = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!(exited && out.installer_spoke) && std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto line = host.read_line(static_cast<DWORD>(std::max<long long>(left.count(), 1)));
        if (!line) break;
        if (*line == installer_line) {
            out.installer_spoke = true;
            continue;
        }
        const json parsed = json::parse(*line, nullptr, false);
        out.lines.push_back(parsed);
        if (parsed.is_object() && parsed.contains("exit")) exited = true;
    }
    return out;
}

TEST(UpdateThroughHost, TrustedInstallerStartsAndTheHostEndsWithZero) {
    TempFolder temp;
    const auto marker = fixture_dir() / "tmp" / (test_tag() + ".marker");
    std::filesystem::remove(marker);
    ScopedEnv marker_env(L"CORVINDLE_TEST_MARKER", marker.c_str());
    ScopedEnv say(L"CORVINDLE_TEST_SAY", L"installer: started");

    auto host = host_test::HostProcess::start(command_host());
    ASSERT_TRUE(host.has_value());
    host->send(host->call(1, "download_and_install_update", {{"url", http_url(test_tag(), "file/trusted.exe")}}));

    const HostOutput out = read_until_exit_and(*host, "installer: started", std::chrono::seconds(30));
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), (json{{"exit", 0}}));
    // The answer may or may not get out before the end; when it does, it is null.
    for (const json& line : out.lines) {
        if (line.contains("id")) {
            EXPECT_EQ(line, (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
        }
    }
    // The installer wrote to the standard output it inherited.
    EXPECT_TRUE(out.installer_spoke);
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

// The engine runs reg.exe (install_extension) while the download runs and
// the installer starts. Had the installer inherited the pipe that reg.exe's
// output goes to, the engine's read would wait for the installer's end and
// so would the program's. It installs into HKCU\Software\Adobe: run under
// the lock of the tests that use the machine's fixed paths. The lock that
// keeps the two starts apart is shown on its own in start_lock_test.cpp;
// here the whole road shows that nothing leaks.
TEST(UpdateAlongsideEngine, RegExeDuringADownloadLeaksNothingIntoTheInstaller) {
    TempFolder temp;
    const auto host_dir = temp.path() / "host";
    std::filesystem::create_directories(host_dir / "resources" / "Mirovalde" / "CSXS");
    write_file(host_dir / "resources" / "Mirovalde" / "CSXS" / "manifest.xml", "<manifest/>");
    std::filesystem::copy_file(command_host(), host_dir / "command-host.exe");
    const auto appdata = temp.path() / "AppData";
    std::filesystem::create_directories(appdata);
    ScopedEnv appdata_env(L"APPDATA", appdata.c_str());
    const auto marker = fixture_dir() / "tmp" / (test_tag() + ".marker");
    std::filesystem::remove(marker);
    ScopedEnv marker_env(L"CORVINDLE_TEST_MARKER", marker.c_str());
    ScopedEnv say(L"CORVINDLE_TEST_SAY", L"installer: started");
    // Far longer than the host needs to end on its own; let go at the end.
    ScopedEnv linger(L"CORVINDLE_TEST_LINGER_MS", L"40000");
    const std::wstring release_name = L"corvindle-test-release-" + std::to_wstring(::GetCurrentProcessId());
    const win::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));
    ScopedEnv release_env(L"CORVINDLE_TEST_RELEASE", release_name.c_str());

    auto host = host_test::HostProcess::start(host_dir / "command-host.exe");
    ASSERT_TRUE(host.has_value());
    const auto started = std::chrono::steady_clock::now();
    // The file comes after a second, while reg.exe runs eleven times per call.
    host->send(host->call(1, "download_and_install_update",
                          {{"url", http_url(test_tag(), "file/trusted.exe?delay=1000")}}));
    for (int id = 2; id <= 4; ++id) host->send(host->call(id, "install_extension"));

    const HostOutput out = read_until_exit_and(*host, "installer: started", std::chrono::seconds(25));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(out.installer_spoke);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), (json{{"exit", 0}}));
    EXPECT_EQ(host->wait(5000), 0u);
    EXPECT_LT(took, std::chrono::seconds(25)) << "the host waited for the installer";
    for (const json& line : out.lines) {
        if (line.contains("id") && line["id"] != 1) {
            EXPECT_EQ(line, (json{{"id", line["id"]}, {"ok", true}, {"value", "Extensão Corvindle instalada com sucesso!"}}));
        }
    }
    ::SetEvent(release.get());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Adobe");
}

}  // namespace
