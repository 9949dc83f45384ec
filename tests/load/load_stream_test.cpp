// A peer that streams without pause: the program reads it in bounded steps,
// runs Reconnect for them, keeps answering its window between the steps and
// keeps its memory flat; closing it afterwards still works.
//
// Each read step runs a whole Reconnect (four shell starts, a few tenths of a
// second under Wine), so the stream flows only as fast as those runs allow:
// the test streams for a fixed time, up to 100 MiB, and reports how much went.
#include "tests/load/fast_dialer_program.h"
#include "tests/support/program_input.h"
#include "tests/support/streaming_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr std::size_t kStreamLimit = 100u << 20;
constexpr ULONGLONG kStreamMs = 15000;
constexpr DWORD kProbeIntervalMs = 200;
// Liveness, not speed: a key pressed meanwhile is handled once the run in
// progress has ended; a read step that never ended, or reports that always
// went first, would leave it waiting for good.
constexpr DWORD kAnswerBoundMs = 5000;
constexpr std::size_t kMemoryGrowthBound = 6u << 20;
// The close request is handled after the run in progress and at most a few
// more; a backlog of the stream's reports would hold it for as long as the
// peer streams.
constexpr DWORD kCloseBoundMs = 20000;
constexpr DWORD kBoundMs = 60000;

TEST(Stream, AStreamingPeerCausesRunsWhileTheWindowKeepsAnsweringAndMemoryStaysFlat)
{
    FastDialerProgram started(L"dial-load-stream");
    const ProgramFolder& folder = started.folder;
    RunningProgram& program = *started.program;
    ASSERT_TRUE(program.Shown());
    // One ordinary run first, so that what every run loads is in the baseline.
    {
        UniqueSocket client = ConnectToProgram();
        ASSERT_TRUE(SendAll(client.Get(), "x"));
    }
    ASSERT_TRUE(folder.AwaitLines(L"calls.log", 2, kBoundMs));
    ASSERT_TRUE(AwaitEarlierReports(program, kBoundMs));
    const std::optional<std::size_t> before = program.WorkingSetBytes();
    ASSERT_TRUE(before) << "the working set cannot be read";
    ASSERT_TRUE(BringProgramForward(program, kBoundMs));

    int probes = 0, unanswered = 0, unmeasured = 0;
    std::size_t largest = *before;
    double slowestAnswerMs = 0.0;
    StreamingClient streamer(0, kStreamLimit);
    const ULONGLONG end = GetTickCount64() + kStreamMs;
    while (GetTickCount64() < end && streamer.Sent() < kStreamLimit) {
        const ULONGLONG asked = GetTickCount64();
        ++probes;
        // A real key: a message sent to the window would be handled ahead of
        // the stream's reports and so would prove nothing.
        if (!TabMovesFocus(program, kAnswerBoundMs)) ++unanswered;
        slowestAnswerMs = std::max(slowestAnswerMs, static_cast<double>(GetTickCount64() - asked));
        if (const std::optional<std::size_t> reading = program.WorkingSetBytes()) {
            largest = std::max(largest, *reading);
        } else {
            ++unmeasured;
        }
        Sleep(kProbeIntervalMs);
    }
    const std::size_t runsDuringStream = folder.LineCount(L"calls.log") / 2 - 1;

    // Asked to close while the peer still streams, the program closes once
    // the run in progress has ended: reports of the stream must not pile up
    // in front of the request.
    const ULONGLONG closeAsked = GetTickCount64();
    const bool closed = program.Close(kCloseBoundMs);
    const double closeMs = static_cast<double>(GetTickCount64() - closeAsked);
    const std::size_t runsBeforeClose = folder.LineCount(L"calls.log") / 2 - 1 - runsDuringStream;
    streamer.Stop();
    const std::size_t streamed = streamer.Sent();

    std::printf(
        "streamed %.1f MiB in %.0f s; %zu Reconnect runs meanwhile; %d probes, slowest answer %.0f ms; "
        "working set %.1f MiB before, at most %.1f MiB; asked to close, %s after %.0f ms and %zu more "
        "runs\n",
        static_cast<double>(streamed) / (1 << 20), kStreamMs / 1000.0, runsDuringStream, probes, slowestAnswerMs,
        static_cast<double>(*before) / (1 << 20), static_cast<double>(largest) / (1 << 20),
        closed ? "closed" : "still open", closeMs, runsBeforeClose);
    EXPECT_TRUE(streamer.Connected());
    EXPECT_GT(streamed, 1u << 20);
    EXPECT_EQ(unanswered, 0) << "of " << probes << " probes";
    EXPECT_GE(runsDuringStream, 2u) << "the stream caused no runs";
    EXPECT_EQ(unmeasured, 0) << "of " << probes << " working-set readings failed";
    EXPECT_LE(largest, *before + kMemoryGrowthBound);
    EXPECT_TRUE(closed) << "the close request waited behind the stream's reports";
}

}  // namespace
