#pragma once
// Test support: fixture trees in the run's Wine prefix, application handles,
// and child processes (elevated or not) of the test helper.
#include "webshell/app_handle.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <ostream>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Readable failure output for command results.
namespace std {
inline void PrintTo(const expected<string, string>& result, ostream* os) {
    *os << (result ? "success: \"" + *result + "\"" : "failure: \"" + result.error() + "\"");
}
}  // namespace std

namespace enginetest {

namespace fs = std::filesystem;

inline const fs::path kAegp = L"C:\\AEGP";
inline const fs::path kAdobe = L"C:\\Program Files\\Adobe";
inline const fs::path kScratch = L"C:\\corvindle-test";
inline const fs::path kAppData = kScratch / L"appdata";
inline const fs::path kCep = kAppData / L"Adobe" / L"CEP" / L"extensions";

// Plain paths or the \\?\ form alike.
void make_dirs(const fs::path& dir);
void write_file(const fs::path& path, const std::string& content);
[[nodiscard]] std::string read_file(const fs::path& path);
void remove_tree(const fs::path& path);
[[nodiscard]] std::vector<std::string> names_in(const fs::path& dir);

// resource_dir() answers the fixture folder, or fails like the shell does
// when the executable's path cannot be found.
class FixtureApp : public webshell::CommandAppHandle {
public:
    explicit FixtureApp(fs::path dir) : dir_(std::move(dir)) {}
    std::expected<fs::path, std::string> resource_dir() const override { return dir_; }
    void request_exit(int) override {}

private:
    fs::path dir_;
};

class NoResourceApp : public webshell::CommandAppHandle {
public:
    std::expected<fs::path, std::string> resource_dir() const override { return std::unexpected(std::string("unknown path")); }
    void request_exit(int) override {}
};

// The payload as the program ships it: resources\AEGP and resources\Mirovalde.
inline const char* const kTemplateNames[] = {"Kelvarion.aex", "dreb_batch_template.aepx",
                                             "dreb_batch_template_1000.aepx", "nested_group_template.aepx",
                                             "nested_group_template_1000.aepx"};
void make_payload(const fs::path& root, const std::string& tag = "v1");

// Every test starts and ends with the machine's fixed paths absent, APPDATA
// pointing into the scratch folder and no HKCU\Software\Adobe.
class MachinePaths : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void clean();
    fs::path payload_root() const { return kScratch / L"app"; }
};

[[nodiscard]] std::optional<std::wstring> registry_text(const std::wstring& subkey, const std::wstring& value);

struct ChildResult {
    unsigned long exit_code = 0xFFFFFFFF;
    std::string out;
};
// Runs `exe` with `args` (UTF-8), waits, returns exit code and stdout.
// `filtered` starts it with the linked (non-elevated) token of this process.
[[nodiscard]] ChildResult run_child(const fs::path& exe, const std::vector<std::string>& args, bool filtered = false);
[[nodiscard]] fs::path helper_exe();

}  // namespace enginetest
