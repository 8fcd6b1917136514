// Timings of the embedded page files and the context, run by scripts/bench:
// look-up plus full decode of one entry against a memcpy of its plain bytes,
// and the whole build of the application context. Medians over many runs.
#include "context/context.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double now_us() {
    static const double per_us = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / per_us;
}

template <typename F>
double median_us(int runs, F&& body) {
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const double start = now_us();
        body();
        times.push_back(now_us() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* key = argc > 1 ? argv[1] : "/main.js";
    const int runs = 2000;
    const webshell::Assets assets = context::embedded_assets();
    const auto plain = assets.get(key);
    if (!plain) {
        std::printf("no entry %s\n", key);
        return 1;
    }
    std::size_t stored = 0;
    for (const auto& e : assets.entries())
        if (e.key == key) stored = e.data.size();

    volatile std::size_t sink = 0;
    const double decode = median_us(runs, [&] { sink = sink + assets.get(key)->size(); });
    std::vector<std::uint8_t> copy(plain->size());
    const double copy_us = median_us(runs, [&] {
        std::memcpy(copy.data(), plain->data(), plain->size());
        sink = sink + copy[copy.size() / 2];
    });
    // Fewer runs: a build takes milliseconds, and 2,000 of them would make
    // this the slowest benchmark of the set.
    const double build = median_us(200, [&] {
        const webshell::AppContext ctx = context::build_app_context(context::embedded_assets());
        sink = sink + ctx.config.app.windows.size();
    });
    std::printf("look-up + decode of %s / memcpy: %.0f (goal: decode <= 500 us; %.1f us against %.2f us, "
                "%zu bytes plain, %zu stored)\n",
                key, decode / copy_us, decode, copy_us, plain->size(), stored);
    std::printf("build_app_context: %.1f us (no bare reference, no goal)\n", build);
    return 0;
}
