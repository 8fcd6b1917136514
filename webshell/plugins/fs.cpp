/*
 * Implements the file-system commands the page calls. Each handler reads its path arguments
 * through scoped or scoped_entry, so the PathScope rules on every path before any Windows call is
 * made, and then resolves or rejects the Call. Whole-file reads go through read_all, which stops
 * at a byte limit, and text reads also pass is_utf8. Files kept across calls (open,
 * read_text_file_lines) sit in the shared ResourceTable as OpenFile or LineReader and are found
 * again by the resource id the page gets back. fs_plugin binds every handler to one shared scope
 * and table under its command name.
 */
#include "webshell/plugins/fs.hpp"

#include "webshell/bridge.hpp"
#include "webshell/plugins/scope.hpp"
#include "win/handle.hpp"
#include "win/os_error.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace webshell::plugins {

// read_file answers the bytes as a JSON array, at most four characters a
// byte ("255,"): its limit keeps the answer within the size the bridge takes
// from the page, so no answer is larger than a message may be.
static_assert(4 * max_read_file_bytes + 1024 <= max_message_bytes);
// A text goes as one JSON string, at most six characters a byte (a control
// character as "\u0001"); the lines of one file as many smaller ones.
static_assert(6 * max_read_text_file_bytes + 1024 <= max_message_bytes);

namespace {

using json = nlohmann::ordered_json;

// The handle that open made, held in a win::unique_file; write finds it again by the resource id
// that open answered.
class OpenFile final : public Resource {
public:
    explicit OpenFile(HANDLE h) : file(h) {}
    win::unique_file file;
};

// The whole text of a file, read at once, and pos, the offset of the next line's first byte;
// read_text_file_lines_next moves pos past each '\n' it finds.
class LineReader final : public Resource {
public:
    std::string text;
    std::size_t pos = 0;
};

// The whole file; one of more than `limit` bytes is refused unread.
std::expected<std::string, std::string> read_all(const std::filesystem::path& path, std::uint64_t limit) {
    // Read, write and delete are all shared, so a file another handle holds open can still be
    // read; a failed open answers the system's error text.
    win::unique_file f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return std::unexpected(win::os_error_text(::GetLastError()));
    const auto too_large = [limit] { return std::unexpected("the file is larger than " + std::to_string(limit) + " bytes"); };
    LARGE_INTEGER size{};
    // If the size cannot be read, the check is skipped and the read loop enforces the limit alone.
    // With a limit of 1,000,000, a 1,000,001-byte file is refused before any byte is read.
    if (::GetFileSizeEx(f.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > limit) return too_large();
    std::string data;
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(f.get(), chunk, sizeof chunk, &got, nullptr)) return std::unexpected(win::os_error_text(::GetLastError()));
        // A synchronous ReadFile reports the end of the file as success with zero bytes.
        if (got == 0) break;
        // The file may have grown since its size was read.
        if (got > limit - data.size()) return too_large();
        // The check above never lets data.size() exceed limit, so limit - data.size() cannot wrap
        // below zero.
        data.append(chunk, got);
    }
    return data;
}

// Whether `data` is UTF-8 as the system decodes it (no stray or overlong
// sequence, no surrogate). Checked in pieces that end before a lead byte, so
// no sequence is split and no length overflows the call's int.
bool is_utf8(std::string_view data) {
    // Pieces of 65,536 bytes, well inside the int length the call takes.
    constexpr std::size_t piece = 1 << 16;
    while (!data.empty()) {
        // Example: in 100,000 bytes where byte 65,536 is a continuation byte and 65,535 is its
        // lead, n backs off to 65,535, so the sequence is checked whole in the next piece.
        std::size_t n = std::min(data.size(), piece);
        // Back over at most three continuation bytes; more than three in a row
        // is invalid either way.
        for (int back = 0; n < data.size() && back < 3 && (static_cast<unsigned char>(data[n]) & 0xC0) == 0x80; ++back) --n;
        // With no output buffer the call only measures, and MB_ERR_INVALID_CHARS makes it answer 0
        // on any invalid sequence. n is never zero here: it is either the whole remainder or at
        // most three bytes short of a full piece.
        if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data.data(), static_cast<int>(n), nullptr, 0) == 0)
            return false;
        data.remove_prefix(n);
    }
    return true;
}

// A text file's bytes, which the page gets as text: only valid UTF-8 is
// passed on, never a text with replacement characters in place of bytes.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    // An error from read_all passes through unchanged; only a text that was read is checked.
    auto data = read_all(path, max_read_text_file_bytes);
    if (data && !is_utf8(*data)) return std::unexpected(std::string("the file is not valid UTF-8 text"));
    return data;
}

