// How long a real key press waits to be handled while a client keeps sending:
// a trickle of one byte every 100 ms and a flood, each with and without
// another program pinging the window with sent messages. Tab is pressed at a
// random moment of the stream and timed until the focus has moved; a press
// that is not handled within its bound ends its series.
#include "app/focus_order.h"
#include "bench/bench_report.h"
#include "tests/load/fast_dialer_program.h"
#include "tests/support/program_input.h"
#include "tests/support/streaming_client.h"
#include "tests/support/window_pinger.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPresses = 15;
constexpr DWORD kPressBoundMs = 10000;
// Presses land anywhere in a run: a run of the fast dialer takes a few
// tenths of a second.
constexpr int kLongestPauseMs = 500;
constexpr DWORD kPingIntervalMs = 100;
constexpr DWORD kTrickleMs = 100;
constexpr std::size_t kRunsFirst = 2;
constexpr DWORD kBoundMs = 60000;

struct Stream {
    const char* name;
    DWORD pauseMs;  // 0: a flood
    bool pinged;
};

const Stream kStreams[] = {
    {"trickle", kTrickleMs, false},
    {"trickle, pinged", kTrickleMs, true},
    {"flood", 0, false},
    {"flood, pinged", 0, true},
};

struct Series {
    std::vector<double> waitsMs;
    bool allHandled = true;
    double runMs = 0.0;  // the stream's runs, on average
};

std::string Describe(const Series& series)
{
    if (series.waitsMs.empty()) return "not handled within " + Fixed(kPressBoundMs / 1000.0, 0) + " s";
    std::string text = Fixed(MedianOf(series.waitsMs), 0) + " ms median, " +
                       Fixed(*std::max_element(series.waitsMs.begin(), series.waitsMs.end()), 0) + " ms at most";
    if (!series.allHandled) text += "; then one not handled within " + Fixed(kPressBoundMs / 1000.0, 0) + " s";
    return text;
}

Series Measure(const FastDialerProgram& started, const Stream& stream, std::mt19937& random)
{
    const RunningProgram& program = *started.program;
    Series series;
    StreamingClient client(stream.pauseMs);
    std::optional<WindowPinger> pinger;
    if (stream.pinged) pinger.emplace(program.Window(), kPingIntervalMs);
    const std::size_t linesBefore = started.folder.LineCount(L"calls.log");
    if (!client.Connected() || !started.folder.AwaitLines(L"calls.log", linesBefore + 2 * kRunsFirst, kBoundMs)) {
        std::printf("%s: the stream caused no runs\n", stream.name);
        series.allHandled = false;
        return series;
    }
    const std::size_t linesFirst = started.folder.LineCount(L"calls.log");
    const Stopwatch streaming;
    std::optional<FormItem> unhandledTarget;
    for (int press = 0; press < kPresses; ++press) {
        Sleep(std::uniform_int_distribution<DWORD>(0, kLongestPauseMs)(random));
        const FormItem target = NextFocus(FocusedItem(program), FocusDirection::Next);
        const Stopwatch waited;
        if (!TabMovesFocus(program, kPressBoundMs)) {
            unhandledTarget = target;
            series.allHandled = false;
            break;
        }
        series.waitsMs.push_back(waited.ElapsedMs());
    }
    const std::size_t runs = (started.folder.LineCount(L"calls.log") - linesFirst) / 2;
    if (runs > 0) series.runMs = streaming.ElapsedMs() / static_cast<double>(runs);
    client.Stop();
    if (pinger) pinger->Stop();
    // A press left waiting is handled once the stream has ended; the next
    // series starts from where it moved the focus.
    if (unhandledTarget && !AwaitFocus(program, *unhandledTarget, kBoundMs)) {
        std::printf("%s: the waiting press was not handled after the stream either\n", stream.name);
    }
    if (!AwaitEarlierReports(program, kBoundMs)) std::printf("%s: the program did not settle\n", stream.name);
    return series;
}

}  // namespace

int main()
{
    FastDialerProgram started(L"dial-bench-input");
    if (!started.program->Shown() || !BringProgramForward(*started.program, kBoundMs)) {
        std::printf("the program's window did not show or come to the front\n");
        return 1;
    }
    std::mt19937 random(19730);
    std::printf("a Tab key pressed %d times at random moments of each stream; wait until the focus moved:\n", kPresses);
    bool measured = true;
    for (const Stream& stream : kStreams) {
        const Series series = Measure(started, stream, random);
        measured = measured && !series.waitsMs.empty();
        std::printf("  %-16s %s (%zu presses handled; a run took %.0f ms)\n", stream.name, Describe(series).c_str(),
                    series.waitsMs.size(), series.runMs);
        SummaryRow(std::string("key press under a stream: ") + stream.name, Describe(series), "handled");
    }
    const bool closed = started.program->Close(kBoundMs);
    std::printf("closed with status 0: %s\n", closed ? "yes" : "no");
    return measured && closed ? 0 : 1;
}
