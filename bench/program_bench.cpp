// Figures of the real program under Wine, driven from outside: the latency
// from a client's byte to the hang-up command's start and the whole Reconnect
// sequence, each against the same two commands run directly; CPU time over
// ten idle seconds; memory after start and after 100 triggers, beside the
// smallest windowed program for what Wine itself costs.
#include "app/startup_win32.h"
#include "bench/bench_report.h"
#include "bench/unix_process_stats.h"
#include "dial/dial_command_lines.h"
#include "process/process_values.h"
#include "runner/command_runner.h"
#include "tests/support/program_under_test.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLatencyRuns = 20;
constexpr int kTriggers = 100;
constexpr DWORD kIdleMs = 10000;
constexpr DWORD kSettleMs = 2000;
constexpr DWORD kBoundMs = 60000;

// Stamps each call the moment the dialer's own program starts.
constexpr char kStampingDialer[] =
    "@echo off\r\n"
    "bench_stamp.exe %*\r\n"
    "echo.ok\r\n";

const fs::path kBinaryDir(L"" DIAL_WIN_BINARY_DIR);

std::vector<double> StampTimes(const ProgramFolder& folder)
{
    std::istringstream lines(folder.Read(L"stamps.log"));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
    return times;
}

// Waits, polling lightly, until the dialer has stamped `count` calls; the
// time of the last one, or a negative value after the bound.
double AwaitStamp(const ProgramFolder& folder, std::size_t count)
{
    const Stopwatch clock;
    while (clock.ElapsedMs() < kBoundMs) {
        const std::vector<double> times = StampTimes(folder);
        if (times.size() >= count) return times[count - 1];
        Sleep(2);
    }
    return -1.0;
}

bool AwaitShownClient(const RunningProgram& program, SOCKET client)
{
    const std::wstring shown = AddressTextOf(client);
    const Stopwatch clock;
    while (clock.ElapsedMs() < kBoundMs) {
        if (program.Text(FormField::ClientAddress, kBoundMs) == shown) return true;
        Sleep(10);
    }
    return false;
}

// Negative when not measured: a client that was not shown, a command that
// did not stamp, a window that did not answer.
struct Timing {
    double toHangUpStart = -1.0;
    double sequence = -1.0;
    bool Measured() const { return toHangUpStart >= 0 && sequence >= 0; }
};

// One byte from a client that the program has already accepted; the end of
// the sequence is when the window next answers, which it does only once the
// handler has returned.
Timing TriggerOnce(const ProgramFolder& folder, const RunningProgram& program, std::size_t& stamps)
{
    Timing timing;
    UniqueSocket client = ConnectToProgram();
    if (!client || !AwaitShownClient(program, client.Get())) return timing;
    const double sent = CounterMs();
    if (!SendAll(client.Get(), "x")) return timing;
    const double hangUpStart = AwaitStamp(folder, ++stamps);
    if (hangUpStart < 0 || !program.Answers(kBoundMs)) return timing;
    timing.sequence = CounterMs() - sent;
    timing.toHangUpStart = hangUpStart - sent;
    ++stamps;
    return timing;
}

// The same two command lines run back to back by RunCommand in this process.
Timing DirectOnce(const ProgramFolder& folder, std::size_t& stamps)
{
    Timing timing;
    const double called = CounterMs();
    RunCommand(HangUpCommandLine("Velstrom"));
    RunCommand(DialCommandLine("Velstrom", "QRZT4827", "502937"));
    const double ended = CounterMs();
    const double hangUpStart = AwaitStamp(folder, ++stamps);
    if (hangUpStart < 0) return timing;
    timing.sequence = ended - called;
    timing.toHangUpStart = hangUpStart - called;
    ++stamps;
    return timing;
}

// A reading that failed (no process, no such field, or 0) is not measured,
// never a figure of 0.
using KiB = std::optional<std::size_t>;

KiB ReadKiB(std::optional<int> unixPid, std::string_view field)
{
    const KiB kib = unixPid ? StatusKiB(*unixPid, field) : std::nullopt;
    return kib && *kib > 0 ? kib : std::nullopt;
}

std::string MiB(KiB kib)
{
    return kib ? Fixed(static_cast<double>(*kib) / 1024.0, 1) + " MiB" : "not measured";
}

// Resident memory of the smallest windowed program: VmRSS, RssAnon.
std::pair<KiB, KiB> IdleWindowMemory()
{
    const UniqueHandle process = StartProgram(kBinaryDir / L"bench" / L"idle_window.exe");
    if (!process) return {};
    Sleep(kSettleMs);
    const std::optional<int> pid = FindUnixProcess(L"idle_window.exe");
    const std::pair<KiB, KiB> memory{ReadKiB(pid, "VmRSS:"), ReadKiB(pid, "RssAnon:")};
    if (const HWND window = FindWindowW(L"DialBenchIdleWindow", nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.Get(), kBoundMs) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
    return memory;
}

}  // namespace