// Writes in parts of at most 1 GiB so each length fits a DWORD; after a short write the next part
// starts where the last one stopped.
std::expected<void, std::string> write_all(HANDLE f, std::string_view data) {
    while (!data.empty()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(f, data.data(), part, &put, nullptr)) return std::unexpected(win::os_error_text(::GetLastError()));
        data.remove_prefix(put);
    }
    return {};
}

// `data` as bytes: an array of numbers 0–255, or a text as its UTF-8 bytes.
std::expected<std::string, std::string> bytes_arg(const Call& call, std::string_view key) {
    // A string is taken as its bytes as they stand, the UTF-8 of the JSON text.
    const auto value = call.arg<json>(key);
    if (!value) return std::unexpected(value.error());
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_array()) return std::unexpected("invalid args `" + std::string(key) + "` for command `" + call.cmd() + "`: expected bytes");
    std::string out;
    out.reserve(value->size());
    for (const auto& b : *value) {
        // Example: [72, 105] gives "Hi"; a single 256, -1 or 1.5 refuses the whole call.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
            return std::unexpected("invalid args `" + std::string(key) + "` for command `" + call.cmd() + "`: expected bytes");
        out.push_back(static_cast<char>(b.get<std::uint8_t>()));
    }
    return out;
}

// A missing key, a non-boolean value, or args that are not an object all give the fallback;
// "recursive": "yes" counts as false.
bool flag(const Call& call, std::string_view key, bool fallback) {
    const auto& args = call.args();
    if (!args.is_object()) return fallback;
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Reads the path under `key` and checks it against the scope.
std::expected<ScopedPath, std::string> scoped_entry(const Call& call, const PathScope& scope, std::string_view key) {
    const auto text = call.arg<std::string>(key);
    if (!text) return std::unexpected(text.error());
    // The ScopedPath carries the checked path and whether it existed when it was checked.
    return scope.check(*text);
}

// For commands that need the path only, not whether it existed.
std::expected<std::filesystem::path, std::string> scoped(const Call& call, const PathScope& scope, std::string_view key) {
    auto entry = scoped_entry(call, scope, key);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return std::move(entry->path);
}

// A file that was not there when its path was checked is only ever made new:
// a name that is there after all, such as a link to a missing target (which
// Wine does not even show), fails instead of making that target wherever it
// lies. That failure is the scope's refusal.
DWORD disposition_for(const ScopedPath& target, DWORD wanted) {
    // Example: OPEN_ALWAYS on a path that was missing at check time becomes CREATE_NEW; if a name
    // of that path has appeared since, the open fails with ERROR_FILE_EXISTS.
    const bool creates = wanted == CREATE_ALWAYS || wanted == OPEN_ALWAYS || wanted == CREATE_NEW;
    return creates && !target.exists ? CREATE_NEW : wanted;
}
// The same ERROR_FILE_EXISTS on a target that existed at check time is not the scope's refusal and
// is reported as an ordinary failure.
bool refused_create(const ScopedPath& target, DWORD error) { return !target.exists && error == ERROR_FILE_EXISTS; }
std::string forbidden_text(const Call& call, std::string_view key) {
    // Repeats the argument as the page sent it, or nothing if it cannot be read.
    return "forbidden path: " + call.arg<std::string>(key).value_or(std::string());
}

void copy_file(Call& call, const PathScope& scope, ResourceTable&) {
    const auto from = scoped(call, scope, "from");
    if (!from) return call.reject(from.error());
    const auto to = scoped_entry(call, scope, "to");
    if (!to) return call.reject(to.error());
    // An existing target is overwritten; a missing one is only made new, as disposition_for does
    // for opens.
    const DWORD flags = to->exists ? 0 : COPY_FILE_FAIL_IF_EXISTS;
    if (!::CopyFileExW(from->c_str(), to->path.c_str(), nullptr, nullptr, nullptr, flags)) {
        const DWORD e = ::GetLastError();
        if (refused_create(*to, e)) return call.reject(forbidden_text(call, "to"));
        return call.reject("failed to copy " + win::to_utf8(from->wstring()) + " to " + win::to_utf8(to->path.wstring()) + ": " +
                           win::os_error_text(e));
    }
    call.resolve(nullptr);
}

void exists(Call& call, const PathScope& scope, ResourceTable&) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    // True for a file or a folder; a path whose attributes cannot be read also answers false.
    call.resolve(::GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES);
}

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void mkdir(Call& call, const PathScope& scope, ResourceTable&) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    const bool recursive = flag(call, "recursive", false);
    // missing holds the target first and its missing ancestors nearest first; creation below walks
    // it backwards, outermost first. Example: C:\a\b\c with only C:\a present gives {C:\a\b\c,
    // C:\a\b}, and C:\a\b is made first.
    std::vector<std::filesystem::path> missing{*path};
    if (recursive) {
        // Only folders the scope admits are made: a missing ancestor outside
        // it refuses the call.
        for (auto p = path->parent_path(); ::GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES && p != p.parent_path();
             p = p.parent_path()) {
            // Only whether the check succeeds matters; the ScopedPath it returns is not used.
            if (!scope.check(win::to_utf8(p.wstring()))) return call.reject("forbidden path: " + win::to_utf8(p.wstring()));
            missing.push_back(p);
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Without recursive, any failure, a folder already there included, refuses the call.
        if (::CreateDirectoryW(it->c_str(), nullptr)) continue;
        const DWORD e = ::GetLastError();
        // A folder that is already there will do; a file of that name will not.
        if (recursive && e == ERROR_ALREADY_EXISTS && is_folder(*it)) continue;
        return call.reject("failed to create directory " + win::to_utf8(it->wstring()) + ": " + win::os_error_text(e));
    }
    call.resolve(nullptr);
}

