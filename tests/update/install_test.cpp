// The second half of the update: signature check, start and exit request,
// with installers made and signed by fixtures.sh and served by the local
// server.
#include "support.hpp"

#include "update/installer_file.hpp"
#include "update/launch.hpp"
#include "update/signature.hpp"
#include "update/update.hpp"
#include "win/handle.hpp"
#include "win/os_error.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace update_test;

// The test installer writes its command line and folder here when started.
class Marker {
public:
    Marker() : path_(fixture_dir() / "tmp" / (test_tag() + ".marker")), env_(L"CORVINDLE_TEST_MARKER", path_.c_str()) {
        std::filesystem::remove(path_);
    }
    [[nodiscard]] bool written_within(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(path_) && std::filesystem::file_size(path_) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    [[nodiscard]] std::vector<std::wstring> lines() const {
        const std::string bytes = read_file(path_);
        std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
        std::vector<std::wstring> out;
        for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
            out.push_back(text.substr(start, end - start));
        }
        return out;
    }

private:
    std::filesystem::path path_;
    ScopedEnv env_;
};

// Stands in for the start: records each one the update asks for, starts
// nothing and answers that it started. "Not started" is then a call never
// made, not a marker that did not come in time.
class RecordingStart {
public:
    [[nodiscard]] update::StartProgram seam() {
        return [this](const std::wstring& path) -> std::expected<void, std::string> {
            paths_.push_back(path);
            return {};
        };
    }
    [[nodiscard]] const std::vector<std::wstring>& paths() const { return paths_; }

private:
    std::vector<std::wstring> paths_;
};

