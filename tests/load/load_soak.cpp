// Soak of the trigger path, run by scripts/soak.sh and not by the test suite:
// many trigger cycles against the real program with the fast fixture dialer,
// reporting every Reconnect that did not run exactly its two commands.
//   load_soak [CYCLES]   (default 4000)
// Each cycle names the entry after itself, so every line the dialer leaves
// belongs to one cycle. The dialer stamps its start into starts.log through a
// helper that never meets a sharing violation, then appends to calls.log with
// the shell's ">>" and prints "ok", as the load tests' dialer does. For each
// command a cycle thus tells whether the dialer started (so the program's
// shell was created and ran), whether its log line came, and, in the result
// field, what the shell printed. Exit status 0 when every cycle was whole.
#include "tests/load/fast_dialer_program.h"
#include "tests/support/program_under_test.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultCycles = 4000;
constexpr DWORD kBoundMs = 60000;
constexpr char kEntryPrefix[] = "Velstrom";
constexpr char kDialArguments[] = " QRZT4827 502937";

constexpr char kStampingDialer[] =
    "@echo off\r\n"
    "load_dialer_helper.exe stamp %*\r\n"
    ">>calls.log echo.%*\r\n"
    "echo.ok\r\n";

constexpr wchar_t kWholeResult[] = L"ok\r\nok\r\n";

// What one cycle left behind, per command: dialer starts and log lines.
struct CommandTrace {
    int started = 0;
    int logged = 0;
};

struct CycleRecord {
    std::wstring result;
    bool answered = false;
    double ms = 0;
    CommandTrace hangUp;
    CommandTrace dial;
};

double CounterMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs one cycle: names the entry, marks the result field, sends one byte and
// waits until the Reconnect it starts has replaced the mark. The program
// handles the read between its handlers only, so the first text that is not
// the mark is the whole result of this cycle's Reconnect.
CycleRecord RunCycle(const RunningProgram& program, int cycle)
{
    CycleRecord record;
    const std::wstring entry =
        std::wstring(kEntryPrefix, kEntryPrefix + std::strlen(kEntryPrefix)) + std::to_wstring(cycle);
    const std::wstring mark = L"waiting for cycle " + std::to_wstring(cycle);
    if (!program.SetText(FormField::EntryName, entry, kBoundMs) ||
        !program.SetText(FormField::ResultText, mark, kBoundMs)) {
        return record;
    }
    const double start = CounterMs();
    {
        UniqueSocket client = ConnectToProgram();
        if (!client || !SendAll(client.Get(), "\x01")) return record;
    }
    while (CounterMs() - start < kBoundMs) {
        const std::optional<std::wstring> text = program.TextInOneMessage(FormField::ResultText, kBoundMs);
        if (!text) break;
        if (*text != mark) {
            record.result = *text;
            record.answered = true;
            break;
        }
        Sleep(1);
    }
    record.ms = CounterMs() - start;
    return record;
}

// Counts the lines "<entry><cycle> /disconnect" and "<entry><cycle> <dial
// arguments>" of a log into the cycles' traces.
void CountLines(const std::string& log, std::vector<CycleRecord>& cycles, int CommandTrace::*field, int& strayLines)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The shell's "echo." puts a blank behind the arguments; the stamp does not.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const std::size_t prefix = std::strlen(kEntryPrefix);
        const std::size_t blank = line.find(' ');
        int cycle = 0;
        if (line.compare(0, prefix, kEntryPrefix) == 0 && blank != std::string::npos && blank > prefix) {
            cycle = std::atoi(line.substr(prefix, blank - prefix).c_str());
        }
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank);
        if (cycle < 1 || cycle > static_cast<int>(cycles.size())) {
            ++strayLines;
        } else if (rest == " /disconnect") {
            ++(cycles[cycle - 1].hangUp.*field);
        } else if (rest == kDialArguments) {
            ++(cycles[cycle - 1].dial.*field);
        } else {
            ++strayLines;
        }
    }
}

// The text with line ends and other controls shown, on one line.
std::string Shown(const std::wstring& text)
{
    std::string shown;
    for (const wchar_t c : text) {
        if (c == L'\r') {
            shown += "\\r";
        } else if (c == L'\n') {
            shown += "\\n";
        } else if (c < 0x20 || c > 0x7e) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

const char* YesNo(int count)
{
    return count == 0 ? "no" : count == 1 ? "yes" : "more than once";
}

bool Whole(const CycleRecord& record)
{
    return record.answered && record.result == kWholeResult && record.hangUp.started == 1 && record.dial.started == 1 &&
           record.hangUp.logged == 1 && record.dial.logged == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int cycles = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : kDefaultCycles;

    WinsockSession winsock(MAKEWORD(2, 2));
    ProgramFolder folder(L"dial-soak", L"" DIAL_WIN_BINARY_DIR);
    folder.Write(L"rasdial.cmd", kStampingDialer);
    CopyInDialerHelper(folder);
    RunningProgram program(folder);
    if (!program.Shown()) {
        std::printf("the program's window did not come\n");
        return 2;
    }

    std::printf("%d trigger cycles against %ls\n", cycles, folder.Path().c_str());
    std::fflush(stdout);
    std::vector<CycleRecord> records;
    records.reserve(static_cast<std::size_t>(cycles));
    const double start = CounterMs();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        records.push_back(RunCycle(program, cycle));
        if (!records.back().answered) {
            std::printf("cycle %d: the program did not answer within %lu ms; stopping\n", cycle, kBoundMs);
            break;
        }
        if (cycle % 500 == 0) {
            std::printf("%d cycles, %.0f s\n", cycle, (CounterMs() - start) / 1000);
            std::fflush(stdout);
        }
    }
    const double elapsed = CounterMs() - start;

    // A shell that outlived its Reconnect could still be writing: let it end.
    Sleep(2000);
    int strayStamps = 0;
    int strayLines = 0;
    CountLines(folder.Read(L"starts.log"), records, &CommandTrace::started, strayStamps);
    CountLines(folder.Read(L"calls.log"), records, &CommandTrace::logged, strayLines);

    int broken = 0;
    int notTwoCommands = 0;
    std::map<std::wstring, int> results;
    std::vector<double> times;
    for (std::size_t at = 0; at < records.size(); ++at) {
        const CycleRecord& record = records[at];
        times.push_back(record.ms);
        ++results[record.result];
        if (Whole(record)) continue;
        ++broken;
        if (record.hangUp.started + record.dial.started != 2) ++notTwoCommands;
        std::printf("cycle %zu (%.0f ms): hang-up started %s, logged %s; dial started %s, logged %s; result \"%s\"\n",
                    at + 1, record.ms, YesNo(record.hangUp.started), YesNo(record.hangUp.logged),
                    YesNo(record.dial.started), YesNo(record.dial.logged), Shown(record.result).c_str());
    }
    std::sort(times.begin(), times.end());
    std::printf("results:\n");
    for (const auto& [result, count] : results) std::printf("  %6d x \"%s\"\n", count, Shown(result).c_str());
    std::printf(
        "%zu cycles in %.0f s (median %.0f ms, slowest %.0f ms): %d not whole, %d of them not running "
        "exactly two commands; %d stray stamps, %d stray log lines\n",
        records.size(), elapsed / 1000, times.empty() ? 0.0 : times[times.size() / 2],
        times.empty() ? 0.0 : times.back(), broken, notTwoCommands, strayStamps, strayLines);
    const bool closed = program.Close(kBoundMs);
    if (!closed) std::printf("the program did not end normally when closed\n");
    return broken == 0 && closed && static_cast<int>(records.size()) == cycles ? 0 : 1;
}
