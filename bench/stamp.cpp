// Fixture dialer's clock: appends "<performance-counter ms> <arguments>" to
// stamps.log in the current folder. The counter is the same in every process
// on the machine, so the benchmark can set the moment a command started
// against the moment it acted itself.
#include "bench/bench_report.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    const double ms = CounterMs();
    FILE* log = _wfopen(L"stamps.log", L"ab");
    if (!log) return 1;
    std::fprintf(log, "%.3f", ms);
    for (int at = 1; at < argc; ++at) std::fprintf(log, " %ls", argv[at]);
    std::fprintf(log, "\n");
    std::fclose(log);
    return 0;
}
