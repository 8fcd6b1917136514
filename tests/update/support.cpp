/*
 * Helpers shared by the update tests, built on the files that the fixture step leaves beside the
 * test executable in update-fixtures. ports() parses ports.json once, and the URL builders and the
 * request-log readers use those ports to reach the local test server. test_tag gives each test run
 * its own name, and TempFolder uses that name for its folder. TempFolder and ScopedEnv change
 * process environment variables and restore them in their destructors. A gtest global environment
 * adds the fixture CA to the Root store before any test runs.
 */
#include "support.hpp"

#include "update/http_client.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace update_test {
namespace {

std::optional<std::wstring> get_env(const std::wstring& name) {
    // 32768 wide characters holds the largest value Windows allows for an environment variable,
    // plus its terminator.
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    // A variable set to an empty value also returns length 0, so only the not-found error marks it
    // as absent. An empty variable therefore yields an empty string, not nullopt.
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring(buffer, length);
}

// The test CA is trusted inside this run's Wine prefix only: the prefix is
// made for the run and thrown away with the build tree.
class TrustTestRoot : public ::testing::Environment {
public:
    // read_file returns an empty string for a missing file, so an empty result here means the
    // fixture step has not run.
    void SetUp() override {
        const std::string der = read_file(fixture_dir() / "ca.der");
        ASSERT_FALSE(der.empty()) << "fixtures missing: run through ctest (update_fixtures_setup)";
        // Adding the certificate to the system Root store makes the HTTPS server on the trusted
        // port pass certificate validation. GetLastError is streamed into the failure message to
        // show why the call failed.
        ASSERT_TRUE(::CertAddEncodedCertificateToSystemStoreW(
            L"Root", reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())))
            << ::GetLastError();
    }
};
// The environment is registered during static initialisation, before main, and gtest takes
// ownership of it. The pointer is kept only so that the call has an initialiser to run in.
const auto* const trust_environment = ::testing::AddGlobalTestEnvironment(new TrustTestRoot);

}  // namespace

std::filesystem::path fixture_dir() {
    wchar_t exe[MAX_PATH];
    // Passing nullptr asks for the running executable's path. The returned length trims the buffer
    // to exactly that path.
    const DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(std::wstring(exe, length)).parent_path() / "update-fixtures";
}

const Ports& ports() {
    // The function-local static is built once, and that build is thread-safe, so ports.json is
    // read and parsed only on the first call.
    static const Ports cached = [] {
        Ports p;
        const std::string text = read_file(fixture_dir() / "ports.json");
        // Without ports.json every port stays 0. json.at throws if any of the seven keys is
        // missing.
        if (text.empty()) return p;
        const auto json = nlohmann::json::parse(text);
        p.http = json.at("http");
        p.https = json.at("https");
        p.https_untrusted = json.at("https_untrusted");
        p.closed = json.at("closed");
        p.http_ipv6 = json.at("http_ipv6");
        p.proxy = json.at("proxy");
        p.proxy_auth = json.at("proxy_auth");
        return p;
    }();
    return cached;
}

std::string http_url(const std::string& tag, const std::string& rest) {
    return "http://127.0.0.1:" + std::to_string(ports().http) + "/" + tag + "/" + rest;
}

std::string https_url(int port, const std::string& tag, const std::string& rest) {
    return "https://localhost:" + std::to_string(port) + "/" + tag + "/" + rest;
}

namespace {

nlohmann::json log(const std::string& which, const std::string& tag) {
    // Direct, whatever proxies the running test has set.
    auto client = update::HttpClient::create("update-tests", update::ProxyRules());
    if (!client) return nlohmann::json::array();
    // which is "_log" or "_proxylog", so the server's records are at /_log/<tag> and
    // /_proxylog/<tag>.
    auto response = client->get("http://127.0.0.1:" + std::to_string(ports().http) + "/" + which + "/" + tag);
    // Any failure gives an empty array, so a caller sees "no requests" rather than an error. A
    // body that is not JSON still throws in parse.
    if (!response) return nlohmann::json::array();
    auto body = response->read_body();
    if (!body) return nlohmann::json::array();
    return nlohmann::json::parse(std::string(reinterpret_cast<const char*>(body->data()), body->size()));
}

}  // namespace

nlohmann::json requests(const std::string& tag) { return log("_log", tag); }
nlohmann::json proxy_requests(const std::string& tag) { return log("_proxylog", tag); }

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // The bytes repeat 0 to 255. For example, size 258 gives 0, 1, …, 255, 0, 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // When the file cannot be opened, nothing is inserted and str() stays empty. Both SetUp and
    // ports() rely on that empty result.
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // trunc replaces an existing file completely rather than overwriting only its start.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool under_wine() {
    // The check only looks up the export and never calls it, so it works on Windows too, where the
    // export is absent.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string test_tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps a test's second run (ctest repeats a failed one)
    // apart from its first in the server's records.
    std::string tag = std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                      std::to_string(::GetCurrentProcessId());
    // Parameterised test names contain '/'. In a server tag that would add an extra URL path
    // segment, so each '/' becomes '-'.
    for (char& c : tag) {
        if (c == '/') c = '-';
    }
    return tag;
}

TempFolder::TempFolder(const std::string& name) {
    path_ = fixture_dir() / "tmp" / test_tag();
    if (!name.empty()) path_ /= name;
    // Removing first clears anything left by an earlier run that had the same tag, so the folder
    // starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    // The comma operator records both that the variable existed and its old value. This keeps an
    // empty TMP apart from an unset one.
    if (auto value = get_env(L"TMP")) had_tmp_ = true, old_tmp_ = *value;
    if (auto value = get_env(L"TEMP")) had_temp_ = true, old_temp_ = *value;
    ::SetEnvironmentVariableW(L"TMP", path_.c_str());
    ::SetEnvironmentVariableW(L"TEMP", path_.c_str());
}

// A variable that was absent before is deleted by passing nullptr. The folder and its contents are
// left on disk.
TempFolder::~TempFolder() {
    ::SetEnvironmentVariableW(L"TMP", had_tmp_ ? old_tmp_.c_str() : nullptr);
    ::SetEnvironmentVariableW(L"TEMP", had_temp_ ? old_temp_.c_str() : nullptr);
}

std::vector<std::filesystem::path> TempFolder::entries() const {
    std::vector<std::filesystem::path> found;
    // Only file names are collected, not full paths. directory_iterator throws if the folder has
    // been removed.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) found.push_back(entry.path().filename());
    return found;
}

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // had_ and old_ are filled the same way as TempFolder's saved values, so restoring can tell
    // "unset" apart from "empty".
    if (auto current = get_env(name_)) had_ = true, old_ = *current;
    ::SetEnvironmentVariableW(name, value);
}

ScopedEnv::~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace update_test
