// Listener figures: the real listener (hidden report window, Windows
// Sockets, TriggerServer) with a handler that only counts, and clients on
// loopback in the same process. Per-event cost of accept, read and close with
// 1 and with 1000 connected clients, side by side; bursts of 1000 and the
// teardown of 1000.
//
// An event takes a few hand-offs between this process and the Wine server,
// each a wake-up, so its time follows the state of the machine's cores at
// that moment (an idle core of a virtual machine can take longer to wake
// than the event itself): one series measured after another can differ ten
// times for that alone. So the listener with 1 client and the one with 1000
// live side by side, their samples alternate, and each ratio is the median
// of the ratios of pairs taken one right after the other. (The idle crowd of
// the one changes nothing measurable in the other: its figures are the same
// with no crowd in the process.) scripts/bench.sh also keeps this process
// and the Wine server on one core, so that a hand-off wakes no other core.
#include "bench/bench_report.h"
#include "owners/win32_owners.h"
#include "tests/support/program_under_test.h"
#include "trigger/trigger_window_win32.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kCrowd = 1000;
// Pairs whose samples are dropped: the first events of a process pay for
// its first use of every path.
constexpr int kWarmUpPairs = 20;
constexpr int kPairs = 300;
// Each round gathers a fresh crowd; half of them end in a teardown, half in
// a close burst.
constexpr int kBurstRounds = 10;
// Port 0: the system picks a free port, so the benchmark needs no lock.
const ByteBuffer kAnyPort{1, 0, 0, 0, 0, 0, 0, 0};
// Bounds every wait; only a broken build ever reaches it.
constexpr double kGiveUpMs = 60000.0;

class CountingListener {
public:
    explicit CountingListener(HWND parent)
        : window_(TriggerServerWindow::Create(
              parent, [this](TriggerServer&, int index) { ++counts_[static_cast<std::size_t>(index)]; }, kAnyPort))
    {
    }

    bool Listening() const { return window_ && window_->Server().Listening(); }
    int Count(TriggerEvent event) const { return counts_[static_cast<std::size_t>(event)]; }
    std::size_t Registered() const { return window_->Server().Clients().Count(); }
    u_short Port() const
    {
        sockaddr_in address{};
        int length = sizeof address;
        getsockname(static_cast<SOCKET>(*window_->Server().ListenSocket()), reinterpret_cast<sockaddr*>(&address),
                    &length);
        return ntohs(address.sin_port);
    }
    // Handles the reports of every listener of this thread until this one
    // has counted the event `target` times; false when it never did.
    bool PumpUntil(TriggerEvent event, int target) const
    {
        const Stopwatch clock;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (Count(event) >= target) return true;
            if (clock.ElapsedMs() > kGiveUpMs) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }
    // Closes every connection and the listening socket; milliseconds taken.
    double TearDown()
    {
        const Stopwatch clock;
        window_.reset();
        return clock.ElapsedMs();
    }

private:
    std::unique_ptr<TriggerServerWindow> window_;
    std::array<int, 3> counts_{};
};

enum Step { Accept, Read, Close };
constexpr std::array<const char*, 3> kStepNames{"accept", "read", "close"};
using StepMs = std::array<double, 3>;

// One client comes, sends a byte and goes, while `others` idle clients stay
// connected; the newest client is the last one in the registry, the slowest
// to find. Each time runs from the client's call to the handler having
// counted the event. Nothing when a wait ran out or the registry did not
// hold the crowd.
std::optional<StepMs> Visit(const CountingListener& listener, u_short port, std::size_t others)
{
    StepMs ms{};
    const int entered = listener.Count(ClientEntered);
    const int arrived = listener.Count(DataArrived);
    const int left = listener.Count(ClientLeft);

    Stopwatch clock;
    UniqueSocket client = ConnectToProgram(port);
    if (!client || !listener.PumpUntil(ClientEntered, entered + 1)) return std::nullopt;
    ms[Accept] = clock.ElapsedMs();
    if (listener.Registered() != others + 1) return std::nullopt;

    const char byte = 'x';
    clock.Restart();
    if (send(client.Get(), &byte, 1, 0) != 1 || !listener.PumpUntil(DataArrived, arrived + 1)) return std::nullopt;
    ms[Read] = clock.ElapsedMs();

    clock.Restart();
    client.Reset();
    if (!listener.PumpUntil(ClientLeft, left + 1)) return std::nullopt;
    ms[Close] = clock.ElapsedMs();
    return ms;
}

// Idle clients that connect at once; their accepts are handled in a burst.
// acceptMs stays negative when a client could not connect or a wait ran out.
struct Crowd {
    std::vector<UniqueSocket> clients;
    double acceptMs = -1.0;
};

Crowd GatherCrowd(const CountingListener& listener, u_short port, int size)
{
    Crowd crowd;
    crowd.clients.reserve(static_cast<std::size_t>(size));
    const int entered = listener.Count(ClientEntered);
    for (int i = 0; i < size; ++i) {
        crowd.clients.push_back(ConnectToProgram(port));
        if (!crowd.clients.back()) return crowd;
    }
    const Stopwatch clock;
    if (listener.PumpUntil(ClientEntered, entered + size)) crowd.acceptMs = clock.ElapsedMs();
    return crowd;
}

struct SideBySide {
    std::array<std::vector<double>, 3> alone, crowded, ratios;
};

