// The engine's cost against the bare Win32 calls it is made of, as ratios
// measured in one run (absolute times under Wine say little):
//   check_status on an Adobe folder of 40 entries / a bare
//   FindFirstFileW + GetFileAttributesW loop making the same tests;
//   install_templates with a 50 MB payload / CopyFileExW of the same files.
// It uses C:\AEGP, C:\Program Files\Adobe and C:\corvindle-bench of the
// prefix it runs in, and removes them at the end.
#include "engine/installers.hpp"
#include "engine/status.hpp"
#include "win/handle.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Real folders of the running system. clean() removes all three at the start and at the end.
const fs::path kAegp = L"C:\\AEGP";
const fs::path kAdobe = L"C:\\Program Files\\Adobe";
const fs::path kScratch = L"C:\\corvindle-bench";

class BenchApp : public webshell::CommandAppHandle {
public:
    // Points the engine at the scratch tree, where main writes the payload under resources\AEGP,
    // the same files bare_templates copies from.
    std::expected<fs::path, std::string> resource_dir() const override { return kScratch / L"app"; }
    void request_exit(int) override {}
};

// Writes the size in blocks of 1 MiB, truncating any existing file. For example, 10u << 20 takes
// ten full blocks, and 16 takes one short write.
void write_file(const fs::path& path, std::size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, fill);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

bool attributes_readable(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The same tests check_status makes, written straight against Win32: no
// sorting, no text conversion, no records.
int bare_status() {
    int found = 0;
    wchar_t appdata[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
    // 0 means APPDATA is unset. A value of MAX_PATH or more is the size needed when the buffer was
    // too small, so neither case is used.
    if (length > 0 && length < MAX_PATH) {
        found += attributes_readable((std::wstring(appdata) + L"\\Adobe\\CEP\\extensions\\Mirovalde\\CSXS\\manifest.xml").c_str());
    }
    found += attributes_readable(L"C:\\AEGP");
    // Both template files must exist to add one.
    found += attributes_readable(L"C:\\AEGP\\dreb_batch_template.aepx") &&
             attributes_readable(L"C:\\AEGP\\nested_group_template.aepx");
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(L"C:\\Program Files\\Adobe\\*", &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Matches folder names by prefix, as the 24 installation folders of main are named.
            if (std::wstring_view(data.cFileName).starts_with(L"Adobe After Effects")) {
                const std::wstring plugin =
                    L"C:\\Program Files\\Adobe\\" + std::wstring(data.cFileName) + L"\\Support Files\\Plug-ins\\Kelvarion.aex";
                found += attributes_readable(plugin.c_str());
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        // Adds one only when the query succeeds and the token is elevated.
        found += ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) && elevation.TokenIsElevated;
        ::CloseHandle(token);
    }
    return found;
}

bool bare_templates() {
    ::CreateDirectoryW(L"C:\\AEGP", nullptr);
    ::CreateDirectoryW(L"C:\\AEGP\\img_export", nullptr);
    bool ok = true;
    for (const wchar_t* name : {L"Kelvarion.aex", L"dreb_batch_template.aepx", L"dreb_batch_template_1000.aepx",
                                L"nested_group_template.aepx", L"nested_group_template_1000.aepx"}) {
        const fs::path from = kScratch / L"app" / L"resources" / L"AEGP" / name;
        // A fail-if-exists flag of 0 lets later rounds overwrite the copies. Once ok is false, the
        // && skips the remaining copies.
        ok = ok && ::CopyFileExW(from.c_str(), (kAegp / name).c_str(), nullptr, nullptr, nullptr, 0);
    }
    return ok;
}

template <typename F>
double seconds(F&& f, int times) {
    const auto start = clock_type::now();
    for (int i = 0; i < times; ++i) f();
    // Total steady-clock time for all the calls, not per call.
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Takes a copy so that the caller's order is kept. It needs a non-empty vector, and an even count
// would pick the upper of the two middle values. Both round counts used here are odd.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds alternate between the two, so drift in the machine's load hits both.
template <typename A, typename B>
void compare(const char* what, const char* reference, A&& engine_way, B&& bare_way, int rounds, int per_round,
             double goal) {
    std::vector<double> a, b;
    // One unmeasured call of each first, so first-time costs such as cold file caches fall outside
    // the timings.
    engine_way();
    bare_way();
    for (int r = 0; r < rounds; ++r) {
        a.push_back(seconds(engine_way, per_round));
        b.push_back(seconds(bare_way, per_round));
    }
    // Per-call times from the median round. For example, 15 rounds of 40 calls take the middle of
    // 15 totals divided by 40. The goal is only printed, never enforced.
    const double ea = median(a) / per_round, eb = median(b) / per_round;
    std::printf("%s / %s: %.2f (goal <= %.1f; %.3f ms against %.3f ms)\n", what, reference, ea / eb, goal, ea * 1e3,
                eb * 1e3);
}

void clean() {
    // The error_code overloads keep missing folders from throwing.
    std::error_code ignored;
    fs::remove_all(kAegp, ignored);
    fs::remove_all(kAdobe, ignored);
    fs::remove_all(kScratch, ignored);
}

}  // namespace

int main() {
    clean();
    fs::create_directories(kScratch / L"appdata");
    ::SetEnvironmentVariableW(L"APPDATA", (kScratch / L"appdata").c_str());

    // 40 entries: 24 After Effects installations (every third with the
    // plug-in) and 16 other Adobe products.
    for (int i = 0; i < 24; ++i) {
        const fs::path plugins = kAdobe / (L"Adobe After Effects " + std::to_wstring(2000 + i)) / L"Support Files" / L"Plug-ins";
        fs::create_directories(plugins);
        if (i % 3 == 0) write_file(plugins / L"Kelvarion.aex", 16, 'k');
    }
    for (int i = 0; i < 16; ++i) fs::create_directories(kAdobe / (L"Adobe Photoshop " + std::to_wstring(2000 + i)));
    write_file(kAegp / L"dreb_batch_template.aepx", 16, 't');
    write_file(kAegp / L"nested_group_template.aepx", 16, 't');

    std::size_t versions = 0;
    // Accumulating the results keeps both calls from being dropped, and a total of 0 marks the run
    // as failed at the end.
    compare("check_status", "bare loop", [&] { versions += engine::check_status().ae_versions.size(); },
            [&] { versions += static_cast<std::size_t>(bare_status()); }, 15, 40, 1.5);

    // 50 MB payload in five files.
    const fs::path payload = kScratch / L"app" / L"resources" / L"AEGP";
    for (const wchar_t* name : {L"Kelvarion.aex", L"dreb_batch_template.aepx", L"dreb_batch_template_1000.aepx",
                                L"nested_group_template.aepx", L"nested_group_template_1000.aepx"}) {
        // Five files of 10 MiB (10u << 20) each make the 50 MB payload.
        write_file(payload / name, 10u << 20, 'p');
    }
    BenchApp app;
    bool ok = true;
    // One call per round, 21 rounds, and every round overwrites the same target files.
    compare("install_templates", "CopyFileExW", [&] { ok = ok && engine::install_templates(app).has_value(); },
            [&] { ok = ok && bare_templates(); }, 21, 1, 1.1);

    clean();
    // Cleanup has already run, so a failed run still leaves the system folders removed.
    if (!ok || versions == 0) {
        std::printf("a run failed\n");
        return 1;
    }
    return 0;
}
