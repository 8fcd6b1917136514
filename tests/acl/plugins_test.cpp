// The shell's plug-ins on their own: the file system inside its scope (real
// files in the Wine prefix), paths, events and resources.
#include "webshell/acl.hpp"
#include "webshell/plugins/app.hpp"
#include "webshell/plugins/event.hpp"
#include "webshell/plugins/fs.hpp"
#include "webshell/plugins/path.hpp"
#include "webshell/plugins/resources.hpp"
#include "webshell/plugins/scope.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// What one command answered; `answered` stays false when the command never called its responder.
struct Answer {
    bool ok = false;
    json value;
    bool answered = false;
};

// A responder that writes the answer into an Answer owned by the caller, which must outlive the
// call.
class Capture final : public webshell::Responder {
public:
    explicit Capture(Answer& a) : a_(a) {}
    void answer(bool ok, json value) override { a_ = {ok, std::move(value), true}; }

private:
    Answer& a_;
};

// Runs one command of `plugin` as if from `window` at the local origin, under the call name
// plugin.command. A name the plug-in lacks comes back as a failed answer already marked answered;
// any other command must have answered by the time it returns.
Answer run(const webshell::Plugin& plugin, const std::string& command, json args, std::string window = "main") {
    Answer a;
    const auto it = plugin.commands.find(command);
    if (it == plugin.commands.end()) return {false, "no such command " + command, true};
    it->second(webshell::Call(plugin.name + "." + command, std::move(args), nullptr, std::make_shared<Capture>(a)),
               webshell::Caller{std::string(webshell::local_origin), std::move(window)});
    EXPECT_TRUE(a.answered) << command;
    return a;
}

// The path's UTF-8 bytes as a std::string, copied from its char8_t text.
std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Written in binary mode, so "\r\n" and every other byte reach the file as given.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// resources/ with a.txt, sub/b.txt and lines.txt; beside it resources-evil/x.txt
// and outside.txt, which the scope must not reach.
struct FsPluginTest : ::testing::Test {
    // Named by the process id, so two test runs at once do not share a tree.
    fs::path root = fs::temp_directory_path() / ("acl-fs-" + std::to_string(::GetCurrentProcessId()));
    fs::path res;
    std::shared_ptr<webshell::plugins::ResourceTable> resources = std::make_shared<webshell::plugins::ResourceTable>();
    webshell::Plugin plugin;

    // Clears what an earlier run left. resources-evil begins with the same text as resources, so a
    // check that compared names as plain prefixes would let it in.
    void SetUp() override {
        fs::remove_all(root);
        res = root / "resources";
        fs::create_directories(res / "sub");
        fs::create_directories(root / "resources-evil");
        write_text(res / "a.txt", "inside");
        write_text(res / "sub" / "b.txt", "deeper");
        write_text(res / "lines.txt", "one\r\ntwo\nthree");
        write_text(root / "resources-evil" / "x.txt", "sibling");
        write_text(root / "outside.txt", "outside");
        const auto set = webshell::main_window_permissions();
        ASSERT_TRUE(set);
        // The plug-in gets the fs scope of the main window's record, rooted at `res`, and shares
        // `resources` with the resources plug-in used further down.
        plugin = webshell::plugins::fs_plugin(set->plugin_scope("fs"), res, resources);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string r() const { return utf8(res); }
    std::string o() const { return utf8(root); }
};

TEST_F(FsPluginTest, ReadsInsideTheResourceFolder) {
    // Spellings that all lead to files inside: upper case, forward slashes, . and .. segments, and
    // doubled separators.
    std::string upper = r();
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string forward = r() + "/sub/b.txt";
    std::replace(forward.begin(), forward.end(), '\\', '/');
    struct Case {
        std::string path;
        std::string text;
    };
    for (const Case& c : {Case{r() + "\\a.txt", "inside"}, Case{upper + "\\A.TXT", "inside"},
                          Case{forward, "deeper"}, Case{r() + "\\sub\\..\\a.txt", "inside"},
                          Case{r() + "\\.\\sub\\.\\b.txt", "deeper"}, Case{r() + "\\\\sub//b.txt", "deeper"},
                          Case{r() + "\\sub/../sub\\b.txt", "deeper"}}) {
        const auto a = run(plugin, "read_text_file", {{"path", c.path}});
        EXPECT_TRUE(a.ok) << c.path << ": " << a.value.dump();
        EXPECT_EQ(a.value, c.text) << c.path;
    }
    // read_file answers with the file's bytes as a JSON array, one element per byte.
    EXPECT_EQ(run(plugin, "read_file", {{"path", r() + "\\a.txt"}}).value, json({'i', 'n', 's', 'i', 'd', 'e'}));
    EXPECT_EQ(run(plugin, "exists", {{"path", r() + "\\sub\\b.txt"}}).value, true);
    EXPECT_EQ(run(plugin, "exists", {{"path", r() + "\\missing"}}).value, false);

    // The folder itself is in the scope.
    const auto listing = run(plugin, "read_dir", {{"path", r()}});
    ASSERT_TRUE(listing.ok) << listing.value.dump();
    std::vector<std::string> names;
    for (const auto& e : listing.value) names.push_back(e["name"]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "lines.txt", "sub"}));
    // The folder with a trailing separator is inside as well.
    EXPECT_TRUE(run(plugin, "exists", {{"path", r() + "\\"}}).ok);
}

