// Two hundred trigger cycles in a row against the real program with a fast
// fixture dialer: each cycle is one Reconnect run, no more and no less, and
// the program's memory ends where it began.
#include "tests/load/fast_dialer_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kCycles = 200;
// Cycles run before the memory is first read: the first ones load what the
// program keeps for the rest of its life (socket and shell plumbing).
constexpr int kWarmUpCycles = 10;
constexpr std::size_t kMemorySlack = 4u << 20;
constexpr DWORD kBoundMs = 60000;
constexpr wchar_t kWholeResult[] = L"ok\r\nok\r\n";

// "12.3 MiB", or "not measured" for a reading that failed.
std::string MiBText(std::optional<std::size_t> bytes)
{
    if (!bytes) return "not measured";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(*bytes) / (1 << 20));
    return text;
}

// What went wrong when a cycle's run did not come: the log's end and whether
// the program still answers.
std::string Diagnosis(const ProgramFolder& folder, const RunningProgram& program)
{
    const std::string log = folder.Read(L"calls.log");
    return "log holds " + std::to_string(folder.LineCount(L"calls.log")) + " lines, ending \"" +
           log.substr(log.size() > 100 ? log.size() - 100 : 0) + "\"; the program " +
           (program.Answers(kBoundMs) ? "answers" : "does not answer");
}

TEST(TriggerCycles, EveryCycleRunsOneReconnectAndMemoryEndsWhereItBegan)
{
    FastDialerProgram started(L"dial-load-cycles");
    const ProgramFolder& folder = started.folder;
    RunningProgram& program = *started.program;
    ASSERT_TRUE(program.Shown());

    // Each cycle's own result field. It is asked for once the cycle's
    // hang-up command has been logged, so while its Reconnect runs, and no
    // other trigger is on its way until it is answered: the program answers
    // between its handlers only, so the answer is the field as this cycle's
    // Reconnect left it. When a command did not run, the shell's own words
    // show here (a process that Wine could not start is "Can't recognize …"
    // to it).
    std::map<std::wstring, int> results;
    std::vector<int> brokenCycles;
    std::optional<std::size_t> begin;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        // Connect, send one byte, hang up; the next cycle starts as soon as
        // this one's result is in.
        {
            UniqueSocket client = ConnectToProgram();
            ASSERT_TRUE(client) << "cycle " << cycle;
            ASSERT_TRUE(SendAll(client.Get(), "\x01"));
        }
        ASSERT_TRUE(folder.AwaitLines(L"calls.log", 2u * cycle - 1, kBoundMs))
            << "cycle " << cycle << ": " << Diagnosis(folder, program);
        const std::wstring result = program.TextInOneMessage(FormField::ResultText, kBoundMs).value_or(L"(no answer)");
        ++results[result];
        if (result != kWholeResult) brokenCycles.push_back(cycle);
        if (cycle == kWarmUpCycles) {
            ASSERT_TRUE(AwaitEarlierReports(program, kBoundMs));
            begin = program.WorkingSetBytes();
        }
    }
    ASSERT_TRUE(AwaitEarlierReports(program, kBoundMs)) << Diagnosis(folder, program);
    const std::optional<std::size_t> end = program.WorkingSetBytes();

    std::string expected;
    for (int cycle = 0; cycle < kCycles; ++cycle) expected += "Velstrom /disconnect\r\nVelstrom QRZT4827 502937\r\n";
    EXPECT_EQ(folder.LineCount(L"calls.log"), 2u * kCycles);
    EXPECT_EQ(folder.Read(L"calls.log"), expected);
    EXPECT_EQ(program.Text(FormField::TaskCode, kBoundMs), L"3");
    EXPECT_EQ(results, (std::map<std::wstring, int>{{kWholeResult, kCycles}})) << "each result, how often";
    EXPECT_EQ(brokenCycles, std::vector<int>{}) << "the cycles whose result was not whole";

    std::printf("working set after %d cycles %s, after %d cycles %s\n", kWarmUpCycles, MiBText(begin).c_str(), kCycles,
                MiBText(end).c_str());
    ASSERT_TRUE(begin && end) << "the working set cannot be read";
    EXPECT_LE(*end, *begin + kMemorySlack);
    EXPECT_TRUE(program.Close(kBoundMs));
}

}  // namespace
