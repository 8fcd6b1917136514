#include "support.hpp"

#include "tests/support/child_process.hpp"
#include "win/handle.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace enginetest {

// CreateDirectoryW rather than std::filesystem::create_directories, which
// fails on a path in the \\?\ form whose parents are missing.
void make_dirs(const fs::path& dir) {
    const std::wstring& text = dir.native();
    // The first separator searched for is the one after the first folder, since the drive root
    // itself needs no creating.
    const std::size_t root = text.starts_with(L"\\\\?\\") ? 7 : 3;  // past "\\?\C:\" or "C:\"
    // Each prefix that ends before a backslash is created in turn, and failures such as "already
    // exists" are ignored. For example, C:\a\b creates C:\a here and then C:\a\b below.
    for (std::size_t at = text.find(L'\\', root); at != std::wstring::npos; at = text.find(L'\\', at + 1)) {
        ::CreateDirectoryW(text.substr(0, at).c_str(), nullptr);
    }
    ::CreateDirectoryW(text.c_str(), nullptr);
}

void write_file(const fs::path& path, const std::string& content) {
    make_dirs(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A fatal assertion in a helper returns only from write_file; the calling test goes on, marked
    // failed.
    ASSERT_TRUE(out.good()) << path.string();
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void remove_tree(const fs::path& path) {
    // Errors are swallowed, so a missing path is not a failure.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // When the folder cannot be listed, ec is set and the loop sees no entries, so the result is
    // empty. Names are sorted so tests can compare whole lists.
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(win::to_utf8(entry.path().filename().native()));
    std::sort(names.begin(), names.end());
    return names;
}

// Each file's content carries the tag, so a later payload with another tag can be told apart from
// an earlier one.
void make_payload(const fs::path& root, const std::string& tag) {
    const fs::path aegp = root / L"resources" / L"AEGP";
    for (const char* name : kTemplateNames) write_file(aegp / name, std::string(name) + " " + tag);
    const fs::path panel = root / L"resources" / L"Mirovalde";
    write_file(panel / L"CSXS" / L"manifest.xml", "<manifest " + tag + "/>");
    write_file(panel / L"index.html", "<html>" + tag + "</html>");
    write_file(panel / L"js" / L"lib" / L"main.js", "main " + tag);
    make_dirs(panel / L"empty");
}

void MachinePaths::clean() {
    remove_tree(kAegp);
    remove_tree(kAdobe);
    remove_tree(L"C:\\Program Files\\x");
    remove_tree(kScratch);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Adobe");
}

void MachinePaths::SetUp() {
    clean();
    // The folder must exist before APPDATA points at it.
    fs::create_directories(kAppData);
    ::SetEnvironmentVariableW(L"APPDATA", kAppData.c_str());
}

void MachinePaths::TearDown() {
    clean();
    ::SetEnvironmentVariableW(L"APPDATA", nullptr);
}

std::optional<std::wstring> registry_text(const std::wstring& subkey, const std::wstring& value) {
    wchar_t data[256];
    // The size is in bytes, not characters. A value longer than the buffer, a missing key or
    // value, or a value that is not REG_SZ makes the call fail, which gives nullopt.
    DWORD size = sizeof(data);
    if (::RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(data);
}

fs::path helper_exe() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // length is the number of characters written, so the path is built without relying on a
    // terminator.
    return fs::path(std::wstring(buffer, length)).parent_path() / L"engine_test_helper.exe";
}

namespace {

// Each embedded quote gets a backslash in front of it. For example, a"b becomes "a\"b".
std::wstring quoted(const std::wstring& arg) {
    std::wstring line = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"') line += L'\\';
        line += c;
    }
    return line + L"\"";
}

// The linked token of an elevated process is the same user's filtered,
// non-elevated token; Wine keeps the pair as Windows does.
win::unique_token filtered_primary_token() {
    win::unique_token own;
    // Any failure returns an empty token, which leaves the reason in GetLastError for run_child to
    // report.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.put())) return {};
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof(linked), &size)) return {};
    // Takes ownership of the handle that GetTokenInformation returned, so it is closed on every
    // return path.
    win::unique_token linked_token(linked.LinkedToken);
    win::unique_token primary;
    // The linked token is duplicated as a primary token, the kind that process creation takes.
    if (!::DuplicateTokenEx(linked_token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                            primary.put())) {
        return {};
    }
    return primary;
}

}  // namespace

ChildResult run_child(const fs::path& exe, const std::vector<std::string>& args, bool filtered) {
    // exit_code keeps its initial value when the child does not start or does not end within the
    // wait.
    ChildResult result;
    std::wstring line = quoted(exe.native());
    // Backslashes stay as they are unless a quote follows; the helper's
    // arguments never end in one.
    for (const auto& arg : args) line += L" " + quoted(win::to_utf16(arg));

    test_support::ChildOptions options;
    options.input = test_support::Stream::inherit;
    options.output = test_support::Stream::pipe;
    options.error = test_support::Stream::inherit;
    win::unique_token token;
    if (filtered) {
        token = filtered_primary_token();
        if (!token) {
            ADD_FAILURE() << "no filtered token: " << ::GetLastError();
            return result;
        }
        options.token = token.get();
    }
    auto child = test_support::ChildProcess::start(std::move(line), options);
    if (!child) {
        ADD_FAILURE() << "child did not start: " << child.error();
        return result;
    }
    // Output is drained before waiting, so a child that fills the pipe cannot block on it while
    // this process waits for it to exit.
    result.out = child->output().read_to_end();
    if (const auto code = child->wait(std::chrono::seconds(60))) result.exit_code = *code;
    return result;
}

}  // namespace enginetest
