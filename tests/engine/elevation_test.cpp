#include "engine/elevation.hpp"
#include "engine/status.hpp"

#include "support.hpp"
#include "win/utf.hpp"

#include <windows.h>

#include <chrono>
#include <thread>

namespace {

using namespace enginetest;

class Elevation : public MachinePaths {};

// Under Wine every process is elevated; the filtered token of this one
// makes a real non-elevated child, as a standard start by an administrator
// would on Windows.
TEST_F(Elevation, FlagFollowsTheToken) {
    EXPECT_TRUE(engine::is_running_as_admin());
    EXPECT_EQ(run_child(helper_exe(), {"is-admin"}).out, "1");
    EXPECT_EQ(run_child(helper_exe(), {"is-admin"}, true).out, "0");
}

TEST_F(Elevation, NotElevatedChildGetsACompleteStatus) {
    fs::create_directories(kAdobe / L"Adobe After Effects 2024");
    write_file(kAegp / L"dreb_batch_template.aepx", "t");
    write_file(kAegp / L"nested_group_template.aepx", "t");
    write_file(kCep / L"Mirovalde" / L"CSXS" / L"manifest.xml", "<m/>");
    const auto child = run_child(helper_exe(), {"status"}, true);
    EXPECT_EQ(child.out,
              R"({"aegp_folder":true,"templates_installed":true,"extension_installed":true,"ae_versions":[)"
              R"({"name":"Adobe After Effects 2024","version":"2024","plugins_path":)"
              R"("C:\\Program Files\\Adobe\\Adobe After Effects 2024\\Support Files\\Plug-ins","plugin_installed":false}],)"
              R"("is_admin":false})");
}

// The helper, copied into a folder with non-ASCII letters, calls
// relaunch_as_admin; the instance that the shell starts has no arguments and
// reports its own path through the marker file named in the environment it
// inherits (Wine's "runas" passes the environment on; Windows' elevated start
// would not, which is why this is a test-only channel).
TEST_F(Elevation, RelaunchStartsThisExecutableAndEnds) {
    const fs::path folder = kScratch / L"Instala\x00E7\x00E3o \x65E5\x672C";
    const fs::path exe = folder / L"engine_test_helper.exe";
    const fs::path marker = kScratch / L"relaunched.txt";
    fs::create_directories(folder);
    ASSERT_TRUE(::CopyFileW(helper_exe().c_str(), exe.c_str(), FALSE));

    ::SetEnvironmentVariableW(L"CORVINDLE_TEST_RELAUNCH_MARKER", marker.c_str());
    const auto child = run_child(exe, {"relaunch"});
    ::SetEnvironmentVariableW(L"CORVINDLE_TEST_RELAUNCH_MARKER", nullptr);
    EXPECT_EQ(child.exit_code, 0u);
    EXPECT_EQ(child.out, "") << "relaunch_as_admin returned";

    // The marker appears whole (the restarted helper renames it into place).
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(marker), win::to_utf8(exe.native()) + "\nelevated");
}

}  // namespace
