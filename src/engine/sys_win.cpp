#include "engine/sys_win.hpp"

#include "win/handle.hpp"
#include "win/process_start.hpp"
#include "win/system_text.hpp"

#include <cstddef>
#include <mutex>
#include <span>

namespace engine::sys {

namespace {

// CreateDirectoryW's limit (MAX_PATH less room for an 8.3 name) is the
// tightest of the calls here; from this length on a path gets the \\?\ form,
// which they all take up to 32767 units whatever the manifest and the
// system's long-path setting say. Shorter paths keep the system's usual
// handling, error codes included.
constexpr std::size_t kLimitedLength = MAX_PATH - 12;

}  // namespace

std::wstring extended_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    // \\?\ is taken verbatim by every call: nothing to clean or to add.
    if (text.size() < kLimitedLength || text.starts_with(L"\\\\?\\")) return text;
    // The prefix also turns off the system's clean-up of the path ("." and
    // ".." parts, forward slashes, doubled separators): that is done here first.
    const auto cleaned = win::sized_text(
        [&text](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(text.c_str(), size, buffer, nullptr); });
    if (!cleaned || cleaned->empty()) return text;
    const std::wstring& full = *cleaned;
    // A device path (\\?\ or \\.\, also written with forward slashes) is
    // in its final form once cleaned; only a plain UNC path needs the prefix.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

std::expected<Listing, DWORD> list_dir(const std::filesystem::path& dir) {
    const std::wstring pattern = extended_path(dir / L"*");
    WIN32_FIND_DATAW data{};
    win::unique_find find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, 0));
    if (!find) return std::unexpected(::GetLastError());

    Listing listing;
    for (;;) {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..") {
            const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            listing.entries.push_back({std::wstring(name), data.dwFileAttributes, reparse ? data.dwReserved0 : 0});
        }
        if (!::FindNextFileW(find.get(), &data)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NO_MORE_FILES) listing.read_error = error;
            break;
        }
    }
    return listing;
}

bool exists(const std::filesystem::path& path) {
    const std::wstring name = extended_path(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // GetFileAttributesW reports the link itself; a link counts only when
    // what it points at can be opened. No access is asked for, so a target
    // that is held open or locked down still counts.
    win::unique_file target(::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return target.valid();
}

namespace {
bool is_folder(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}  // namespace

std::expected<void, DWORD> create_dir_all(const std::filesystem::path& dir) {
    const std::wstring name = extended_path(dir);
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_folder(name)) return {};
    if (error != ERROR_PATH_NOT_FOUND) return std::unexpected(error);
    const std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::unexpected(error);
    if (auto made = create_dir_all(parent); !made) return made;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    // Another process may have made it meanwhile.
    const DWORD again = ::GetLastError();
    if (again == ERROR_ALREADY_EXISTS && is_folder(name)) return {};
    return std::unexpected(again);
}

std::expected<void, DWORD> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::CopyFileExW(extended_path(from).c_str(), extended_path(to).c_str(), nullptr, nullptr, nullptr, 0)) return {};
    return std::unexpected(::GetLastError());
}

namespace {

// One argument as CreateProcessW's command-line parser reads it back
// (CommandLineToArgvW rules): quoted when it holds blanks or quotes,
// backslashes doubled only where a quote follows them.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::optional<std::filesystem::path> system_program(const wchar_t* name) {
    const auto dir = win::sized_text([](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); });
    if (!dir || dir->empty()) return std::nullopt;
    return std::filesystem::path(*dir) / name;
}

namespace {

// A process attribute list that names the only handles a child inherits.
class InheritList {
public:
    explicit InheritList(std::span<HANDLE> handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size_bytes(), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~InheritList() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<std::byte> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool run_discarding_output(const std::filesystem::path& program, const std::vector<std::wstring>& args) {
    std::wstring command_line;
    append_quoted(command_line, program.native());
    for (const auto& arg : args) {
        command_line += L' ';
        append_quoted(command_line, arg);
    }

    // Empty standard input: the null device reads as end of input at once.
    win::unique_file input(
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!input) return false;
    // One pipe takes both output streams: a single reader then drains them
    // without a second thread, and neither stream can fill up and stall the child.
    win::unique_handle read_end;
    win::unique_handle write_end;
    {
        HANDLE r = nullptr;
        HANDLE w = nullptr;
        if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
        read_end.reset(r);
        write_end.reset(w);
    }

    // The child's two ends go to it by name, through the list, and are
    // inheritable only for the moment of the start: any other process the
    // program starts meanwhile, the downloaded installer among them (it
    // inherits handles), must not get the pipe, or this read would wait for
    // that process's end.
    HANDLE inherited[] = {input.get(), write_end.get()};
    const InheritList list(inherited);
    if (list.get() == nullptr) return false;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = write_end.get();
    startup.lpAttributeList = list.get();
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    {
        const std::lock_guard starting(win::inheriting_start());
        for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // The program is named by its full path: without it CreateProcessW
        // searches this executable's folder and the current folder first,
        // where anyone who can write there may have put a program of the
        // same name.
        started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info);
        // Our copy of the write end must go, or the read below never sees the end.
        write_end.reset();
        input.reset();
    }
    if (!started) return false;
    win::unique_process process(info.hProcess);
    win::unique_handle thread(info.hThread);

    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end.get(), buffer, sizeof(buffer), &got, nullptr) && got != 0) {
    }
    ::WaitForSingleObject(process.get(), INFINITE);
    return true;
}

}  // namespace engine::sys
