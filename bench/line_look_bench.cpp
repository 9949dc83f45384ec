// What one look at the line costs, as --keep-up makes one each period: the
// system's adapter list read whole and the entry's adapter found in it.
#include "bench/bench_report.h"
#include "line/line_adapters_win32.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWarmUps = 10;
constexpr int kLooks = 200;

}  // namespace

int main()
{
    const AnsiText entry = "\"Broadband Connection\"";
    for (int look = 0; look < kWarmUps; ++look) ReadLineState(entry);
    std::vector<double> samples;
    for (int look = 0; look < kLooks; ++look) {
        const Stopwatch stopwatch;
        ReadLineState(entry);
        samples.push_back(stopwatch.ElapsedMs());
    }
    const double longest = *std::ranges::max_element(samples);
    std::printf("%d looks among %zu adapters: median %.2f ms, longest %.2f ms\n", kLooks, ReadAdapters().size(),
                MedianOf(samples), longest);
    SummaryRow("one look at the line (GetAdaptersAddresses), median / longest",
               Fixed(MedianOf(samples), 2) + " / " + Fixed(longest, 2) + " ms", "a few ms");
    return 0;
}
