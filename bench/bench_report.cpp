// Stopwatch, medians and summary rows of the benchmarks.
#include "bench/bench_report.h"

#include <algorithm>
#include <cstdio>

// Counter ticks since the last Restart, scaled by the counter's frequency: 30,000 ticks at
// 10,000,000 per second gives 1000 × 30,000 / 10,000,000 = 3 ms.
double Stopwatch::ElapsedMs() const
{
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double CounterMs()
{
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double MedianOf(std::vector<double> samples)
{
    // An empty set reports 0 instead of indexing into nothing.
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    // For {1, 2, 3, 4}, middle is 2, so the result is (samples[1] + samples[2]) / 2 = (2 + 3) / 2
    // = 2.5.
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2.0;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void SummaryRow(std::string_view figure, std::string_view value, std::string_view goal)
{
    // Each view is printed with a precision of its own size, since a string_view need not end in a
    // null.
    std::printf("@@ %.*s\t%.*s\t%.*s\n", static_cast<int>(figure.size()), figure.data(), static_cast<int>(value.size()),
                value.data(), static_cast<int>(goal.size()), goal.data());
    // Flushed per row, so each row is written out as soon as it is printed.
    std::fflush(stdout);
}