TEST_F(FsPluginTest, PathsOutsideTheScopeAreRefused) {
    std::string unc = r().substr(2);  // "\users\…" without the drive
    // Each path leaves the folder or is not a plain full file path: .. past the root, the sibling
    // whose name begins with the folder's, the parent, other folders, device and NT prefixes, a
    // UNC share, relative and drive-relative forms, DOS device names, trailing dots or spaces,
    // stream names after a colon, an embedded NUL and the empty path.
    for (const std::string& path : {
             r() + "\\..\\outside.txt",
             r() + "\\sub\\..\\..\\outside.txt",
             r() + "/../outside.txt",
             r() + "\\sub\\..\\..\\resources-evil\\x.txt",
             r() + "-evil\\x.txt",
             r() + "-evil",
             o(),
             o() + "\\outside.txt",
             std::string("C:\\AEGP"),
             std::string("C:\\AEGP\\Kelvarion.aex"),
             std::string("C:\\windows\\win.ini"),
             std::string("C:\\"),
             "\\\\?\\" + r() + "\\a.txt",
             "\\\\.\\" + r() + "\\a.txt",
             "//?/" + r() + "/a.txt",
             "\\??\\" + r() + "\\a.txt",
             "\\\\localhost\\C$" + unc + "\\a.txt",
             std::string("\\\\.\\pipe\\x"),
             unc + "\\a.txt",              // rooted, no drive
             std::string("a.txt"),         // relative
             r().substr(0, 2) + "a.txt",   // drive-relative
             r() + "\\CON",
             r() + "\\nul.txt",
             r() + "\\a.txt.",
             r() + "\\a.txt ",
             r() + "\\...\\a.txt",
             r() + "\\CON:",
             r() + "\\NUL:.txt",
             r() + "\\COM1:",
             r() + "\\a.txt::$DATA",
             r() + "\\a.txt:s",
             r() + "\\sub:s\\b.txt",
             r() + std::string("\\a.txt\0x", 8),
             std::string(""),
         }) {
        // All three commands refuse alike, and the refusal names the path exactly as it was given.
        for (const char* command : {"read_text_file", "exists", "read_dir"}) {
            const auto a = run(plugin, command, {{"path", path}});
            EXPECT_FALSE(a.ok) << command << " " << path;
            EXPECT_EQ(a.value, "forbidden path: " + path) << command << " " << path;
        }
    }
}

