// Command runner figures: RunCommand against the bare platform calls on the
// very same shell command line, measured side by side in one run.
//   overhead:  a trivial command, RunCommand ÷ create-process-and-wait
//   capture:   a child that prints 1, 4 and 16 MiB, RunCommand ÷ a raw read
#include "app/startup_win32.h"
#include "bench/bench_report.h"
#include "owners/win32_owners.h"
#include "process/process_values.h"
#include "runner/command_line_buffer.h"
#include "runner/command_runner.h"
#include "text/text_conversions.h"

#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kOverheadRuns = 20;
constexpr int kCaptureRuns = 5;
constexpr int kSleepSamples = 200;
const AnsiText kTrivialCommand = "echo x";
const AnsiText kTrivialOutput = "x\r\n";

// The shell's path and its command line exactly as RunCommand builds them.
struct ShellLine {
    ByteBuffer applicationPath;
    ByteBuffer commandLine;
};

ShellLine ShellLineOf(const AnsiText& command)
{
    // The buffer holds kApplicationPathUnits UTF-16 units (two bytes each), and
    // SHGetSpecialFolderPathW with CSIDL_SYSTEM writes the system folder into it as wide text.
    ByteBuffer systemFolder(2 * kApplicationPathUnits, 0);
    SHGetSpecialFolderPathW(nullptr, reinterpret_cast<LPWSTR>(systemFolder.data()), CSIDL_SYSTEM, FALSE);
    // ApplicationPath and CommandLineBuffer are the runner's own builders, so the bare runs start
    // the same shell on the same line that RunCommand uses.
    return {ApplicationPath(systemFolder, VersionWord), CommandLineBuffer(TextToWide(command, false))};
}

// The security attributes passed in carry bInheritHandle TRUE, so the shell can take the NUL
// handle as a standard handle; a failed open comes back as a null handle rather than
// INVALID_HANDLE_VALUE.
UniqueHandle OpenNul(SECURITY_ATTRIBUTES& inheritable, DWORD access)
{
    const HANDLE nul =
        CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    return UniqueHandle(nul == INVALID_HANDLE_VALUE ? nullptr : nul);
}

// The shell started hidden on the given standard handles; null on failure.
UniqueHandle StartShell(ShellLine line, SECURITY_ATTRIBUTES& inheritable, HANDLE input, HANDLE output)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the three hStd fields count, and STARTF_USESHOWWINDOW makes
    // SW_HIDE count.
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    // Standard error shares the output handle, so the pipe or NUL receives both streams.
    startup.hStdError = output;
    PROCESS_INFORMATION started{};
    // bInheritHandles is TRUE because the shell must receive the inheritable NUL and pipe handles;
    // it also gets this process's environment and current folder.
    if (!CreateProcessW(reinterpret_cast<LPCWSTR>(line.applicationPath.data()),
                        reinterpret_cast<LPWSTR>(line.commandLine.data()), &inheritable, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
        return {};
    }
    // Only the process handle is needed for the waits, so the thread handle is closed at once.
    CloseHandle(started.hThread);
    return UniqueHandle(started.hProcess);
}

// How a bare run of the shell is done; each switch adds one thing that
// RunCommand does, so that the difference shows where its time goes.
struct BareRun {
    bool pipeOutput = false;        // output on a pipe, read until it breaks (else NUL)
    bool waitForInputIdle = false;  // the runner's readiness wait
    bool pollEnd = false;           // wait for the end by 1 ms polls (else one blocking wait)
    bool pauseAfterRead = false;    // a 1 ms pause after each read of the pipe
};

// ms stays -1 when the pipe or the shell could not be made; captured and reads count the bytes and
// the ReadFile calls that returned data.
struct BareResult {
    double ms = -1.0;
    std::size_t captured = 0;
    int reads = 0;
};