TEST(UpdateInstall, TrustedInstallerIsStartedAndExitRequested) {
    TempFolder temp;
    Marker marker;
    TestApp app;
    const auto result = update::download_and_install_update(app, http_url(test_tag(), "file/trusted.exe"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.exits(), std::vector<int>{0});
    ASSERT_TRUE(marker.written_within(std::chrono::seconds(20)));
    EXPECT_EQ(read_file(temp.installer()), read_file(fixture_dir() / "trusted.exe"));
    const auto lines = marker.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The path alone, quoted: no arguments.
    EXPECT_EQ(lines[0], L"\"" + temp.installer().wstring() + L"\"");
    wchar_t folder[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    EXPECT_EQ(lines[1], folder);
}

TEST(UpdateInstall, TrustedInstallerOverHttpsAfterRedirects) {
    TempFolder temp;
    Marker marker;
    TestApp app;
    const auto result =
        update::download_and_install_update(app, https_url(ports().https, test_tag(), "redirect/3/file/trusted.exe"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.exits(), std::vector<int>{0});
    EXPECT_TRUE(marker.written_within(std::chrono::seconds(20)));
}

// Every file that is not signed by a trusted publisher, unchanged, stays
// unstarted; the program is not asked to end.
TEST(UpdateInstall, UntrustedInstallersAreNotStarted) {
    for (const char* name : {"unsigned.exe", "unknown-ca.exe", "unknown-root.exe", "tampered.exe", "empty.exe"}) {
        TempFolder temp;
        TestApp app;
        RecordingStart start;
        const auto result = update::download_and_install_update(app, http_url(test_tag(), std::string("file/") + name),
                                                                {.start = start.seam()});
        ASSERT_FALSE(result) << name;
        EXPECT_TRUE(result.error().starts_with("Assinatura inválida do instalador: ")) << result.error();
        EXPECT_TRUE(result.error().ends_with(")")) << result.error();
        EXPECT_TRUE(app.exits().empty()) << name;
        EXPECT_TRUE(start.paths().empty()) << name;
        // The rejected file stays where it was written.
        EXPECT_EQ(read_file(temp.installer()), read_file(fixture_dir() / name)) << name;
    }
}

std::expected<void, std::string> verify(const std::filesystem::path& path) {
    const win::unique_file file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::unexpected("cannot open " + path.string());
    return update::verify_signature(path.wstring(), file);
}

// The reasons are the system's codes for each kind of fault.
TEST(UpdateInstall, SignatureReasons) {
    const struct {
        const char* name;
        HRESULT code;
    } cases[] = {
        {"unsigned.exe", TRUST_E_NOSIGNATURE},
        {"tampered.exe", TRUST_E_BAD_DIGEST},
        // The issuer is nowhere to be found.
        {"unknown-ca.exe", CERT_E_CHAINING},
        {"unknown-root.exe", CERT_E_UNTRUSTEDROOT},
        {"empty.exe", TRUST_E_SUBJECT_FORM_UNKNOWN},
    };
    for (const auto& c : cases) {
        const auto result = verify(fixture_dir() / c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), win::os_error_text(static_cast<DWORD>(c.code))) << c.name;
    }
    EXPECT_TRUE(verify(fixture_dir() / "trusted.exe"));
}

// The check judges the content behind the handle, not whatever the path
// names by the time it looks.
TEST(UpdateInstall, SignatureIsReadThroughTheHandle) {
    const auto trusted = fixture_dir() / "trusted.exe";
    const auto unsigned_file = fixture_dir() / "unsigned.exe";
    const auto open = [](const std::filesystem::path& path) {
        return win::unique_file(
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    EXPECT_TRUE(update::verify_signature(unsigned_file.wstring(), open(trusted)));
    EXPECT_FALSE(update::verify_signature(trusted.wstring(), open(unsigned_file)));
}

// A trusted file Windows cannot start (here a signed DLL) fails with the
// system's text and the program keeps running.
TEST(UpdateInstall, StartFailureIsReported) {
    TempFolder temp;
    TestApp app;
    const auto result = update::download_and_install_update(app, http_url(test_tag(), "file/trusted-dll.exe"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Erro ao abrir instalador: ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(")")) << result.error();
    EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
    EXPECT_TRUE(app.exits().empty());
}

// Through the seam: Wine has no UAC and starts a program that demands
// elevation; Windows refuses it with 740 (ERROR_ELEVATION_REQUIRED, which
// mingw's headers do not name).
TEST(UpdateInstall, ElevationRequiredIsAStartFailure) {
    TempFolder temp;
    TestApp app;
    std::wstring started;
    const auto refuse = [&](const std::wstring& path) -> std::expected<void, std::string> {
        started = path;
        return std::unexpected(win::os_error_text(740));
    };
    const auto result = update::download_and_install_update(app, http_url(test_tag(), "file/trusted.exe"), {.start = refuse});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao abrir instalador: " + win::os_error_text(740));
    EXPECT_EQ(started, temp.installer().wstring());
    EXPECT_TRUE(app.exits().empty());
    // The file is let go: the next call can write it again.
    const win::unique_file again(
        ::CreateFileW(temp.installer().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(again) << ::GetLastError();
}

// Between the check and the start the stored file is held: it can be read,
// as the start needs, but another process can neither change, delete nor
// rename it, so what starts is what was checked.
TEST(UpdateInstall, CheckedInstallerIsHeldUntilItStarts) {
    TempFolder temp;
    Marker marker;
    TestApp app;
    const std::wstring moved = (temp.path() / "moved.exe").wstring();
    const auto open = [](const std::wstring& path, DWORD access, DWORD disposition) {
        const win::unique_file file(::CreateFileW(path.c_str(), access,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  disposition, 0, nullptr));
        return file ? DWORD{0} : ::GetLastError();
    };
    const struct {
        const char* attempt;
        std::function<DWORD(const std::wstring&)> run;
        DWORD expected;
    } attempts[] = {
        {"open for writing", [&](const std::wstring& p) { return open(p, GENERIC_WRITE, OPEN_EXISTING); },
         ERROR_SHARING_VIOLATION},
        {"truncate", [&](const std::wstring& p) { return open(p, GENERIC_WRITE, TRUNCATE_EXISTING); },
         ERROR_SHARING_VIOLATION},
        {"open for deleting", [&](const std::wstring& p) { return open(p, DELETE, OPEN_EXISTING); },
         ERROR_SHARING_VIOLATION},
        {"delete", [](const std::wstring& p) { return ::DeleteFileW(p.c_str()) ? DWORD{0} : ::GetLastError(); },
         ERROR_SHARING_VIOLATION},
        {"rename",
         [&](const std::wstring& p) {
             return ::MoveFileExW(p.c_str(), moved.c_str(), 0) ? DWORD{0} : ::GetLastError();
         },
         ERROR_SHARING_VIOLATION},
        {"replace",
         [&](const std::wstring& p) {
             write_file(moved, "not the checked file");
             return ::MoveFileExW(moved.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING) ? DWORD{0} : ::GetLastError();
         },
         // A file still open somewhere cannot be replaced by a rename.
         ERROR_ACCESS_DENIED},
        {"open for reading", [&](const std::wstring& p) { return open(p, GENERIC_READ, OPEN_EXISTING); }, 0},
    };
    const auto start_while_held = [&](const std::wstring& path) {
        for (const auto& a : attempts) EXPECT_EQ(a.run(path), a.expected) << a.attempt;
        return update::start_program(path);
    };
    const auto result =
        update::download_and_install_update(app, http_url(test_tag(), "file/trusted.exe"), {.start = start_while_held});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app.exits(), std::vector<int>{0});
    EXPECT_TRUE(marker.written_within(std::chrono::seconds(20)));
    EXPECT_EQ(read_file(temp.installer()), read_file(fixture_dir() / "trusted.exe"));
}

// Between the writer's close and the reopen, another process that reaches
// the file may change it: what is checked and started must still be what
// was downloaded. Played through the seam there.
TEST(UpdateInstall, AFileChangedAfterWritingIsRefused) {
    const std::string refused = std::string("Erro ao salvar arquivo: ") + update::changed_after_writing;
    const std::string trusted = read_file(fixture_dir() / "trusted.exe");
    const struct {
        const char* change;
        std::function<void(const std::filesystem::path& installer, const std::filesystem::path& beside)> run;
        std::string failure;  // empty: started
    } cases[] = {
        {"none", [](const auto&, const auto&) {}, ""},
        {"one byte rewritten",
         [](const auto& installer, const auto&) {
             const win::unique_file file(
                 ::CreateFileW(installer.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             ASSERT_TRUE(file) << ::GetLastError();
             ASSERT_NE(::SetFilePointer(file.get(), 1000, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
             DWORD written = 0;
             ASSERT_TRUE(::WriteFile(file.get(), "x", 1, &written, nullptr));
         },
         refused},
        {"a byte added",
         [](const auto& installer, const auto&) {
             write_file(installer, read_file(installer) + "x");
         },
         refused},
        {"replaced by another program", [](const auto& installer, const auto&) {
             std::filesystem::remove(installer);
             write_file(installer, read_file(fixture_dir() / "unknown-ca.exe"));
         },
         refused},
        // The same bytes, but the file has another name that someone else
        // may write through once it is let go.
        {"replaced by a link to a copy",
         [](const auto& installer, const auto& beside) {
             std::filesystem::copy_file(installer, beside);
             std::filesystem::remove(installer);
             ASSERT_TRUE(::CreateHardLinkW(installer.c_str(), beside.c_str(), nullptr)) << ::GetLastError();
         },
         refused},
        {"given a second name",
         [](const auto& installer, const auto& beside) {
             ASSERT_TRUE(::CreateHardLinkW(beside.c_str(), installer.c_str(), nullptr)) << ::GetLastError();
         },
         refused},
        {"held open by the other process",
         [](const auto& installer, const auto&) {
             static win::unique_file held;
             held.reset(::CreateFileW(installer.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             ASSERT_TRUE(held) << ::GetLastError();
         },
         "Erro ao salvar arquivo: " + win::os_error_text(ERROR_SHARING_VIOLATION)},
    };
    for (const auto& c : cases) {
        TempFolder temp(c.change);
        Marker marker;
        TestApp app;
        const auto beside = temp.path() / "beside.exe";
        bool changed = false;
        const auto change = [&](const std::wstring& path) {
            EXPECT_EQ(path, temp.installer().wstring());
            EXPECT_EQ(read_file(temp.installer()), trusted) << "not yet written";
            c.run(temp.installer(), beside);
            changed = true;
        };
        // A file that should start does so for real, by the program's own path.
        RecordingStart refused_start;
        const update::UpdateSeams seams{.start = c.failure.empty() ? update::StartProgram() : refused_start.seam(),
                                        .after_write = change};
        const auto result = update::download_and_install_update(app, http_url(test_tag(), "file/trusted.exe"), seams);
        EXPECT_TRUE(changed) << c.change;
        if (c.failure.empty()) {
            EXPECT_TRUE(result) << c.change << ": " << result.error();
            EXPECT_EQ(app.exits(), std::vector<int>{0}) << c.change;
            EXPECT_TRUE(marker.written_within(std::chrono::seconds(20))) << c.change;
        } else {
            EXPECT_EQ(result ? "<started>" : result.error(), c.failure) << c.change;
            EXPECT_TRUE(app.exits().empty()) << c.change;
            EXPECT_TRUE(refused_start.paths().empty()) << c.change;
        }
    }
}

// A stored installer that is still running (an earlier update's) cannot be
// replaced: the call fails with the sharing violation and the program stays.
TEST(UpdateInstall, ARunningInstallerIsNotReplaced) {
    TempFolder temp;
    Marker marker;
    std::filesystem::copy_file(fixture_dir() / "trusted.exe", temp.installer());
    ScopedEnv linger(L"CORVINDLE_TEST_LINGER_MS", L"15000");
    const auto started = update::start_program(temp.installer().wstring());
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(marker.written_within(std::chrono::seconds(20)));

    TestApp app;
    const auto result = update::download_and_install_update(app, http_url(test_tag(), "file/unsigned.exe"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao salvar arquivo: " + win::os_error_text(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(read_file(temp.installer()), read_file(fixture_dir() / "trusted.exe"));
    EXPECT_TRUE(app.exits().empty());
}

TEST(UpdateInstall, StartProgramOfAMissingFile) {
    TempFolder temp;
    const auto result = update::start_program((temp.path() / "missing.exe").wstring());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().ends_with(" (os error 2)")) << result.error();
}

}  // namespace