int main()
{
    TextCodePage = kChineseCodePage;
    VersionWord = ReadVersionWord();
    WinsockSession winsock(MAKEWORD(2, 2));
    ProgramFolder folder(L"dial-bench-program", kBinaryDir);
    folder.Write(L"rasdial.cmd", kStampingDialer);
    fs::copy_file(kBinaryDir / L"bench" / L"bench_stamp.exe", folder.Path() / L"bench_stamp.exe");
    // The direct runs use the same folder, as the program's commands do.
    SetCurrentDirectoryW(folder.Path().c_str());

    RunningProgram program(folder);
    if (!program.Shown()) {
        std::printf("the program's window did not show\n");
        return 1;
    }
    Sleep(kSettleMs);
    const std::optional<int> pid = FindUnixProcess(folder.Path().filename().wstring() + L"\\DialServer.exe");
    if (!pid) std::printf("the program's Unix process was not found: no CPU or memory figures\n");
    const KiB rssStart = ReadKiB(pid, "VmRSS:");
    const KiB anonStart = ReadKiB(pid, "RssAnon:");

    const std::optional<double> cpuBefore = pid ? CpuMilliseconds(*pid) : std::nullopt;
    Sleep(kIdleMs);
    const std::optional<double> cpuAfter = pid ? CpuMilliseconds(*pid) : std::nullopt;
    const std::string idleCpu =
        cpuBefore && cpuAfter ? Fixed(*cpuAfter - *cpuBefore, 0) + " ms" : std::string("not measured");

    const auto [rssFloor, anonFloor] = IdleWindowMemory();

    // One of each first, so that loading is nobody's cost; the runs then
    // alternate, and which goes first too, so that a busy machine and the
    // order weigh on both alike. The first run that fails ends the series:
    // its stamps would be set against the wrong commands.
    std::size_t stamps = 0;
    int triggers = 1;
    bool timed = TriggerOnce(folder, program, stamps).Measured() && DirectOnce(folder, stamps).Measured();
    std::vector<double> latency, latencyDirect, sequence, sequenceDirect;
    for (int run = 0; timed && run < kLatencyRuns; ++run, ++triggers) {
        Timing viaProgram;
        Timing direct;
        if (run % 2 == 0) {
            viaProgram = TriggerOnce(folder, program, stamps);
            direct = DirectOnce(folder, stamps);
        } else {
            direct = DirectOnce(folder, stamps);
            viaProgram = TriggerOnce(folder, program, stamps);
        }
        timed = viaProgram.Measured() && direct.Measured();
        latency.push_back(viaProgram.toHangUpStart);
        sequence.push_back(viaProgram.sequence);
        latencyDirect.push_back(direct.toHangUpStart);
        sequenceDirect.push_back(direct.sequence);
    }
    if (!timed) std::printf("a trigger or a direct run failed after %zu stamps: no trigger figures\n", stamps);
    // Memory after the triggers only once all of them have run.
    bool triggered = timed;
    for (; triggered && triggers < kTriggers; ++triggers) triggered = TriggerOnce(folder, program, stamps).Measured();
    triggered = triggered && AwaitEarlierReports(program, kBoundMs);
    const KiB rssAfter = triggered ? ReadKiB(pid, "VmRSS:") : std::nullopt;
    const KiB anonAfter = triggered ? ReadKiB(pid, "RssAnon:") : std::nullopt;
    const bool closed = program.Close(kBoundMs);

    std::printf("trigger, median of %d, program and direct runs alternating:\n", kLatencyRuns);
    std::printf("  client's byte -> hang-up command starts   %8.1f ms\n", MedianOf(latency));
    std::printf("  RunCommand called -> the same starts      %8.1f ms\n", MedianOf(latencyDirect));
    std::printf("  client's byte -> sequence ended           %8.1f ms\n", MedianOf(sequence));
    std::printf("  the two commands run directly             %8.1f ms\n", MedianOf(sequenceDirect));
    std::printf(
        "program's Unix process %d: idle CPU %s in %.0f s; VmRSS %s (RssAnon %s) after start, %s (RssAnon "
        "%s) after %d triggers; smallest windowed program VmRSS %s (RssAnon %s); closed with status 0: %s\n",
        pid.value_or(-1), idleCpu.c_str(), kIdleMs / 1000.0, MiB(rssStart).c_str(), MiB(anonStart).c_str(),
        MiB(rssAfter).c_str(), MiB(anonAfter).c_str(), triggers, MiB(rssFloor).c_str(), MiB(anonFloor).c_str(),
        closed ? "yes" : "no");

    SummaryRow("trigger: client's byte -> hang-up command starts",
               timed ? Fixed(MedianOf(latency)) + " ms (direct RunCommand: " + Fixed(MedianOf(latencyDirect)) + " ms)"
                     : std::string("not measured"),
               "-");
    SummaryRow("trigger: whole Reconnect / the two commands directly",
               timed ? Fixed(MedianOf(sequence) / MedianOf(sequenceDirect), 2) + " (" + Fixed(MedianOf(sequence)) +
                           " / " + Fixed(MedianOf(sequenceDirect)) + " ms)"
                     : std::string("not measured"),
               "<= 1.2");
    SummaryRow("idle: CPU time of the program over 10 s", idleCpu + " (counted in 10 ms ticks)", "~0");
    SummaryRow("memory: VmRSS after start / after 100 triggers", MiB(rssStart) + " / " + MiB(rssAfter), "no growth");
    SummaryRow("  of which private (RssAnon)", MiB(anonStart) + " / " + MiB(anonAfter), "-");
    SummaryRow("  smallest Wine window program, VmRSS (RssAnon)", MiB(rssFloor) + " (" + MiB(anonFloor) + ")", "-");
    std::string aboveFloor = MiB(std::nullopt);
    if (rssStart && rssFloor) aboveFloor = MiB(*rssStart - std::min(*rssStart, *rssFloor));
    SummaryRow("  program above that floor, after start", aboveFloor, "<= 8 MiB");
    return closed && timed ? 0 : 1;
}
