// The installer's start and the engine's start of reg.exe both wait for the
// lock of the starts that pass handles on, and go on once it is let go. The
// test holds the lock and first sees the start stand at it (the lock counts
// who waits for it); only then does it look for the child, so "not started
// yet" is the lock's doing, never a start that was merely slow.
#include "support.hpp"

#include "engine/sys_win.hpp"
#include "update/launch.hpp"
#include "win/handle.hpp"
#include "win/process_start.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace update_test;
using namespace std::chrono_literals;

// The processes this one started that still run.
std::vector<DWORD> children() {
    std::vector<DWORD> found;
    const win::unique_file snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId()) found.push_back(entry.th32ProcessID);
    }
    return found;
}

std::vector<DWORD> children_since(const std::vector<DWORD>& before) {
    std::vector<DWORD> added;
    for (DWORD pid : children()) {
        if (std::find(before.begin(), before.end(), pid) == before.end()) added.push_back(pid);
    }
    return added;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool ready(const std::future<bool>& call) { return call.wait_for(0s) == std::future_status::ready; }

TEST(InheritingStart, EachStartWaitsWhileTheLockIsHeldAndGoesOnOnceItIsLetGo) {
    // Both start the test installer: it writes the marker and stays until let
    // go, so a child that had started would be seen running.
    const std::filesystem::path program = fixture_dir() / "trusted.exe";
    const struct {
        const char* start;
        std::function<bool()> run;  // true: started
    } starts[] = {
        {"installer", [&] { return update::start_program(program.wstring()).has_value(); }},
        // The engine's start, as it runs reg.exe.
        {"reg.exe", [&] { return engine::sys::run_discarding_output(program, {}); }},
    };
    win::StartLock& lock = win::inheriting_start();
    for (const auto& s : starts) {
        const TempFolder temp(s.start);
        const auto marker = temp.path() / "marker";
        ScopedEnv marker_env(L"CORVINDLE_TEST_MARKER", marker.c_str());
        ScopedEnv linger(L"CORVINDLE_TEST_LINGER_MS", L"30000");
        const std::string name = test_tag() + "-" + s.start;
        const std::wstring release_name(name.begin(), name.end());
        const win::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));
        ScopedEnv release_env(L"CORVINDLE_TEST_RELEASE", release_name.c_str());
        const auto before = children();

        std::unique_lock held(lock);
        std::future<bool> call = std::async(std::launch::async, s.run);
        // Until the start stands at the lock, or shows that it went past it.
        const bool waits = wait_until(
            [&] { return lock.waiting() == 1 || ready(call) || !children_since(before).empty(); }, 30s);
        const bool stands = waits && lock.waiting() == 1;
        const bool returned = ready(call);
        const auto started = children_since(before);
        const bool marked = std::filesystem::exists(marker);
        held.unlock();

        EXPECT_TRUE(stands) << s.start << ": did not wait for the lock";
        EXPECT_FALSE(returned) << s.start;
        EXPECT_TRUE(started.empty()) << s.start << ": a child started while the lock was held";
        EXPECT_FALSE(marked) << s.start;

        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }, 30s))
            << s.start << ": no child once the lock was let go";
        ::SetEvent(release.get());
        ASSERT_EQ(call.wait_for(30s), std::future_status::ready) << s.start;
        EXPECT_TRUE(call.get()) << s.start;
    }
}

}  // namespace