// Samples of the listener with 1 client and of the one with 1000, in pairs;
// which of the two goes first alternates. Nothing when a visit failed.
std::optional<SideBySide> MeasureSideBySide(HWND parent)
{
    CountingListener alone(parent);
    CountingListener crowded(parent);
    if (!alone.Listening() || !crowded.Listening()) return std::nullopt;
    // The measured client makes the thousandth.
    const Crowd crowd = GatherCrowd(crowded, crowded.Port(), kCrowd - 1);
    if (crowd.acceptMs < 0) return std::nullopt;

    SideBySide figures;
    for (int pair = -kWarmUpPairs; pair < kPairs; ++pair) {
        std::optional<StepMs> one, many;
        if (pair % 2 == 0) {
            one = Visit(alone, alone.Port(), 0);
            many = Visit(crowded, crowded.Port(), kCrowd - 1);
        } else {
            many = Visit(crowded, crowded.Port(), kCrowd - 1);
            one = Visit(alone, alone.Port(), 0);
        }
        if (!one || !many) return std::nullopt;
        if (pair < 0) continue;
        for (const Step step : {Accept, Read, Close}) {
            figures.alone[step].push_back((*one)[step]);
            figures.crowded[step].push_back((*many)[step]);
            figures.ratios[step].push_back((*many)[step] / (*one)[step]);
        }
    }
    return figures;
}

struct Bursts {
    std::vector<double> accept, read, close, teardown;
};

// Fresh listeners and crowds of 1000: each crowd's accepts and reads are
// handled in bursts, then it either leaves in a burst or is torn down with
// the listener, in turn. Nothing when a wait ran out.
std::optional<Bursts> MeasureBursts(HWND parent)
{
    Bursts bursts;
    for (int round = 0; round < kBurstRounds; ++round) {
        CountingListener listener(parent);
        if (!listener.Listening()) return std::nullopt;
        Crowd crowd = GatherCrowd(listener, listener.Port(), kCrowd);
        if (crowd.acceptMs < 0) return std::nullopt;
        bursts.accept.push_back(crowd.acceptMs / kCrowd);

        const char byte = 'x';
        for (const UniqueSocket& client : crowd.clients) send(client.Get(), &byte, 1, 0);
        Stopwatch clock;
        if (!listener.PumpUntil(DataArrived, kCrowd)) return std::nullopt;
        bursts.read.push_back(clock.ElapsedMs() / kCrowd);

        if (round % 2 == 0) {
            if (listener.Registered() != kCrowd) return std::nullopt;
            bursts.teardown.push_back(listener.TearDown());
        } else {
            crowd.clients.clear();
            clock.Restart();
            if (!listener.PumpUntil(ClientLeft, kCrowd) || listener.Registered() != 0) return std::nullopt;
            bursts.close.push_back(clock.ElapsedMs() / kCrowd);
        }
    }
    return bursts;
}

// The median with the middle half of the samples around it.
std::string Spread(const std::vector<double>& samples, int decimals)
{
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t quarter = sorted.size() / 4;
    return Fixed(MedianOf(samples), decimals) + " [" + Fixed(sorted[quarter], decimals) + ", " +
           Fixed(sorted[sorted.size() - 1 - quarter], decimals) + "]";
}

}  // namespace

int main()
{
    WinsockSession winsock(MAKEWORD(2, 2));
    const HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    const std::optional<SideBySide> side = winsock.Ready() ? MeasureSideBySide(parent) : std::nullopt;
    if (side) {
        std::printf(
            "listener, per event, %d pairs of samples side by side (after %d pairs of warm-up), from the "
            "client's call to the handler's count; median [middle half]:\n",
            kPairs, kWarmUpPairs);
        for (const Step step : {Accept, Read, Close}) {
            std::printf("  %-6s 1 client %s ms   1000 clients %s ms   ratio %s\n", kStepNames[step],
                        Spread(side->alone[step], 3).c_str(), Spread(side->crowded[step], 3).c_str(),
                        Spread(side->ratios[step], 2).c_str());
        }
    } else {
        std::printf("listener per-event costs not measured: the listener did not listen or a wait ran out\n");
    }
    for (const Step step : {Accept, Read, Close}) {
        const std::string figure = std::string("listener ") + kStepNames[step] + ": 1000 clients / 1 client";
        SummaryRow(figure,
                   side ? Fixed(MedianOf(side->ratios[step]), 2) + " (" + Fixed(MedianOf(side->crowded[step]), 3) +
                              " / " + Fixed(MedianOf(side->alone[step]), 3) + " ms)"
                        : std::string("not measured"),
                   "<= 2");
    }

    const std::optional<Bursts> bursts = winsock.Ready() ? MeasureBursts(parent) : std::nullopt;
    if (bursts) {
        std::printf(
            "  bursts of %d in %d rounds, medians: accept %.3f ms, read %.3f ms per event; then in turn a "
            "close burst, %.3f ms per event, or the teardown with %d registered clients, %.1f ms\n",
            kCrowd, kBurstRounds, MedianOf(bursts->accept), MedianOf(bursts->read), MedianOf(bursts->close), kCrowd,
            MedianOf(bursts->teardown));
    } else {
        std::printf("listener bursts not measured: the listener did not listen or a wait ran out\n");
    }
    SummaryRow("listener bursts of 1000: accept, read, close per event",
               bursts ? Fixed(MedianOf(bursts->accept), 3) + ", " + Fixed(MedianOf(bursts->read), 3) + ", " +
                            Fixed(MedianOf(bursts->close), 3) + " ms"
                      : std::string("not measured"),
               "-");
    SummaryRow("listener teardown of " + std::to_string(kCrowd) + " clients",
               bursts ? Fixed(MedianOf(bursts->teardown)) + " ms" : std::string("not measured"), "-");
    DestroyWindow(parent);
    return side && bursts ? 0 : 1;
}
