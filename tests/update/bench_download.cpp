// Download benchmark, run by hand through bench.sh: fetches one address the
// way the update does (whole body in memory, then one write to the
// temporary folder) and reports the time and the process's peak memory.
//   update_bench.exe <url>
// Prints: bytes=<n> seconds=<s> download=<s> write=<s> peak_working_set=<bytes> peak_pagefile=<bytes> base_working_set=<bytes>
#include "update/http_client.hpp"
#include "update/installer_file.hpp"
#include "update/temp_path.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <psapi.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_bench <url>\n");
        return 2;
    }
    PROCESS_MEMORY_COUNTERS before{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof(before));

    LARGE_INTEGER frequency, start, received, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    size_t size = 0;
    {
        auto client = update::HttpClient::create("Corvindle-Updater");
        if (!client) return std::fprintf(stderr, "%s\n", client.error().c_str()), 1;
        auto response = client->get(win::to_utf8(argv[1]));
        if (!response) return std::fprintf(stderr, "%s\n", response.error().c_str()), 1;
        auto body = response->read_body();
        if (!body) return std::fprintf(stderr, "%s\n", body.error().c_str()), 1;
        ::QueryPerformanceCounter(&received);
        auto folder = update::temp_folder();
        if (!folder) return std::fprintf(stderr, "%s\n", folder.error().c_str()), 1;
        if (auto written = update::write_and_hold(*folder + L"Corvindle_Bench.bin", *body); !written) {
            return std::fprintf(stderr, "%s\n", written.error().c_str()), 1;
        }
        size = body->size();
    }
    ::QueryPerformanceCounter(&end);

    PROCESS_MEMORY_COUNTERS after{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof(after));
    const auto seconds = [&](LARGE_INTEGER from, LARGE_INTEGER to) {
        return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    std::printf("bytes=%zu seconds=%.4f download=%.4f write=%.4f peak_working_set=%zu peak_pagefile=%zu base_working_set=%zu\n", size,
                seconds(start, end), seconds(start, received), seconds(received, end),
                after.PeakWorkingSetSize, after.PeakPagefileUsage, before.WorkingSetSize);
    return 0;
}
