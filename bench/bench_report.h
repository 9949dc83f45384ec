// What every benchmark shares: a monotonic stopwatch, medians, and the
// summary rows that scripts/bench.sh gathers into one table.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Milliseconds on the performance counter, the finest clock there is.
class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart() { QueryPerformanceCounter(&start_); }
    double ElapsedMs() const;

private:
    LARGE_INTEGER start_{};
};

// Milliseconds on the performance counter since an arbitrary origin that
// every process on the machine shares.
double CounterMs();

// The middle sample (the mean of the two middle ones for an even count).
double MedianOf(std::vector<double> samples);

// "12.3" with the given number of decimals.
std::string Fixed(double value, int decimals = 1);

// A row of the summary table: what was measured, the figure, and the goal it
// is held against. Printed as "@@ figure<TAB>value<TAB>goal"; the figure is
// reported, never asserted.
void SummaryRow(std::string_view figure, std::string_view value, std::string_view goal);