BareResult RunBare(const ShellLine& line, const BareRun& how)
{
    BareResult result;
    const Stopwatch clock;
    // The clock starts before any handle is made, so the pipe or NUL setup is part of each figure.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (how.pipeOutput) {
        if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0)) return result;
        // The read end stays in this process only; the shell inherits just the write end.
        SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    } else {
        writeEnd = OpenNul(inheritable, GENERIC_WRITE);
    }
    UniqueHandle input = OpenNul(inheritable, GENERIC_READ);
    UniqueHandle process = StartShell(line, inheritable, input.Get(), writeEnd.Get());
    // Once this copy of the write end is closed, the shell and its children are the only writers,
    // so ReadFile fails with a broken pipe when they exit; while it stays open the read loop would
    // not end.
    writeEnd.Reset();
    if (!process) return result;
    // Bounded at 1000 ms; the return value is ignored, so only the time the wait takes counts.
    if (how.waitForInputIdle) WaitForInputIdle(process.Get(), 1000);
    if (how.pipeOutput) {
        // Each ReadFile returns at most 64 KiB, so 1 MiB needs at least 16 reads; the read counts
        // in the capture table come from here.
        std::vector<char> chunk(64 * 1024);
        DWORD got = 0;
        // The loop ends when ReadFile fails, as it does once every writer has gone, or when it
        // returns no bytes.
        while (ReadFile(readEnd.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
            result.captured += got;
            ++result.reads;
            if (how.pauseAfterRead) Sleep(1);
        }
    }
    // Polling can notice the end up to one Sleep(1) late, which is the cost the fourth variant
    // shows.
    if (how.pollEnd) {
        while (WaitForSingleObject(process.Get(), 0) != WAIT_OBJECT_0) Sleep(1);
    } else {
        WaitForSingleObject(process.Get(), INFINITE);
    }
    result.ms = clock.ElapsedMs();
    return result;
}

// Only the RunCommand call is timed; the caller receives its output to check it.
double RunCommandMs(const AnsiText& command, AnsiText& output)
{
    const Stopwatch clock;
    output = RunCommand(command);
    return clock.ElapsedMs();
}

