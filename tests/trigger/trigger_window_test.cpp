// The listener on real sockets under a real window, on a port of its own
// (given through its settings record) so it needs no lock on 19730.
#include "owners/win32_owners.h"
#include "trigger/trigger_window_win32.h"
#include "trigger/winsock_layer_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kPort = 19741;
const ByteBuffer kSettings{1, 0, 0, 0, kPort & 0xFF, kPort >> 8, 0, 0};

struct SeenEvent {
    int index;
    AnsiText client;
    std::string data;
};

// Dispatches window messages until done() holds or a generous deadline has
// passed; the deadline only keeps a broken build from hanging.
template <typename Done>
bool PumpUntil(Done done)
{
    const ULONGLONG deadline = GetTickCount64() + 30000;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (done()) return true;
        if (GetTickCount64() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

sockaddr_in Ipv4Address(u_long host, std::int32_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

UniqueSocket Connect(std::int32_t port)
{
    UniqueSocket client(socket(AF_INET, SOCK_STREAM, 0));
    DWORD timeout = 30000;
    setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    const sockaddr_in address = Ipv4Address(INADDR_LOOPBACK, port);
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) client.Reset();
    return client;
}

AnsiText OwnAddressText(const UniqueSocket& client)
{
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(client.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

bool CanBind(std::int32_t port)
{
    UniqueSocket probe(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Ipv4Address(INADDR_ANY, port);
    return bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// recv until end of file (0) or error; true for a clean end of file.
bool ReadsEndOfFile(const UniqueSocket& client)
{
    char byte;
    for (int i = 0; i < 1000; ++i) {
        const int got = recv(client.Get(), &byte, 1, 0);
        if (got <= 0) return got == 0;
    }
    return false;
}

class TriggerWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock_.Ready());
        parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(parent_);
    }
    void TearDown() override
    {
        trigger_.reset();
        if (parent_) DestroyWindow(parent_);
    }

    void Start(ListenerOptions options = {})
    {
        trigger_ = TriggerServerWindow::Create(
            parent_,
            [this](TriggerServer& server, int index) {
                const ByteBuffer data = server.GetData();
                events_.push_back({index, server.GetClient(), std::string(data.begin(), data.end())});
                if (index == ClientEntered && onClientEntered_) onClientEntered_();
                if (index == DataArrived && onDataArrived_) onDataArrived_();
            },
            kSettings, std::move(options));
        ASSERT_TRUE(trigger_);
    }
    bool WaitForEvents(std::size_t count)
    {
        return PumpUntil([&] { return events_.size() >= count; });
    }

    WinsockSession winsock_{MAKEWORD(2, 2)};
    HWND parent_ = nullptr;
    std::unique_ptr<TriggerServerWindow> trigger_;
    std::vector<SeenEvent> events_;
    // Runs inside each ClientEntered handler, right after the accept.
    std::function<void()> onClientEntered_;
    // Runs inside each DataArrived handler, as a Reconnect would.
    std::function<void()> onDataArrived_;
};

TEST_F(TriggerWindow, NamesClientsByAddressAndOwnPortAndReadsWhatTheySend)
{
    Start();
    ASSERT_TRUE(trigger_->Server().Listening());
    EXPECT_FALSE(IsWindowVisible(trigger_->Window()));

    UniqueSocket first = Connect(kPort);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForEvents(1));
    UniqueSocket second = Connect(kPort);
    ASSERT_TRUE(second);
    ASSERT_TRUE(WaitForEvents(2));
    ASSERT_EQ(send(second.Get(), "\0", 1, 0), 1);
    ASSERT_TRUE(WaitForEvents(3));
    first.Reset();
    ASSERT_TRUE(WaitForEvents(4));

    ASSERT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_[0].index, ClientEntered);
    EXPECT_EQ(events_[1].index, ClientEntered);
    EXPECT_NE(events_[0].client, events_[1].client);
    EXPECT_EQ(events_[1].client, OwnAddressText(second));
    EXPECT_EQ(events_[2].index, DataArrived);
    EXPECT_EQ(events_[2].client, events_[1].client);
    EXPECT_EQ(events_[2].data, std::string(1, '\0'));
    EXPECT_EQ(events_[3].index, ClientLeft);
    EXPECT_EQ(events_[3].client, events_[0].client);
    EXPECT_EQ(trigger_->Server().Clients().Count(), 1u);
}

TEST_F(TriggerWindow, TeardownClosesConnectionsWithoutEventsAndFreesThePort)
{
    Start();
    UniqueSocket first = Connect(kPort);
    UniqueSocket second = Connect(kPort);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(WaitForEvents(2));

    trigger_.reset();
    EXPECT_TRUE(CanBind(kPort));
    EXPECT_TRUE(ReadsEndOfFile(first));
    EXPECT_TRUE(ReadsEndOfFile(second));
    EXPECT_EQ(events_.size(), 2u);
}

// A child started with handle inheritance on, as every dial command's shell
// is, must not keep the listener's sockets alive.
TEST_F(TriggerWindow, SocketsDoNotLeakIntoChildren)
{
    Start();
    UniqueSocket client = Connect(kPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitForEvents(1));
    const TriggerServer& server = trigger_->Server();
    for (SocketHandle socket : {*server.ListenSocket(), server.Clients().HandleAt(0)}) {
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }

    // cmd waits on its input pipe for as long as we hold the other end.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle childInput, feed;
    ASSERT_TRUE(CreatePipe(childInput.Receive(), feed.Receive(), &inheritable, 0));
    SetHandleInformation(feed.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.Get();
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"cmd.exe /q /k";
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    UniqueHandle child(process.hProcess), childThread(process.hThread);

    trigger_.reset();
    EXPECT_TRUE(ReadsEndOfFile(client));
    EXPECT_TRUE(CanBind(kPort));
    EXPECT_EQ(WaitForSingleObject(child.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended early";

    feed.Reset();
    if (WaitForSingleObject(child.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(child.Get(), 1);
}

// Read reports of the listener's window that wait in this thread's queue,
// counted by taking them out and putting them back in their order.
int QueuedReadReports(HWND triggerWindow)
{
    std::vector<MSG> reports;
    MSG message;
    while (PeekMessageW(&message, triggerWindow, kConnectionReportMessage, kConnectionReportMessage, PM_REMOVE)) {
        reports.push_back(message);
    }
    for (const MSG& report : reports) PostMessageW(report.hwnd, report.message, report.wParam, report.lParam);
    return static_cast<int>(reports.size());
}

// Waits, without handling any message, until the connection holds count
// bytes; false after a few seconds.
bool AwaitWaitingBytes(SocketHandle connection, std::size_t count)
{
    for (int probe = 0; probe < 100; ++probe) {
        u_long waiting = 0;
        if (ioctlsocket(connection, FIONREAD, &waiting) == 0 && waiting >= count) return waiting == count;
        Sleep(50);
    }
    return false;
}

// Sends as much of the bytes as the connection takes now; how much went.
std::size_t SendWithoutWaiting(SOCKET client, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int got =
            send(client, bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 4096)), 0);
        if (got <= 0) break;
        sent += static_cast<std::size_t>(got);
    }
    return sent;
}

// Bytes that tell their position in a stream, so that a lost, doubled or
// reordered byte shows.
std::string Numbered(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 131 % 251);
    return bytes;
}

// A burst that any connection's receive buffer holds whole for one step.
constexpr std::size_t kBurst = 200 << 10;

// A 200 KiB burst that arrived while the window was busy is read by one
// step: one event with every byte. While that event's handler runs (a
// Reconnect, here a pause) the peer streams on, and leaves at most one read
// report in the queue; the rest follows on later steps, in order.
TEST_F(TriggerWindow, ABurstIsReadByOneStepThatLeavesOneReportBehind)
{
    const std::string stream = Numbered(kBurst + (1 << 20));
    UniqueSocket client;
    std::size_t sent = 0;
    int mostQueued = 0;
    onDataArrived_ = [&] {
        if (sent == kBurst) sent += SendWithoutWaiting(client.Get(), std::string_view(stream).substr(kBurst));
        Sleep(300);
        mostQueued = std::max(mostQueued, QueuedReadReports(trigger_->Window()));
    };
    Start();
    client = Connect(kPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitForEvents(1));

    u_long nonBlocking = 1;
    ioctlsocket(client.Get(), FIONBIO, &nonBlocking);
    sent = SendWithoutWaiting(client.Get(), std::string_view(stream).substr(0, kBurst));
    ASSERT_EQ(sent, kBurst);
    ASSERT_TRUE(AwaitWaitingBytes(trigger_->Server().Clients().HandleAt(0), kBurst))
        << "the burst did not arrive whole";

    std::string read;
    auto readAll = [&] {
        read.clear();
        for (std::size_t i = 1; i < events_.size(); ++i) read += events_[i].data;
        return sent > kBurst && read.size() >= sent;
    };
    ASSERT_TRUE(PumpUntil(readAll)) << read.size() << " of " << sent << " bytes in " << events_.size() - 1 << " events";
    std::printf("%zu bytes sent, read in %zu events\n", sent, events_.size() - 1);
    EXPECT_EQ(events_[1].data.size(), kBurst);
    for (std::size_t i = 1; i < events_.size(); ++i) {
        EXPECT_EQ(events_[i].index, DataArrived);
        EXPECT_GE(events_[i].data.size(), 1u);
    }
    EXPECT_TRUE(read == stream.substr(0, sent)) << "the bytes read differ from those sent";
    EXPECT_EQ(mostQueued, 1) << "read reports waiting while a handler ran";
}

// A client that sent before it was accepted, while the window was busy, has
// the fixed receive buffer from its first byte: right after the accept the
// connection holds the 200 KiB burst whole (under the system's default it
// would hold less), and no step holds more than the buffer, however much the
// client pushed meanwhile.
TEST_F(TriggerWindow, AClientThatSentBeforeItWasAcceptedIsBoundedFromItsFirstByte)
{
    // The buffer asked for is 256 KiB; Linux, under Wine, keeps twice the
    // size asked for and lets data fill nearly all of it.
    constexpr std::size_t kMostPerStep = 2 * (256 << 10);
    const std::string stream = Numbered(4 << 20);
    std::optional<u_long> heldAtAccept;
    onClientEntered_ = [&] {
        u_long waiting = 0;
        if (ioctlsocket(trigger_->Server().Clients().HandleAt(0), FIONREAD, &waiting) == 0) heldAtAccept = waiting;
    };
    Start();
    // No message is handled until the client has sent: it waits in the
    // listener's backlog, not yet accepted.
    UniqueSocket client = Connect(kPort);
    ASSERT_TRUE(client);
    u_long nonBlocking = 1;
    ioctlsocket(client.Get(), FIONBIO, &nonBlocking);
    const std::size_t sent = SendWithoutWaiting(client.Get(), stream);
    ASSERT_GT(sent, kMostPerStep) << "the client could not push more than one buffer";

    std::string read;
    auto readAll = [&] {
        read.clear();
        for (std::size_t i = 1; i < events_.size(); ++i) read += events_[i].data;
        return read.size() >= sent;
    };
    ASSERT_TRUE(PumpUntil(readAll)) << read.size() << " of " << sent << " bytes in " << events_.size() - 1 << " events";
    ASSERT_TRUE(heldAtAccept) << "the bytes waiting at the accept could not be counted";
    std::printf("%zu bytes sent before the accept, %lu of them held at the accept, read in %zu events\n", sent,
                *heldAtAccept, events_.size() - 1);
    EXPECT_EQ(events_[0].index, ClientEntered);
    EXPECT_GE(*heldAtAccept, kBurst);
    EXPECT_LE(*heldAtAccept, kMostPerStep);
    for (std::size_t i = 1; i < events_.size(); ++i) {
        EXPECT_EQ(events_[i].index, DataArrived);
        EXPECT_LE(events_[i].data.size(), kMostPerStep) << "step " << i;
    }
    EXPECT_TRUE(read == stream.substr(0, sent)) << "the bytes read differ from those sent";
}

TEST_F(TriggerWindow, TakenPortLeavesTheListenerIdle)
{
    UniqueSocket taken(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Ipv4Address(INADDR_ANY, kPort);
    ASSERT_EQ(bind(taken.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken.Get(), 1), 0);

    Start();
    EXPECT_FALSE(trigger_->Server().Listening());
    trigger_.reset();
    EXPECT_TRUE(events_.empty());
}

// On a listen address of its own, a port that is taken at the start is
// tried again until it is free, and then listened on at that address only.
TEST_F(TriggerWindow, OnItsOwnAddressATakenPortIsTriedAgainUntilFree)
{
    UniqueSocket taken(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Ipv4Address(INADDR_LOOPBACK, kPort);
    ASSERT_EQ(bind(taken.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken.Get(), 1), 0);

    int notices = 0;
    Start({[&] { ++notices; }, TriggerGuard{INADDR_LOOPBACK, {}}});
    EXPECT_FALSE(trigger_->Server().Listening());
    EXPECT_TRUE(trigger_->Server().RetriesListening());
    taken.Reset();

    // Tried every 3 s: well within the pump's bound.
    const ULONGLONG freed = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return trigger_->Server().Listening(); }));
    std::printf("listened %llu ms after the port was freed\n", GetTickCount64() - freed);
    EXPECT_FALSE(trigger_->Server().RetriesListening());
    EXPECT_EQ(notices, 1);

    // Only there: another loopback address is not listened on.
    UniqueSocket elsewhere(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in other = Ipv4Address(INADDR_LOOPBACK + 1, kPort);
    EXPECT_NE(connect(elsewhere.Get(), reinterpret_cast<const sockaddr*>(&other), sizeof other), 0);
    UniqueSocket client = Connect(kPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(events_[0].index, ClientEntered);
}

}  // namespace
