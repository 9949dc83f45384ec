// Listener figures: the real listener (hidden report window, Windows
// Sockets, TriggerServer) with a handler that only counts, and clients on
// loopback in the same process. Per-event cost of accept, read and close with
// 1 and with 1000 connected clients, bursts of 1000, and the teardown.
#include "bench/bench_report.h"
#include "owners/win32_owners.h"
#include "tests/support/program_under_test.h"
#include "trigger/trigger_window_win32.h"

#include <array>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCrowd = 1000;
constexpr int kSingleEventRuns = 50;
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
    // Handles the listener's reports until the event has been counted
    // `target` times; the milliseconds that took, or -1 when it never was.
    double PumpUntil(TriggerEvent event, int target) const
    {
        const Stopwatch clock;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (Count(event) >= target) return clock.ElapsedMs();
            if (clock.ElapsedMs() > kGiveUpMs) return -1.0;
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

struct EventCosts {
    double accept = 0.0;
    double read = 0.0;
    double close = 0.0;
};

// One client at a time comes, sends a byte and goes, while `others` idle
// clients stay connected; the newest client is the last one in the registry,
// the slowest to find. Medians of the time from the client's call to the
// handler having counted the event.
EventCosts SingleEventCosts(CountingListener& listener, u_short port, std::size_t others)
{
    std::vector<double> accepts, reads, closes;
    for (int run = 0; run < kSingleEventRuns; ++run) {
        Stopwatch clock;
        UniqueSocket client = ConnectToProgram(port);
        accepts.push_back(clock.ElapsedMs() + listener.PumpUntil(ClientEntered, listener.Count(ClientEntered) + 1));
        if (listener.Registered() != others + 1) std::printf("  registry holds %zu!\n", listener.Registered());

        const char byte = 'x';
        clock.Restart();
        send(client.Get(), &byte, 1, 0);
        reads.push_back(clock.ElapsedMs() + listener.PumpUntil(DataArrived, listener.Count(DataArrived) + 1));

        clock.Restart();
        client.Reset();
        closes.push_back(clock.ElapsedMs() + listener.PumpUntil(ClientLeft, listener.Count(ClientLeft) + 1));
    }
    return {MedianOf(accepts), MedianOf(reads), MedianOf(closes)};
}

void PrintCosts(const char* label, const EventCosts& costs)
{
    std::printf("  %-34s accept %7.3f ms   read %7.3f ms   close %7.3f ms\n", label, costs.accept, costs.read,
                costs.close);
}

// Idle clients that connect at once; their accepts are handled in a burst.
struct Crowd {
    std::vector<UniqueSocket> clients;
    double acceptMs = 0.0;
};

Crowd GatherCrowd(const CountingListener& listener, u_short port, int size)
{
    Crowd crowd;
    crowd.clients.reserve(static_cast<std::size_t>(size));
    const int entered = listener.Count(ClientEntered);
    for (int i = 0; i < size; ++i) crowd.clients.push_back(ConnectToProgram(port));
    crowd.acceptMs = listener.PumpUntil(ClientEntered, entered + size);
    return crowd;
}

std::string RatioRow(double crowdedMs, double aloneMs)
{
    return Fixed(crowdedMs / aloneMs, 2) + " (" + Fixed(crowdedMs, 3) + " / " + Fixed(aloneMs, 3) + " ms)";
}

}  // namespace

int main()
{
    WinsockSession winsock(MAKEWORD(2, 2));
    const HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    auto listener = std::make_unique<CountingListener>(parent);
    if (!winsock.Ready() || !listener->Listening()) {
        std::printf("the listener does not listen\n");
        return 1;
    }
    u_short port = listener->Port();

    std::printf("listener, per-event cost (median of %d, from the client's call to the handler's count):\n",
                kSingleEventRuns);
    const EventCosts alone = SingleEventCosts(*listener, port, 0);
    PrintCosts("1 connected client", alone);
    // The measured client makes the thousandth.
    Crowd crowd = GatherCrowd(*listener, port, kCrowd - 1);
    const EventCosts crowded = SingleEventCosts(*listener, port, kCrowd - 1);
    PrintCosts("1000 connected clients", crowded);

    // Every member sends one byte, then the reads are handled in a burst.
    const char byte = 'x';
    const int arrived = listener->Count(DataArrived);
    for (const UniqueSocket& client : crowd.clients) send(client.Get(), &byte, 1, 0);
    const double readBurst = listener->PumpUntil(DataArrived, arrived + kCrowd - 1);
    crowd.clients.push_back(ConnectToProgram(port));
    listener->PumpUntil(ClientEntered, listener->Count(ClientEntered) + 1);
    const std::size_t registered = listener->Registered();
    const double teardown = listener->TearDown();
    crowd.clients.clear();

    // A fresh listener and crowd, which then leaves in a burst.
    listener = std::make_unique<CountingListener>(parent);
    port = listener->Port();
    crowd = GatherCrowd(*listener, port, kCrowd);
    crowd.clients.clear();
    const double closeBurst = listener->PumpUntil(ClientLeft, kCrowd);
    const std::size_t left = listener->Registered();

    std::printf("  bursts of %d: accept %.3f ms, read %.3f ms, close %.3f ms per event\n", kCrowd,
                crowd.acceptMs / kCrowd, readBurst / (kCrowd - 1), closeBurst / kCrowd);
    std::printf("  teardown with %zu registered clients: %.1f ms; registry after the close burst: %zu\n",
                registered, teardown, left);

    SummaryRow("listener accept: 1000 clients / 1 client", RatioRow(crowded.accept, alone.accept), "<= 2");
    SummaryRow("listener read: 1000 clients / 1 client", RatioRow(crowded.read, alone.read), "<= 2");
    SummaryRow("listener close: 1000 clients / 1 client", RatioRow(crowded.close, alone.close), "<= 2");
    SummaryRow("listener bursts of 1000: accept, read, close per event",
               Fixed(crowd.acceptMs / kCrowd, 3) + ", " + Fixed(readBurst / (kCrowd - 1), 3) + ", " +
                   Fixed(closeBurst / kCrowd, 3) + " ms",
               "-");
    SummaryRow("listener teardown of " + std::to_string(registered) + " clients", Fixed(teardown) + " ms", "-");
    listener.reset();
    DestroyWindow(parent);
    return 0;
}