// False when a run went wrong (a bare shell that did not start, RunCommand
// output other than the command's): its time would measure a failure, so
// no figure is given.
bool MeasureOverhead()
{
    const ShellLine line = ShellLineOf(kTrivialCommand);
    struct Variant {
        const char* name;
        BareRun how;
        std::vector<double> ms;
    };
    // Each variant after the first changes one switch from the defaults and is not cumulative, so
    // each difference from the first variant shows one thing on its own.
    std::vector<Variant> variants{
        {"create-process-and-wait, output to NUL", {}, {}},
        {"  + WaitForInputIdle", {.waitForInputIdle = true}, {}},
        {"  output on a pipe, read to its end", {.pipeOutput = true}, {}},
        {"  end found by 1 ms polls", {.pollEnd = true}, {}},
    };
    std::vector<double> runner, pairRatios;
    AnsiText output;
    int failedStarts = 0, wrongOutputs = 0;
    // One warm-up of each, so that loading is nobody's cost.
    RunBare(line, {});
    // The warm-up times and output are thrown away.
    RunCommandMs(kTrivialCommand, output);
    // A bare run that failed still pushes its -1 into the samples, but any failure withholds every
    // overhead figure at the check below.
    const auto runBare = [&](int run) {
        for (Variant& variant : variants) {
            const BareResult bare = RunBare(line, variant.how);
            if (bare.ms < 0) {
                ++failedStarts;
                std::printf("run %d, %s: the shell did not start\n", run, variant.name);
            }
            variant.ms.push_back(bare.ms);
        }
    };
    const auto runRunner = [&](int run) {
        runner.push_back(RunCommandMs(kTrivialCommand, output));
        if (output != kTrivialOutput) {
            ++wrongOutputs;
            std::printf("run %d: RunCommand gave %zu bytes \"%s\", not \"x\\r\\n\"\n", run, output.size(),
                        output.c_str());
        }
    };
    // Which goes first alternates, so that order favours neither.
    for (int run = 0; run < kOverheadRuns; ++run) {
        if (run % 2 == 0) {
            runBare(run);
            runRunner(run);
        } else {
            runRunner(run);
            runBare(run);
        }
        // Each run's RunCommand time over the same run's baseline, e.g. 33 ms / 30 ms = 1.1; a
        // slow moment that hits both runs of a pair cancels in the ratio.
        pairRatios.push_back(runner.back() / variants.front().ms.back());
    }
    // Any failed start or wrong output withholds every overhead figure and makes the program exit
    // with status 1.
    if (failedStarts > 0 || wrongOutputs > 0) {
        std::printf("runner overhead not measured: %d bare runs did not start, %d RunCommand outputs were wrong\n",
                    failedStarts, wrongOutputs);
        SummaryRow("runner overhead: RunCommand / CreateProcess+wait (echo x)",
                   "not measured: " + std::to_string(failedStarts + wrongOutputs) + " runs failed", "<= 1.10");
        return false;
    }
    // Many Sleep(1) calls are timed after the runs, so that the cost of the 1 ms polls and pauses
    // can be read against how long such a sleep really lasts here.
    std::vector<double> sleeps;
    for (int sample = 0; sample < kSleepSamples; ++sample) {
        const Stopwatch clock;
        Sleep(1);
        sleeps.push_back(clock.ElapsedMs());
    }

    // Every printed difference is taken from the median of the first variant, the plain
    // create-process-and-wait.
    const double bareMs = MedianOf(variants.front().ms);
    const double runnerMs = MedianOf(runner);
    std::printf("runner overhead, \"%s\", median of %d runs each, interleaved:\n", kTrivialCommand.c_str(),
                kOverheadRuns);
    for (const Variant& variant : variants) {
        const double ms = MedianOf(variant.ms);
        std::printf("  %-42s %8.1f ms  (%+.1f ms)\n", variant.name, ms, ms - bareMs);
    }
    std::printf("  %-42s %8.1f ms  (%+.1f ms)\n", "RunCommand", runnerMs, runnerMs - bareMs);
    std::printf("  %-42s %8.2f ms  (median of %d)\n", "Sleep(1) lasts", MedianOf(sleeps), kSleepSamples);
    std::printf("  %-42s %8.3f\n", "median of the per-pair ratios", MedianOf(pairRatios));
    // The summary ratio is a ratio of medians, e.g. 33.0 / 30.0 = 1.100, checked against the bound
    // of 1.10.
    SummaryRow("runner overhead: RunCommand / CreateProcess+wait (echo x)",
               Fixed(runnerMs / bareMs, 3) + " (" + Fixed(runnerMs) + " / " + Fixed(bareMs) + " ms)", "<= 1.10");
    // The indexes 1, 2 and 3 follow the order of the variant list above; reordering that list
    // would mislabel these rows.
    SummaryRow("  WaitForInputIdle on the shell", Fixed(MedianOf(variants[1].ms) - bareMs, 1) + " ms", "-");
    SummaryRow("  pipe in place of NUL", Fixed(MedianOf(variants[2].ms) - bareMs, 1) + " ms", "-");
    SummaryRow("  1 ms polls in place of a blocking wait", Fixed(MedianOf(variants[3].ms) - bareMs, 1) + " ms", "-");
    return true;
}

