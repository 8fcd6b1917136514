#pragma once
// What the update tests share: the fixtures made by fixtures.sh, the local
// server's ports and its record of requests, a temporary folder per test.
#include "webshell/app_handle.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace update_test {

// <test exe folder>\update-fixtures
[[nodiscard]] std::filesystem::path fixture_dir();

struct Ports {
    int http = 0;
    int https = 0;
    int https_untrusted = 0;
    int closed = 0;
    int http_ipv6 = 0;  // 0: no IPv6 loopback here
    int proxy = 0;       // a recording proxy
    int proxy_auth = 0;  // the same, asking for proxy_user and proxy_password
};
[[nodiscard]] const Ports& ports();

// "http://127.0.0.1:<port>/<tag>/<rest>"
[[nodiscard]] std::string http_url(const std::string& tag, const std::string& rest);
// "https://localhost:<port>/<tag>/<rest>"
[[nodiscard]] std::string https_url(int port, const std::string& tag, const std::string& rest);

// What proxy_auth asks for.
inline constexpr char proxy_user[] = "corvindle user";
inline constexpr char proxy_password[] = "p@ss:w\xc3\xb6rd";

// The requests the server has seen with `tag`: [{target, port, headers:
// [[name, value]…], via}], via naming the proxy that brought it, or null.
[[nodiscard]] nlohmann::json requests(const std::string& tag);
// What the proxies were asked for with `tag`: [{proxy, method, target, proxy_authorization}].
[[nodiscard]] nlohmann::json proxy_requests(const std::string& tag);

// The body of /<tag>/bytes/<n> and /<tag>/status/<code>?size=<n>.
[[nodiscard]] std::string pattern(size_t size);

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// An application handle that records the exit requests.
class TestApp : public webshell::CommandAppHandle {
public:
    std::expected<std::filesystem::path, std::string> resource_dir() const override { return fixture_dir(); }
    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exits_.push_back(code);
    }
    [[nodiscard]] std::vector<int> exits() const {
        std::lock_guard lock(mutex_);
        return exits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> exits_;
};

// A fresh, empty temporary folder for the running test (TMP and TEMP point
// to it until the end of the scope).
class TempFolder {
public:
    // A folder of the test's own; `name` tells apart several in one test (an
    // installer started from one may still be ending when the next is made).
    explicit TempFolder(const std::string& name = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path installer() const { return path_ / "Corvindle_Update.exe"; }
    [[nodiscard]] std::vector<std::filesystem::path> entries() const;

private:
    std::filesystem::path path_;
    std::wstring old_tmp_, old_temp_;
    bool had_tmp_ = false, had_temp_ = false;
};

// Whether this runs under Wine (whose ntdll names its version), not Windows.
[[nodiscard]] bool under_wine();

// The gtest's own name, usable as a server tag.
[[nodiscard]] std::string test_tag();

// Sets an environment variable for the scope (nullptr: unset), then restores it.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_, old_;
    bool had_ = false;
};

}  // namespace update_test
