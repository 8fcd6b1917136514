#pragma once
// Finding, loading and starting the installed WebView2 runtime without
// Microsoft's loader library, and the shell's dialog where there is none.
#include <windows.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace webshell {

namespace wv2 {
struct ICoreWebView2EnvironmentCompletedHandler;
}

// Where the installed runtime lies: the folder holding
// EBWebView\x64\EmbeddedBrowserWebView.dll, and its version.
struct RuntimeLocation {
    std::wstring folder;
    std::wstring version;
};

// The WebView2 runtime installed on this machine, or nothing.
[[nodiscard]] std::optional<RuntimeLocation> find_installed_runtime();

// Starts creating the runtime's environment with a profile folder; the
// runtime answers through the handler. The installed runtime's entry point,
// or a test's stand-in.
using EnvironmentStart = std::function<HRESULT(PCWSTR user_data_folder, wv2::ICoreWebView2EnvironmentCompletedHandler* handler)>;

// The installed runtime's entry point, its DLL loaded by its full path.
[[nodiscard]] std::expected<EnvironmentStart, std::string> load_runtime(const RuntimeLocation& runtime);

// The shell's dialog for a machine without the runtime.
void show_runtime_missing_dialog(HWND owner, const std::string& title);

inline constexpr char runtime_download_url[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Reads one REG_SZ value; nothing when the key or the value is missing.
using RegistryRead = std::function<std::optional<std::wstring>(HKEY root, const std::wstring& subkey, const std::wstring& value)>;
using FileExists = std::function<bool(const std::wstring& path)>;

// The search: the Stable, Beta, Dev and Canary channels in that order, each in
// HKLM before HKCU; the first entry whose browser DLL exists wins. An
// elevated process reads HKLM only.
[[nodiscard]] std::optional<RuntimeLocation> find_runtime(const RegistryRead& read, const FileExists& exists, bool elevated);

// Whether this process runs elevated; a process that cannot tell counts as
// elevated.
[[nodiscard]] bool process_is_elevated();

// The DLL inside a runtime folder.
[[nodiscard]] std::wstring runtime_dll_path(const RuntimeLocation& runtime);

// The system's registry (32-bit view, as the runtime's installer writes it)
// and file system.
[[nodiscard]] std::optional<std::wstring> read_registry_string(HKEY root, const std::wstring& subkey, const std::wstring& value);
[[nodiscard]] bool file_exists(const std::wstring& path);

// The profile folder handed to the runtime: WEBVIEW2_USER_DATA_FOLDER when
// set, else "<program>.WebView2" beside the program (the runtime's default).
[[nodiscard]] std::wstring user_data_folder(const std::optional<std::wstring>& variable, const std::wstring& exe_path);

}  // namespace webshell
