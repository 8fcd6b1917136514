/*
 * Finds the installed WebView2 runtime by reading each channel's EBWebView folder from the
 * registry and keeping the first folder whose browser DLL exists. It then loads that DLL by its
 * full path and wraps its environment-creation export as an EnvironmentStart.
 * find_installed_runtime ties find_runtime to the real registry, file system and elevation check,
 * while callers such as tests can pass their own read and exists functions. The expected order is
 * to find, then load, then call the returned function with the folder from user_data_folder and a
 * completion handler.
 */
#include "webshell/webview2_loader.hpp"

#include "webshell/webview2_abi.hpp"
#include "win/elevation.hpp"
#include "win/handle.hpp"
#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <array>
#include <vector>

namespace webshell {
namespace {

// The position in this array sets the search priority, and each GUID is appended to the
// ClientState key in find_runtime.
constexpr std::array<const wchar_t*, 4> channel_guids{
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};

// Drops any trailing separators, then keeps the text after the last one; "C:\R\120.0.1\" gives
// "120.0.1", a path without separators comes back whole, and a path of separators only gives an
// empty string.
std::wstring last_component(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::wstring runtime_dll_path(const RuntimeLocation& runtime) {
    std::wstring path = runtime.folder;
    // A separator is added only when the folder lacks one, so "C:\R" and "C:\R\" both give
    // "C:\R\EBWebView\x64\EmbeddedBrowserWebView.dll"; an empty folder gives a relative path.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::optional<RuntimeLocation> find_runtime(const RegistryRead& read, const FileExists& exists, bool elevated) {
    // The user's own hive is writable by every process of that user: an
    // elevated copy that honoured it would load whatever DLL a normal
    // process named there, with administrator rights.
    const std::vector<HKEY> roots =
        elevated ? std::vector<HKEY>{HKEY_LOCAL_MACHINE} : std::vector<HKEY>{HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    // The channel is the outer loop, so an unelevated process prefers a Stable entry in HKCU over
    // a Beta entry in HKLM.
    for (const wchar_t* guid : channel_guids) {
        const std::wstring subkey = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + guid;
        for (HKEY root : roots) {
            const auto folder = read(root, subkey, L"EBWebView");
            // A missing or empty value is skipped, and so is a folder whose DLL is absent, so the
            // search moves on to the next candidate.
            if (!folder || folder->empty()) continue;
            // The folder's last component becomes the version.
            RuntimeLocation location{*folder, last_component(*folder)};
            if (exists(runtime_dll_path(location))) return location;
        }
    }
    return std::nullopt;
}

// Two calls: the first only asks for the size in bytes, terminator included, and the second fills
// the buffer; RRF_RT_REG_SZ makes a value of any other type fail as missing.
std::optional<std::wstring> read_registry_string(HKEY root, const std::wstring& subkey, const std::wstring& value) {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    if (::RegGetValueW(root, subkey.c_str(), value.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Rounds bytes to characters and adds one more element for a terminator.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, subkey.c_str(), value.c_str(), flags, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The string ends at the first null in the buffer.
    return std::wstring(buffer.data());
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A directory with the DLL's name counts as missing.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Not knowing counts as elevated here: the per-user entries are then left out.
bool process_is_elevated() { return win::process_elevation().value_or(true); }

std::optional<RuntimeLocation> find_installed_runtime() {
    return find_runtime(read_registry_string, file_exists, process_is_elevated());
}

// An empty variable counts as unset. For "C:\apps\shell.exe" this gives "C:\apps\shell.WebView2";
// the dot is looked for only in the file name, so "C:\a.b\prog" gives "C:\a.b\prog.WebView2".
std::wstring user_data_folder(const std::optional<std::wstring>& variable, const std::wstring& exe_path) {
    if (variable && !variable->empty()) return *variable;
    // The runtime's own default: "<program>.WebView2" beside the program.
    std::wstring folder = exe_path;
    const auto slash = folder.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
    return folder + name + L".WebView2";
}

std::expected<EnvironmentStart, std::string> load_runtime(const RuntimeLocation& runtime) {
    // By its full path, and whatever it loads in turn only from its own
    // folder and System32: never from the program's folder or the PATH.
    // The runtime stays loaded for the rest of the run.
    HMODULE dll = ::LoadLibraryExW(runtime_dll_path(runtime).c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The message carries the system's text for the loader's error.
    if (!dll) return std::unexpected("failed to load the WebView2 runtime: " + win::last_error_text());
    auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(
        reinterpret_cast<void*>(::GetProcAddress(dll, wv2::create_environment_export)));
    if (!create) return std::unexpected(std::string("the WebView2 runtime has no environment entry point"));
    // Only the function pointer is captured; it stays valid because the module is never freed.
    return [create](PCWSTR folder, wv2::ICoreWebView2EnvironmentCompletedHandler* handler) {
        return create(true, 0, folder, nullptr, handler);
    };
}

// An empty title falls back to a fixed one; the modal box returns only when it is dismissed.
void show_runtime_missing_dialog(HWND owner, const std::string& title) {
    const std::string text = std::string(
                                 "The WebView2 Runtime is not installed on this computer, and this program needs it "
                                 "to show its window.\n\nDownload and install it from ") +
                             runtime_download_url + ", then start the program again.";
    ::MessageBoxW(owner, win::to_utf16(text).c_str(), win::to_utf16(title.empty() ? "WebView2 Runtime missing" : title).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace webshell