void read_dir(Call& call, const PathScope& scope, ResourceTable&) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    WIN32_FIND_DATAW data{};
    // The "*" pattern lists every entry; FindExInfoBasic leaves out the short names.
    const HANDLE find = ::FindFirstFileExW((*path / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return call.reject("failed to read directory " + win::to_utf8(path->wstring()) + ": " + win::os_error_text(::GetLastError()));
    json entries = json::array();
    do {
        const std::wstring_view name = data.cFileName;
        // continue in a do-while goes to the condition, so FindNextFileW still runs for the next
        // entry.
        if (name == L"." || name == L"..") continue;
        const bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // dwReserved0 holds the reparse tag only when the reparse-point attribute is set; a
        // junction or any other tag counts as not a symlink. is_file is simply the opposite of
        // is_directory.
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
        entries.push_back({{"name", win::to_utf8(name)}, {"is_directory", dir}, {"is_file", !dir}, {"is_symlink", link}});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    call.resolve(std::move(entries));
}

void read_file(Call& call, const PathScope& scope, ResourceTable&) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    const auto data = read_all(*path, max_read_file_bytes);
    if (!data) return call.reject("failed to read file " + win::to_utf8(path->wstring()) + ": " + data.error());
    json bytes = json::array();
    // Each byte is pushed as a number 0–255; reading through unsigned char keeps bytes above 127
    // from becoming negative.
    for (unsigned char b : *data) bytes.push_back(b);
    call.resolve(std::move(bytes));
}

void read_text_file(Call& call, const PathScope& scope, ResourceTable&) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    const auto data = read_text(*path);
    if (!data) return call.reject("failed to read file " + win::to_utf8(path->wstring()) + ": " + data.error());
    // The checked UTF-8 text goes to the page as one JSON string.
    call.resolve(*data);
}

void read_text_file_lines(Call& call, const PathScope& scope, ResourceTable& resources) {
    const auto path = scoped(call, scope, "path");
    if (!path) return call.reject(path.error());
    auto data = read_text(*path);
    if (!data) return call.reject("failed to read file " + win::to_utf8(path->wstring()) + ": " + data.error());
    // The file is read once, whole; lines are then handed out from memory, so later changes to the
    // file are not seen.
    auto reader = std::make_shared<LineReader>();
    reader->text = std::move(*data);
    call.resolve(resources.add(std::move(reader)));
}

void read_text_file_lines_next(Call& call, const PathScope&, ResourceTable& resources) {
    const auto rid = call.arg<std::uint32_t>("rid");
    if (!rid) return call.reject(rid.error());
    const auto reader = resources.get<LineReader>(*rid);
    if (!reader) return call.reject("resource id " + std::to_string(*rid) + " is invalid");
    // Example: "a\r\nb" gives "a" (its '\r' dropped), then "b", then done. A text ending in '\n'
    // gives no empty last line, and an empty file is done at once.
    if (reader->pos >= reader->text.size()) return call.resolve({{"line", nullptr}, {"done", true}});
    auto end = reader->text.find('\n', reader->pos);
    if (end == std::string::npos) end = reader->text.size();
    std::string line = reader->text.substr(reader->pos, end - reader->pos);
    if (line.ends_with('\r')) line.pop_back();
    // After the last line pos may be one past the end, which the check above treats as done.
    reader->pos = end + 1;
    call.resolve({{"line", std::move(line)}, {"done", false}});
}