// The writer is run as "<writer> long <bytes>", and a run counts as whole only when exactly that
// many bytes come back.
void MeasureCapture(const fs::path& writer)
{
    // The sizes take turns within each run, as do RunCommand and the raw
    // reads, so that every ratio, the scaling 16 MiB / 1 MiB included, sets
    // figures of the same moments against each other.
    struct Size {
        std::size_t mebibytes;
        AnsiText command;
        ShellLine line;
        std::vector<double> runner, raw, rawPaused, reads;
        bool whole = true;
    };
    std::vector<Size> sizes;
    // Shifting by 20 gives bytes: 4 << 20 = 4194304.
    for (const std::size_t mebibytes : {1u, 4u, 16u}) {
        const AnsiText command = writer.string() + " long " + std::to_string(mebibytes << 20);
        // Each size's shell line is built once here, outside every timed run.
        sizes.push_back({mebibytes, command, ShellLineOf(command), {}, {}, {}, {}});
    }
    // One warm-up of each, so that loading is nobody's cost.
    for (const Size& size : sizes) {
        AnsiText ignored;
        RunCommandMs(size.command, ignored);
        RunBare(size.line, {.pipeOutput = true});
    }
    for (int run = 0; run < kCaptureRuns; ++run) {
        for (Size& size : sizes) {
            const std::size_t bytes = size.mebibytes << 20;
            AnsiText capturedByRunner;
            BareResult plain, paused;
            // Even runs time RunCommand first and odd runs the raw reads first; the paused read
            // always follows the plain one.
            if (run % 2 == 0) {
                size.runner.push_back(RunCommandMs(size.command, capturedByRunner));
                plain = RunBare(size.line, {.pipeOutput = true});
                paused = RunBare(size.line, {.pipeOutput = true, .pauseAfterRead = true});
            } else {
                plain = RunBare(size.line, {.pipeOutput = true});
                paused = RunBare(size.line, {.pipeOutput = true, .pauseAfterRead = true});
                size.runner.push_back(RunCommandMs(size.command, capturedByRunner));
            }
            size.raw.push_back(plain.ms);
            size.rawPaused.push_back(paused.ms);
            // Read counts come from the plain raw read only.
            size.reads.push_back(plain.reads);
            // Once any run of a size comes back short or long, whole stays false; that size's
            // figures are still printed, but marked incomplete.
            size.whole =
                size.whole && capturedByRunner.size() == bytes && plain.captured == bytes && paused.captured == bytes;
        }
    }

    std::printf("capture scaling, median of %d runs each, sizes and runners interleaved:\n", kCaptureRuns);
    std::printf("  %4s %13s %13s %6s %7s %10s %20s\n", "MiB", "RunCommand ms", "raw read ms", "ratio", "reads",
                "KiB/read", "raw + 1 ms/read ms");
    for (const Size& size : sizes) {
        const std::size_t bytes = size.mebibytes << 20;
        const double runnerMs = MedianOf(size.runner);
        const double rawMs = MedianOf(size.raw);
        const double medianReads = MedianOf(size.reads);
        // KiB per read is bytes / 1024 / median reads, e.g. 16 MiB in 256 reads gives 64.0.
        std::printf("  %4zu %13.1f %13.1f %6.2f %7.0f %10.1f %20.1f%s\n", size.mebibytes, runnerMs, rawMs,
                    runnerMs / rawMs, medianReads, static_cast<double>(bytes) / 1024.0 / medianReads,
                    MedianOf(size.rawPaused), size.whole ? "" : "  (output incomplete!)");
        SummaryRow("capture " + std::to_string(size.mebibytes) + " MiB: RunCommand / raw pipe read",
                   Fixed(runnerMs / rawMs, 2) + " (" + Fixed(runnerMs) + " / " + Fixed(rawMs) + " ms)" +
                       (size.whole ? "" : " INCOMPLETE"),
                   "<= 2");
    }
    const Size& smallest = sizes.front();
    const Size& largest = sizes.back();
    // With a fixed start cost a plus b per MiB, (a + 16b) / (a + b) stays below 16 whenever a > 0,
    // so a ratio near 20x means capture grows faster than linearly.
    SummaryRow("capture RunCommand 16 MiB / 1 MiB",
               Fixed(MedianOf(largest.runner) / MedianOf(smallest.runner), 1) + "x" +
                   (smallest.whole && largest.whole ? "" : " INCOMPLETE"),
               "<= 20x");
    // Each read adds one Sleep(1), so this figure minus the plain raw read is roughly the read
    // count times the Sleep(1) length.
    SummaryRow("  raw read with a 1 ms pause per read, 16 MiB",
               Fixed(MedianOf(largest.rawPaused)) + " ms (" + Fixed(MedianOf(largest.reads), 0) + " reads)", "-");
}

}  // namespace

int main()
{
    // Both are set before any measurement; ShellLineOf passes VersionWord to ApplicationPath, so
    // it has to be read first.
    TextCodePage = kChineseCodePage;
    VersionWord = ReadVersionWord();
    // L"" joined to the macro's string makes it a wide literal.
    const fs::path writer(L"" RUNNER_OUTPUT_WRITER);
    const bool overheadMeasured = MeasureOverhead();
    MeasureCapture(writer);
    // The exit status depends only on the overhead check; capture figures are always printed, with
    // incomplete ones marked.
    return overheadMeasured ? 0 : 1;
}