TEST_F(FsPluginTest, WritesStayInsideAndLandWhereAsked) {
    // Bytes 104 and 105 are the text "hi"; the string "!" with append adds to the end instead of
    // replacing.
    EXPECT_TRUE(run(plugin, "write_file", {{"path", r() + "\\new.txt"}, {"data", {104, 105}}}).ok);
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\new.txt"}}).value, "hi");
    EXPECT_TRUE(run(plugin, "write_file", {{"path", r() + "\\new.txt"}, {"data", "!"}, {"append", true}}).ok);
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\new.txt"}}).value, "hi!");
    EXPECT_TRUE(run(plugin, "mkdir", {{"path", r() + "\\x\\y"}, {"recursive", true}}).ok);
    EXPECT_TRUE(fs::is_directory(res / "x" / "y"));
    EXPECT_FALSE(run(plugin, "mkdir", {{"path", r() + "\\x"}}).ok);  // exists already
    EXPECT_TRUE(run(plugin, "copy_file", {{"from", r() + "\\a.txt"}, {"to", r() + "\\x\\a2.txt"}}).ok);
    EXPECT_TRUE(fs::exists(res / "x" / "a2.txt"));

    // A copy whose source is inside but whose target is not is refused, and the refusal names the
    // target.
    const auto escape = run(plugin, "copy_file", {{"from", r() + "\\a.txt"}, {"to", o() + "\\stolen.txt"}});
    EXPECT_EQ(escape.value, "forbidden path: " + o() + "\\stolen.txt");
    EXPECT_FALSE(run(plugin, "write_file", {{"path", r() + "\\..\\w.txt"}, {"data", "x"}}).ok);
    EXPECT_FALSE(run(plugin, "mkdir", {{"path", r() + "\\..\\made"}}).ok);
    EXPECT_FALSE(fs::exists(root / "stolen.txt"));
    EXPECT_FALSE(fs::exists(root / "w.txt"));
    EXPECT_FALSE(fs::exists(root / "made"));

    // A failed system call ends its message with the system's error number in parentheses.
    const auto missing = run(plugin, "read_file", {{"path", r() + "\\missing.bin"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.value.get<std::string>().ends_with(" (os error 2)")) << missing.value.dump();
}

TEST_F(FsPluginTest, OpenFilesAndLineReadersAreResources) {
    // open answers with a resource id, which write and the resources plug-in's close both take.
    const auto rid = run(plugin, "open", {{"path", r() + "\\opened.txt"}, {"write", true}, {"create", true}});
    ASSERT_TRUE(rid.ok) << rid.value.dump();
    // write answers with the count of bytes written.
    EXPECT_EQ(run(plugin, "write", {{"rid", rid.value}, {"data", "abc"}}).value, 3);
    const auto close = webshell::plugins::resources_plugin(resources);
    EXPECT_TRUE(run(close, "close", {{"rid", rid.value}}).ok);
    // A second close of the same id fails and names the id, and a write to it then fails too.
    EXPECT_EQ(run(close, "close", {{"rid", rid.value}}).value, "resource id " + rid.value.dump() + " is invalid");
    EXPECT_FALSE(run(plugin, "write", {{"rid", rid.value}, {"data", "x"}}).ok);
    // What was written through the handle is in the file after the close.
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\opened.txt"}}).value, "abc");

    const auto lines = run(plugin, "read_text_file_lines", {{"path", r() + "\\lines.txt"}});
    ASSERT_TRUE(lines.ok);
    std::vector<json> got;
    // Four reads for three lines: both "\r\n" and "\n" end a line and neither is kept, the last
    // line needs no end, and the fourth read gives a null line with done set.
    for (int i = 0; i < 4; ++i) got.push_back(run(plugin, "read_text_file_lines_next", {{"rid", lines.value}}).value);
    EXPECT_EQ(got, (std::vector<json>{{{"line", "one"}, {"done", false}}, {{"line", "two"}, {"done", false}},
                                      {{"line", "three"}, {"done", false}}, {{"line", nullptr}, {"done", true}}}));
    // A line reader is not a file to write to.
    EXPECT_FALSE(run(plugin, "write", {{"rid", lines.value}, {"data", "x"}}).ok);
    // open is held to the scope like any path command.
    EXPECT_FALSE(run(plugin, "open", {{"path", o() + "\\outside.txt"}}).ok);
}

TEST_F(FsPluginTest, MkdirOntoAFileFailsAndOntoAFolderSucceeds) {
    for (const bool recursive : {false, true}) {
        // With and without recursive, a folder where a file stands fails with the system's error
        // number, and so does one below a file.
        const auto onto_file = run(plugin, "mkdir", {{"path", r() + "\\a.txt"}, {"recursive", recursive}});
        EXPECT_FALSE(onto_file.ok) << recursive;
        EXPECT_TRUE(onto_file.value.get<std::string>().ends_with(" (os error 183)")) << onto_file.value.dump();
        const auto below_file = run(plugin, "mkdir", {{"path", r() + "\\a.txt\\x\\y"}, {"recursive", recursive}});
        EXPECT_FALSE(below_file.ok) << below_file.value.dump();
    }
    // The failed calls left the file as it was.
    EXPECT_TRUE(fs::is_regular_file(res / "a.txt"));
    // A recursive mkdir of a folder that exists, even the resource folder itself, succeeds; a
    // plain one fails.
    EXPECT_TRUE(run(plugin, "mkdir", {{"path", r() + "\\sub"}, {"recursive", true}}).ok);
    EXPECT_TRUE(run(plugin, "mkdir", {{"path", r()}, {"recursive", true}}).ok);
    EXPECT_FALSE(run(plugin, "mkdir", {{"path", r() + "\\sub"}}).ok);
}

TEST_F(FsPluginTest, TextIsReadOnlyWhenItIsUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    // The valid texts keep a BOM and a NUL as they are; the invalid ones each break UTF-8 in one
    // way.
    const Case cases[] = {
        {"ASCII", "plain", true},
        {"two, three and four bytes", "ol\xC3\xA1 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"a BOM and a NUL", std::string("\xEF\xBB\xBF" "a\0b", 6), true},
        {"empty", "", true},
        {"Latin-1", "ol\xE1", false},
        {"a stray continuation byte", "a\x80" "b", false},
        {"a sequence cut short", "a\xE2\x82", false},
        {"an overlong form", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"0xFF", "\xFF", false},
    };
    for (const Case& c : cases) {
        write_text(res / "t.txt", c.bytes);
        const auto text = run(plugin, "read_text_file", {{"path", r() + "\\t.txt"}});
        const auto lines = run(plugin, "read_text_file_lines", {{"path", r() + "\\t.txt"}});
        // read_text_file and read_text_file_lines accept and refuse the same texts, with the same
        // message.
        EXPECT_EQ(text.ok, c.utf8) << c.what << ": " << text.value.dump();
        EXPECT_EQ(lines.ok, c.utf8) << c.what;
        if (c.utf8) {
            // A valid text comes back byte for byte, BOM included.
            EXPECT_EQ(text.value, c.bytes) << c.what;
        } else {
            EXPECT_EQ(text.value, "failed to read file " + r() + "\\t.txt: the file is not valid UTF-8 text") << c.what;
            EXPECT_EQ(lines.value, text.value) << c.what;
        }
        // The bytes themselves can still be read.
        EXPECT_EQ(run(plugin, "read_file", {{"path", r() + "\\t.txt"}}).value.size(), c.bytes.size()) << c.what;
    }
    // Long texts are checked in pieces: a character across a piece's end is
    // still one character, a bad byte far in is still found.
    std::string long_text(1 << 16, 'a');
    // Replacing the last 'a' puts the three bytes of U+20AC at offsets 65535 to 65537, across the
    // 65536-byte mark; with the 'b's the file holds 131074 bytes.
    long_text.replace(long_text.size() - 1, 1, "\xE2\x82\xAC");
    long_text += std::string(1 << 16, 'b');
    write_text(res / "t.txt", long_text);
    EXPECT_TRUE(run(plugin, "read_text_file", {{"path", r() + "\\t.txt"}}).ok);
    // A lone lead byte at offset 131074, the very end, is a character cut short.
    write_text(res / "t.txt", long_text + "\xC3");
    EXPECT_FALSE(run(plugin, "read_text_file", {{"path", r() + "\\t.txt"}}).ok);
}

TEST_F(FsPluginTest, ReadFileRefusesWhatAnAnswerCannotCarry) {
    // A file of exactly the limit is read; one byte more is refused, and the message names the
    // limit as 2000000 bytes.
    const std::uint64_t limit = webshell::plugins::max_read_file_bytes;
    // 0xFF bytes give the longest JSON array, three digits and a comma for each.
    write_text(res / "limit.bin", std::string(limit, '\xFF'));
    const auto at_limit = run(plugin, "read_file", {{"path", r() + "\\limit.bin"}});
    ASSERT_TRUE(at_limit.ok);
    EXPECT_EQ(at_limit.value.size(), limit);
    // Its answer, as the bridge writes it, still fits in a message.
    EXPECT_LE(json({{"id", 4294967295u}, {"ok", true}, {"value", at_limit.value}}).dump().size(), webshell::max_message_bytes);

    write_text(res / "over.bin", std::string(limit + 1, 'x'));
    EXPECT_EQ(run(plugin, "read_file", {{"path", r() + "\\over.bin"}}).value,
              "failed to read file " + r() + "\\over.bin: the file is larger than 2000000 bytes");
}

// A text's answer is one JSON string, six characters for a control byte at
// most: the limit keeps the worst text within a message, and a larger file
// is refused before it is read.
TEST_F(FsPluginTest, TextReadsRefuseWhatAnAnswerCannotCarry) {
    const std::uint64_t limit = webshell::plugins::max_read_text_file_bytes;
    // A file of nothing but 0x01 is the worst text the limit allows.
    write_text(res / "limit.txt", std::string(limit, '\x01'));
    const auto at_limit = run(plugin, "read_text_file", {{"path", r() + "\\limit.txt"}});
    ASSERT_TRUE(at_limit.ok);
    // The id is the largest 32-bit value, so the size check counts the widest id of that range.
    EXPECT_LE(json({{"id", 4294967295u}, {"ok", true}, {"value", at_limit.value}}).dump().size(), webshell::max_message_bytes);
    EXPECT_TRUE(run(plugin, "read_text_file_lines", {{"path", r() + "\\limit.txt"}}).ok);

    write_text(res / "over.txt", std::string(limit + 1, 'x'));
    // Both text commands refuse the larger file with one message, which names the limit as 1000000
    // bytes.
    const std::string refused = "failed to read file " + r() + "\\over.txt: the file is larger than 1000000 bytes";
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\over.txt"}}).value, refused);
    EXPECT_EQ(run(plugin, "read_text_file_lines", {{"path", r() + "\\over.txt"}}).value, refused);
}

TEST_F(FsPluginTest, WriteFileTakesBytesOrTextAndWritesNothingElse) {
    // Neither a number, null, an object, nor an array holding a value outside 0 to 255, a
    // fraction, a string or a boolean counts as bytes.
    for (const json& data : {json(42), json(nullptr), json::object(), json({1, 256}), json({1, -1}), json({1.5}), json({"a"}),
                             json({true})}) {
        const auto a = run(plugin, "write_file", {{"path", r() + "\\bad.bin"}, {"data", data}});
        EXPECT_EQ(a.value, "invalid args `data` for command `fs.write_file`: expected bytes") << data.dump();
        // A refused write makes no file.
        EXPECT_FALSE(fs::exists(res / "bad.bin")) << data.dump();
    }
    write_text(res / "kept.txt", "kept");
    // A bad array, or no data at all, leaves an existing file as it was.
    EXPECT_FALSE(run(plugin, "write_file", {{"path", r() + "\\kept.txt"}, {"data", {1, 300}}}).ok);
    EXPECT_FALSE(run(plugin, "write_file", {{"path", r() + "\\kept.txt"}}).ok);
    std::ifstream in(res / "kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// Wine's own function for the Unix path of a Windows path; none on Windows.
std::optional<std::string> unix_path(const fs::path& p) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Looked up at run time in kernel32; where it is absent the answer is nullopt.
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return std::nullopt;
    // The returned text lives on the process heap and is freed there once copied.
    char* name = unix_name(p.c_str());
    if (!name) return std::nullopt;
    std::string out = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

// Starts a Linux program the way Wine starts any program. Wine gives no
// handle to wait on for one: the caller waits for what it does.
bool start_unix(const std::string& command_line) {
    std::wstring command = win::to_utf16(command_line);
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a modifiable copy; both handles
    // are closed at once, since nothing waits on them.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    return true;
}

// Polls `done` every 20 ms and gives up after 10000 ms; the unsigned difference of GetTickCount
// values stays right across its wraparound.
bool wait_for(const std::function<bool()>& done) {
    for (const DWORD start = ::GetTickCount(); !done(); ::Sleep(20))
        if (::GetTickCount() - start > 10000) return false;
    return true;
}

// A symbolic link `link` → `target` (which must exist). Under Wine
// CreateSymbolicLinkW makes nothing, so the link is made on the Linux side,
// with /bin/ln.
bool make_link(const fs::path& target, const fs::path& link) {
    const auto from = unix_path(link);
    const auto to = unix_path(target);
    if (!from || !to) {
        // Where there is no Linux path: a link to a folder needs the directory flag, and the
        // unprivileged flag lets it be made without elevation where the system allows that.
        const DWORD flags = (fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0;
    }
    // The paths are quoted for the command line; the link counts as made once fs::exists sees it,
    // which follows it to its target.
    return start_unix("/bin/ln -s \"" + *to + "\" \"" + *from + "\"") && wait_for([&] { return fs::exists(link); });
}

// The resource folder with links in it: out-dir and out-file lead outside,
// evil to a sibling whose name begins with the folder's, in-dir and in-file
// stay inside, and dangling leads to a file outside that is not there.
// res-link beside it is a link to the folder itself.
struct FsLinkTest : FsPluginTest {
    fs::path outside;

    // The tree goes first from the Linux side, because the base SetUp's remove_all could follow a
    // leftover link out of it.
    void SetUp() override {
        remove_tree();  // what a run that ended early left
        FsPluginTest::SetUp();
        outside = root / "outside";
        fs::create_directories(outside);
        write_text(outside / "secret.txt", "secret");
        const std::pair<fs::path, fs::path> links[] = {
            {outside, res / "out-dir"},
            {outside / "secret.txt", res / "out-file"},
            {root / "resources-evil", res / "evil"},
            {res / "sub", res / "in-dir"},
            {res / "a.txt", res / "in-file"},
            {res, root / "res-link"},
            {outside / "new.txt", res / "dangling"},
        };
        // fs::exists follows a link, so make_link would wait out its 10 s and fail on one whose
        // target is missing; the target lives until the link is made and is then removed.
        write_text(outside / "new.txt", "");  // until the link to it is made
        // Every link must be made, or the test stops here.
        for (const auto& [target, link] : links) ASSERT_TRUE(make_link(target, link)) << utf8(link);
        fs::remove(outside / "new.txt");
    }
    // The tree goes from the Linux side, where removing a link never follows
    // it; the library's remove_all could walk through a link to a folder.
    void TearDown() override {
        remove_tree();
        FsPluginTest::TearDown();
    }
    // Does nothing when the root is gone. Where there is no Linux path nothing is removed here,
    // and the tree is left to the base TearDown.
    void remove_tree() const {
        if (!fs::exists(root)) return;
        const auto tree = unix_path(root);
        // A tree still there after the wait is left to the base TearDown.
        if (tree && start_unix("/bin/rm -rf \"" + *tree + "\"")) wait_for([&] { return !fs::exists(root); });
    }

    // The sorted names directly in `outside`, to show that nothing was added there.
    std::vector<std::string> outside_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.push_back(utf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Every path command is tried through out-dir, out-file and evil; copy_file rows lead out on one
// side only, and each row names the side the refusal must give.
TEST_F(FsLinkTest, EveryPathCommandIsRefusedThroughALinkLeadingOutside) {
    const std::string out_dir = r() + "\\out-dir";
    const std::string out_file = r() + "\\out-file";
    const std::string evil = r() + "\\evil";
    struct Row {
        std::string command;
        json args;
        std::string refused;  // the path the refusal names
    };
    const Row rows[] = {
        {"read_file", {{"path", out_dir + "\\secret.txt"}}, out_dir + "\\secret.txt"},
        {"read_text_file", {{"path", out_dir + "\\secret.txt"}}, out_dir + "\\secret.txt"},
        {"read_text_file_lines", {{"path", out_dir + "\\secret.txt"}}, out_dir + "\\secret.txt"},
        {"exists", {{"path", out_dir + "\\secret.txt"}}, out_dir + "\\secret.txt"},
        {"write_file", {{"path", out_dir + "\\new.txt"}, {"data", "x"}}, out_dir + "\\new.txt"},
        {"write_file", {{"path", out_dir + "\\secret.txt"}, {"data", "x"}, {"append", true}}, out_dir + "\\secret.txt"},
        {"mkdir", {{"path", out_dir + "\\made"}}, out_dir + "\\made"},
        {"mkdir", {{"path", out_dir + "\\deep\\er"}, {"recursive", true}}, out_dir + "\\deep\\er"},
        {"read_dir", {{"path", out_dir}}, out_dir},
        {"copy_file", {{"from", out_dir + "\\secret.txt"}, {"to", r() + "\\copied.txt"}}, out_dir + "\\secret.txt"},
        {"copy_file", {{"from", r() + "\\a.txt"}, {"to", out_dir + "\\copied.txt"}}, out_dir + "\\copied.txt"},
        {"open", {{"path", out_dir + "\\secret.txt"}}, out_dir + "\\secret.txt"},
        {"open", {{"path", out_dir + "\\opened.txt"}, {"write", true}, {"create", true}}, out_dir + "\\opened.txt"},
        {"read_file", {{"path", out_file}}, out_file},
        {"read_text_file", {{"path", out_file}}, out_file},
        {"write_file", {{"path", out_file}, {"data", "x"}}, out_file},
        {"mkdir", {{"path", out_file}, {"recursive", true}}, out_file},
        {"mkdir", {{"path", out_file + "\\x"}, {"recursive", true}}, out_file + "\\x"},
        {"read_dir", {{"path", out_file}}, out_file},
        {"copy_file", {{"from", out_file}, {"to", r() + "\\copied.txt"}}, out_file},
        {"copy_file", {{"from", r() + "\\a.txt"}, {"to", out_file}}, out_file},
        {"open", {{"path", out_file}, {"read", true}}, out_file},
        {"open", {{"path", out_file}, {"write", true}, {"truncate", true}}, out_file},
        {"read_text_file", {{"path", evil + "\\x.txt"}}, evil + "\\x.txt"},
        {"write_file", {{"path", evil + "\\y.txt"}, {"data", "x"}}, evil + "\\y.txt"},
    };
    for (const Row& row : rows) {
        const auto a = run(plugin, row.command, row.args);
        EXPECT_EQ(a.value, "forbidden path: " + row.refused) << row.command << " " << row.args.dump();
    }
    // Nothing was touched outside or in the sibling, and nothing came in.
    EXPECT_EQ(outside_names(), std::vector<std::string>{"secret.txt"});
    std::ifstream secret(outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_FALSE(fs::exists(root / "resources-evil" / "y.txt"));
    EXPECT_FALSE(fs::exists(res / "copied.txt"));
}

// The link's target does not exist, so every write or create through it must be refused although
// no file outside can be looked at.
TEST_F(FsLinkTest, ALinkToNothingOutsideMakesNothingThere) {
    const std::string dangling = r() + "\\dangling";
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"write_file", {{"path", dangling}, {"data", "x"}}},
             {"write_file", {{"path", dangling}, {"data", "x"}, {"append", true}}},
             {"copy_file", {{"from", r() + "\\a.txt"}, {"to", dangling}}},
             {"open", {{"path", dangling}, {"write", true}, {"create", true}}},
             {"open", {{"path", dangling}, {"write", true}, {"create_new", true}}},
         }) {
        EXPECT_EQ(run(plugin, command, args).value, "forbidden path: " + dangling) << command << " " << args.dump();
    }
    // Reads and folders find nothing there (Windows, which shows the link,
    // refuses them as above).
    EXPECT_FALSE(run(plugin, "read_file", {{"path", dangling}}).ok);
    EXPECT_FALSE(run(plugin, "mkdir", {{"path", dangling}, {"recursive", true}}).ok);
    // No call made new.txt appear outside.
    EXPECT_EQ(outside_names(), std::vector<std::string>{"secret.txt"});
}

TEST_F(FsLinkTest, LinksThatStayInsideWork) {
    // Reads, writes, appends, folders, copies and opens through in-dir and in-file all work and
    // land on the link's target inside.
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\in-dir\\b.txt"}}).value, "deeper");
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\in-file"}}).value, "inside");
    EXPECT_EQ(run(plugin, "exists", {{"path", r() + "\\in-dir\\nothing"}}).value, false);
    EXPECT_TRUE(run(plugin, "write_file", {{"path", r() + "\\in-dir\\w.txt"}, {"data", "w"}}).ok);
    EXPECT_TRUE(fs::exists(res / "sub" / "w.txt"));
    EXPECT_TRUE(run(plugin, "write_file", {{"path", r() + "\\in-file"}, {"data", "!"}, {"append", true}}).ok);
    EXPECT_EQ(run(plugin, "read_text_file", {{"path", r() + "\\a.txt"}}).value, "inside!");
    EXPECT_TRUE(run(plugin, "mkdir", {{"path", r() + "\\in-dir\\m\\n"}, {"recursive", true}}).ok);
    EXPECT_TRUE(fs::is_directory(res / "sub" / "m" / "n"));
    EXPECT_TRUE(run(plugin, "copy_file", {{"from", r() + "\\in-file"}, {"to", r() + "\\in-dir\\c.txt"}}).ok);
    EXPECT_TRUE(fs::exists(res / "sub" / "c.txt"));
    EXPECT_TRUE(run(plugin, "open", {{"path", r() + "\\in-dir\\b.txt"}}).ok);
    const auto listing = run(plugin, "read_dir", {{"path", r() + "\\in-dir"}});
    ASSERT_TRUE(listing.ok) << listing.value.dump();
    EXPECT_EQ(listing.value.size(), 4u) << listing.value.dump();  // b.txt, w.txt, m, c.txt

    // A resource folder that is itself reached through a link: what lies in
    // it is inside, what its links lead out to is not.
    const auto via_link = webshell::plugins::fs_plugin(webshell::main_window_permissions()->plugin_scope("fs"),
                                                       root / "res-link", resources);
    const std::string base = o() + "\\res-link";
    EXPECT_EQ(run(via_link, "read_text_file", {{"path", base + "\\sub\\b.txt"}}).value, "deeper");
    EXPECT_TRUE(run(via_link, "write_file", {{"path", base + "\\v.txt"}, {"data", "v"}}).ok);
    EXPECT_TRUE(fs::exists(res / "v.txt"));
    EXPECT_EQ(run(via_link, "read_text_file", {{"path", base + "\\out-dir\\secret.txt"}}).value,
              "forbidden path: " + base + "\\out-dir\\secret.txt");
}

// What Wine cannot show, through the scope's view of the file system: a link
// that Windows shows but that leads nowhere, other errors, and how final
// paths are compared.
TEST(PathScope, DecidesOnFinalPaths) {
    // A made-up file system: `finals` gives the final path of a path, `errors` the error of one
    // that cannot be resolved, and any other path is not found.
    std::map<std::wstring, std::wstring> finals = {
        {L"C:\\app\\res", L"\\\\?\\D:\\Real\\Res"},
        {L"C:\\app\\res\\a.txt", L"\\\\?\\D:\\Real\\Res\\a.txt"},
        {L"C:\\app\\res\\lower", L"\\\\?\\d:\\real\\res\\x"},
        {L"C:\\app\\res\\sibling", L"\\\\?\\D:\\Real\\Res2"},
        {L"C:\\app\\res\\share", L"\\\\?\\UNC\\server\\share"},
        {L"C:\\", L"\\\\?\\C:\\"},
    };
    // to-nothing is shown in its folder but cannot be resolved, as a link that leads nowhere would
    // be on Windows.
    const std::set<std::wstring> shown = {L"C:\\app\\res\\to-nothing"};
    std::map<std::wstring, std::uint32_t> errors = {{L"C:\\app\\res\\denied", ERROR_ACCESS_DENIED},
                                                          {L"C:\\app\\res\\loop", ERROR_CANT_RESOLVE_FILENAME}};
    webshell::plugins::FinalPaths table;
    // Both lambdas capture the maps by reference, so changes to them later in the test reach the
    // scope.
    table.of = [&](const std::wstring& p) -> std::expected<std::wstring, std::uint32_t> {
        if (const auto it = finals.find(p); it != finals.end()) return it->second;
        if (const auto it = errors.find(p); it != errors.end()) return std::unexpected(it->second);
        return std::unexpected(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    };
    table.present = [&](const std::wstring& p) { return shown.contains(p); };
    webshell::Scope scope;
    // The resource folder and everything below it.
    scope.allow = {{{"path", "$RESOURCE"}}, {{"path", "$RESOURCE/**"}}};
    const webshell::plugins::PathScope s(scope, "C:\\app\\res", table);

    const auto a = s.check("C:\\app\\res\\a.txt");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->exists);
    EXPECT_EQ(a->path, fs::path(L"C:\\app\\res\\a.txt"));  // the path as asked, not where it leads
    // A path that is not found, under a root that resolves inside, is admitted and reported as not
    // existing.
    const auto made = s.check("C:\\app\\res\\new\\deeper.txt");
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->exists);
    EXPECT_TRUE(s.check("C:\\app\\res\\lower\\y"));  // final paths compare without regard to case
    // Refused: a final path beside the root's whose name only begins with it, a UNC share, a path
    // shown but not resolvable and what lies below it, and paths at or below one whose resolution
    // fails with another error.
    for (const char* refused : {"C:\\app\\res\\sibling", "C:\\app\\res\\sibling\\x", "C:\\app\\res\\share\\x",
                                "C:\\app\\res\\to-nothing", "C:\\app\\res\\to-nothing\\x", "C:\\app\\res\\denied\\x",
                                "C:\\app\\res\\loop"})
        EXPECT_EQ(s.check(refused).error(), std::string("forbidden path: ") + refused) << refused;

    // A root that cannot be resolved admits nothing.
    errors.emplace(L"C:\\app\\res", ERROR_ACCESS_DENIED);
    finals.erase(L"C:\\app\\res");
    EXPECT_FALSE(s.check("C:\\app\\res\\a.txt"));
}

TEST(PathScope, OtherVariablesAndPatternsAdmitNothing) {
    webshell::Scope scope;
    // Only $RESOURCE counts: $APPDATA and $RESOURCEX admit nothing, and the deny entry wins over
    // the allow pattern that would cover it.
    scope.allow = {{{"path", "$APPDATA/**"}}, {{"path", "$RESOURCEX"}}, {{"path", "$RESOURCE/sub/*"}}};
    scope.deny = {{{"path", "$RESOURCE/sub/secret"}}};
    const webshell::plugins::PathScope s(scope, "C:\\app\\res");
    EXPECT_TRUE(s.check("C:\\app\\res\\sub\\file"));
    EXPECT_TRUE(s.check("C:\\app\\res\\sub"));
    EXPECT_FALSE(s.check("C:\\app\\res\\sub\\deeper\\file"));  // `/*`: direct children only
    EXPECT_FALSE(s.check("C:\\app\\res\\sub\\secret"));        // denied
    EXPECT_FALSE(s.check("C:\\app\\res\\a"));
    // resX only begins with the root's name.
    EXPECT_FALSE(s.check("C:\\app\\resX"));
    // An empty scope admits not even the root.
    EXPECT_FALSE(webshell::plugins::PathScope({}, "C:\\app\\res").check("C:\\app\\res"));
}

TEST(PathPlugin, TextWorkAndBaseFolders) {
    const auto p = webshell::plugins::path_plugin("C:\\app\\res", "com.mirovalde.installer");
    EXPECT_EQ(run(p, "resolve_directory", {{"directory", "resource"}}).value, "C:\\app\\res");
    EXPECT_EQ(run(p, "resolve_directory", {{"directory", "resource"}, {"path", "AEGP/x.aex"}}).value,
              "C:\\app\\res\\AEGP\\x.aex");
    // appdata ends with the identifier given here, and runtime is not a folder the plug-in knows.
    const auto appdata = run(p, "resolve_directory", {{"directory", "appdata"}});
    ASSERT_TRUE(appdata.ok) << appdata.value.dump();
    EXPECT_TRUE(appdata.value.get<std::string>().ends_with("\\com.mirovalde.installer")) << appdata.value.dump();
    EXPECT_EQ(run(p, "resolve_directory", {{"directory", "runtime"}}).value, "unknown path");
    // normalize and join resolve . and .. and give backslashes.
    EXPECT_EQ(run(p, "normalize", {{"path", "C:/a/./b/../c"}}).value, "C:\\a\\c");
    EXPECT_EQ(run(p, "join", {{"paths", {"C:\\a", "b", "..", "c.txt"}}}).value, "C:\\a\\c.txt");
    EXPECT_EQ(run(p, "dirname", {{"path", "C:\\a\\b.txt"}}).value, "C:\\a");
    // The root has no parent to give, and a name without a dot has no extension; extname gives
    // only the last one, gz.
    EXPECT_FALSE(run(p, "dirname", {{"path", "C:\\"}}).ok);
    EXPECT_EQ(run(p, "extname", {{"path", "C:\\a\\b.tar.gz"}}).value, "gz");
    EXPECT_FALSE(run(p, "extname", {{"path", "C:\\a\\b"}}).ok);
    // basename drops the given ext from the end.
    EXPECT_EQ(run(p, "basename", {{"path", "C:\\a\\b.txt"}, {"ext", ".txt"}}).value, "b");
    EXPECT_EQ(run(p, "is_absolute", {{"path", "C:\\a"}}).value, true);
    EXPECT_EQ(run(p, "is_absolute", {{"path", "a\\b"}}).value, false);
    EXPECT_FALSE(run(p, "join", {{"paths", "C:\\a"}}).ok);  // not a list
}

TEST(EventPlugin, ListenersGetWhatIsEmittedToThem) {
    std::vector<std::pair<std::string, json>> delivered;
    // The hub hands each delivery to the callback with the target window's label and the message.
    auto hub = std::make_shared<webshell::plugins::EventHub>(
        [&](const std::string& window, json message) { delivered.emplace_back(window, std::move(message)); });
    const auto p = webshell::plugins::event_plugin(hub);
    // listen answers with an id, and the handler number comes back in each delivery.
    const auto id = run(p, "listen", {{"event", "update/progress"}, {"handler", 7}}, "main").value;
    run(p, "listen", {{"event", "update/progress"}, {"handler", 8}}, "other");
    // emit reached both windows' listeners, main's first; emit_to reached only the target's, and
    // its missing payload arrives as null.
    EXPECT_TRUE(run(p, "emit", {{"event", "update/progress"}, {"payload", {{"pct", 50}}}}).ok);
    EXPECT_TRUE(run(p, "emit_to", {{"target", "main"}, {"event", "update/progress"}}).ok);
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].first, "main");
    // A delivery carries the event, the listener's id, its handler and the payload.
    EXPECT_EQ(delivered[0].second, (json{{"event", "update/progress"}, {"id", id}, {"handler", 7}, {"payload", {{"pct", 50}}}}));
    EXPECT_EQ(delivered[1].first, "other");
    EXPECT_EQ(delivered[2].first, "main");
    EXPECT_EQ(delivered[2].second["payload"], nullptr);

    EXPECT_TRUE(run(p, "unlisten", {{"event", "update/progress"}, {"id", id}}).ok);
    // An id can be removed once; a second unlisten fails.
    EXPECT_FALSE(run(p, "unlisten", {{"event", "update/progress"}, {"id", id}}).ok);
    delivered.clear();
    // With the main window's listener gone, only the other one hears.
    run(p, "emit", {{"event", "update/progress"}});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, "other");
    // An event name with a space is refused, and the refusal quotes it.
    EXPECT_EQ(run(p, "emit", {{"event", "bad name"}}).value, "invalid event name: bad name");
}

TEST(AppPlugin, InformationAndListeners) {
    // With the fourth field empty, bundle_type answers null.
    const auto p = webshell::plugins::app_plugin({"Corvindle", "1.0.9", "com.mirovalde.installer", std::nullopt});
    EXPECT_EQ(run(p, "name", json::object()).value, "Corvindle");
    EXPECT_EQ(run(p, "version", json::object()).value, "1.0.9");
    EXPECT_EQ(run(p, "identifier", json::object()).value, "com.mirovalde.installer");
    EXPECT_EQ(run(p, "shell_version", json::object()).value, webshell::plugins::shell_version);
    EXPECT_EQ(run(p, "bundle_type", json::object()).value, nullptr);
    EXPECT_EQ(run(p, "supports_multiple_windows", json::object()).value, true);
    // remove_listener fails for a listener never registered and succeeds once it is.
    EXPECT_FALSE(run(p, "remove_listener", {{"event", "back"}, {"handler", 1}}).ok);
    EXPECT_TRUE(run(p, "register_listener", {{"event", "back"}, {"handler", 1}}).ok);
    EXPECT_TRUE(run(p, "remove_listener", {{"event", "back"}, {"handler", 1}}).ok);
}

}  // namespace