void open(Call& call, const PathScope& scope, ResourceTable& resources) {
    const auto target = scoped_entry(call, scope, "path");
    if (!target) return call.reject(target.error());
    const std::filesystem::path* path = &target->path;
    const bool append = flag(call, "append", false);
    // append implies write.
    const bool write = flag(call, "write", false) || append;
    // Reading defaults to on only when neither write nor append was asked for.
    const bool read = flag(call, "read", !write);
    const bool truncate = flag(call, "truncate", false);
    const bool create = flag(call, "create", false);
    const bool create_new = flag(call, "create_new", false);
    // Append uses FILE_APPEND_DATA in place of GENERIC_WRITE, so every write goes to the end of
    // the file.
    const DWORD access = (read ? GENERIC_READ : 0) | (append ? FILE_APPEND_DATA : write ? GENERIC_WRITE : 0);
    // create_new outranks the other flags. Example: {write: true} alone gives GENERIC_WRITE with
    // OPEN_EXISTING, and {} gives a read-only open of an existing file; truncate without create
    // fails on a missing file.
    const DWORD disposition = create_new             ? CREATE_NEW
                              : create && truncate   ? CREATE_ALWAYS
                              : create               ? OPEN_ALWAYS
                              : truncate             ? TRUNCATE_EXISTING
                                                     : OPEN_EXISTING;
    // The chosen disposition still passes through disposition_for, so an open can never create a
    // name that was missing at check time, except as new.
    const HANDLE h = ::CreateFileW(path->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition_for(*target, disposition), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (refused_create(*target, e)) return call.reject(forbidden_text(call, "path"));
        return call.reject("failed to open file " + win::to_utf8(path->wstring()) + ": " + win::os_error_text(e));
    }
    call.resolve(resources.add(std::make_shared<OpenFile>(h)));
}

void write(Call& call, const PathScope&, ResourceTable& resources) {
    const auto rid = call.arg<std::uint32_t>("rid");
    if (!rid) return call.reject(rid.error());
    const auto data = bytes_arg(call, "data");
    if (!data) return call.reject(data.error());
    // An id that get does not yield as an OpenFile is refused with the same message as an unknown
    // one.
    const auto file = resources.get<OpenFile>(*rid);
    if (!file) return call.reject("resource id " + std::to_string(*rid) + " is invalid");
    if (const auto r = write_all(file->file.get(), *data); !r) return call.reject("failed to write: " + r.error());
    // Answers the length of data, all of which write_all wrote.
    call.resolve(data->size());
}

void write_file(Call& call, const PathScope& scope, ResourceTable&) {
    const auto target = scoped_entry(call, scope, "path");
    if (!target) return call.reject(target.error());
    const std::filesystem::path* path = &target->path;
    const auto data = bytes_arg(call, "data");
    if (!data) return call.reject(data.error());
    const bool append = flag(call, "append", false);
    // Share mode 0 keeps every other handle out while the file is written. Without append,
    // CREATE_ALWAYS replaces the content; with it, OPEN_ALWAYS and FILE_APPEND_DATA add to the
    // end.
    win::unique_file f(::CreateFileW(path->c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                                     disposition_for(*target, append ? OPEN_ALWAYS : CREATE_ALWAYS), FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
        const DWORD e = ::GetLastError();
        if (refused_create(*target, e)) return call.reject(forbidden_text(call, "path"));
        return call.reject("failed to write file " + win::to_utf8(path->wstring()) + ": " + win::os_error_text(e));
    }
    if (const auto r = write_all(f.get(), *data); !r) return call.reject("failed to write file " + win::to_utf8(path->wstring()) + ": " + r.error());
    call.resolve(nullptr);
}

}  // namespace

// One PathScope is built here and shared by every command; each lambda holds the scope and the
// table by shared_ptr, so both live as long as any command does. The Caller is not used.
Plugin fs_plugin(const Scope& scope, const std::filesystem::path& resource_dir, std::shared_ptr<ResourceTable> resources) {
    auto shared_scope = std::make_shared<const PathScope>(scope, resource_dir);
    Plugin p{"fs", {}};
    const auto add = [&](const char* name, void (*body)(Call&, const PathScope&, ResourceTable&)) {
        p.commands.emplace(name, [shared_scope, resources, body](Call call, const Caller&) { body(call, *shared_scope, *resources); });
    };
    add("copy_file", copy_file);
    add("exists", exists);
    add("mkdir", mkdir);
    add("open", open);
    add("read_dir", read_dir);
    add("read_file", read_file);
    add("read_text_file", read_text_file);
    add("read_text_file_lines", read_text_file_lines);
    add("read_text_file_lines_next", read_text_file_lines_next);
    add("write", write);
    add("write_file", write_file);
    return p;
}

PluginFactory file_system() {
    return [](const PluginEnv& env) {
        // Without a resource folder the scope admits nothing.
        if (!env.resource_dir) return fs_plugin(Scope{}, std::filesystem::path(), env.resources);
        // With a resource folder, the scope is the permission set's "fs" scope over that folder.
        return fs_plugin(env.permissions.plugin_scope("fs"), *env.resource_dir, env.resources);
    };
}

}  // namespace webshell::plugins
