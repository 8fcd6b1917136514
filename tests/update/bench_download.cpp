// Download benchmark, run by scripts/bench: fetches one address the way the
// update does (whole body in memory, then one write to the temporary folder)
// and reports the time and the process's peak memory; or, with --bare, the
// same address through the plainest WinHTTP read loop, the floor that the
// system's WinHTTP sets for any client built on it.
//   update_bench.exe [--bare] <url>
// Prints one line of name=value pairs: bytes, seconds, download, write,
// peak_working_set, base_working_set.
#include "update/http_client.hpp"
#include "update/installer_file.hpp"
#include "update/temp_path.hpp"
#include "win/utf.hpp"

#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace {

double counter_seconds() {
    LARGE_INTEGER frequency, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Timing {
    size_t bytes = 0;
    double download = 0;
    double write = 0;
};

std::expected<Timing, std::string> ours(const std::wstring& url) {
    Timing timing;
    const double start = counter_seconds();
    auto client = update::HttpClient::create("Corvindle-Updater");
    if (!client) return std::unexpected(client.error());
    auto response = client->get(win::to_utf8(url));
    if (!response) return std::unexpected(response.error());
    auto body = response->read_body();
    if (!body) return std::unexpected(body.error());
    const double received = counter_seconds();
    auto folder = update::temp_folder();
    if (!folder) return std::unexpected(folder.error());
    if (auto written = update::write_and_hold(*folder + L"Corvindle_Bench.bin", *body); !written) {
        return std::unexpected(written.error());
    }
    timing.bytes = body->size();
    timing.download = received - start;
    timing.write = counter_seconds() - received;
    return timing;
}

// Open, connect, send, receive and read into one reused buffer: no options,
// no headers looked at, nothing kept. Under Wine the buffer's size, from
// 64 KiB to the whole body, made no difference beyond the noise.
std::expected<Timing, std::string> bare(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::unexpected("bad url");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    std::vector<char> buffer(64u << 10);

    Timing timing;
    const double start = counter_seconds();
    update::unique_internet session(::WinHttpOpen(L"Corvindle-Bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected("WinHttpOpen failed");
    update::unique_internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return std::unexpected("WinHttpConnect failed");
    update::unique_internet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return std::unexpected("WinHttpOpenRequest failed");
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
        return std::unexpected("request failed");
    }
    for (;;) {
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            return std::unexpected("WinHttpReadData failed");
        }
        if (read == 0) break;
        timing.bytes += read;
    }
    timing.download = counter_seconds() - start;
    return timing;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool bare_loop = argc == 3 && std::wstring_view(argv[1]) == L"--bare";
    if (argc != 2 && !bare_loop) {
        std::fprintf(stderr, "usage: update_bench [--bare] <url>\n");
        return 2;
    }
    PROCESS_MEMORY_COUNTERS before{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof(before));

    const std::wstring url = argv[argc - 1];
    const auto timing = bare_loop ? bare(url) : ours(url);
    if (!timing) return std::fprintf(stderr, "%s\n", timing.error().c_str()), 1;

    PROCESS_MEMORY_COUNTERS after{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof(after));
    std::printf("bytes=%zu seconds=%.4f download=%.4f write=%.4f peak_working_set=%zu base_working_set=%zu\n",
                timing->bytes, timing->download + timing->write, timing->download, timing->write,
                after.PeakWorkingSetSize, before.WorkingSetSize);
    return 0;
}
