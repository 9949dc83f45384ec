// The status answer's thread: Winsock 2, one WSAPoll (Windows Vista on)
// over the wake-up socket, the listening socket and every open connection,
// however many. The wait ends at the next connection's deadline or read,
// or retry to listen, and in any case within a second, so that a lost
// wake-up still leaves the thread free to end.
//
// Hand-written rather than Debian 12's cpp-httplib 0.11.4: that library
// serves each connection on a pool thread fed from an unbounded job queue,
// so idle clients hold its threads and its queue grows without bound. Here
// the connections at once, each one's time and every buffer are bounded.

#include "status/status_responder_win32.h"

#include "line/line_adapters_win32.h"
#include "owners/win32_owners.h"
#include "status/line_reading.h"
#include "status/status_connection.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The most read from a connection in one go.
constexpr int kReceiveChunk = 4096;
// After an unexpected failure of the wait itself, before the next round.
constexpr DWORD kPauseAfterFailureMs = 100;
// The longest wait: the stop flag is seen within it even if the datagram
// meant to wake the thread never comes.
constexpr std::uint64_t kLongestWaitMs = 1000;
// Wake-up datagrams read in one round; any beyond them wait for the next.
constexpr int kWakeReadsPerRound = 16;

// Idle clients must never shut the monitor out, however many there are,
// from however many addresses, and however fast they come back when cut.
// Every open connection is in every wait, so a request is read and
// answered in the round its bytes arrive, whatever else is open. New
// clients are taken from the backlog as many as wait, up to this many a
// round; those beyond the table's room take the places of the oldest
// connections that only wait, and those left over are closed at once. The
// connections of one round are taken after its reads, so that each is in
// the next round's wait, and read, before any follower can close it.
// A cap per client address would not do: loopback alone has a whole /8 to
// connect from, and monitors behind one address translation share theirs.
constexpr std::size_t kAcceptsPerRound = 1024;

struct OpenConnection {
    UniqueSocket socket;
    StatusConnection connection;
};

// Kept from every child process: for a socket made without the flag below,
// and for an accepted connection, which takes the listening socket's kind
// but is made so again in case a system does not carry that over.
bool KeepFromChildren(SOCKET socket)
{
    return SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Every dial command starts its shell with handle inheritance on, from the
// window's thread, at any moment: a socket of this thread's that a shell
// inherited would keep the port open, or a client's connection, for as long
// as a process that the dialer left behind lives. So each socket is made
// not to be inherited as it is made, not a moment later.
//
// Windows 7 and Server 2008 R2 before their first service pack know no
// such flag and refuse it (WSAEINVAL): there the socket is made without it
// and marked at once after, which leaves a shell started in between the
// one moment to take it, rather than no status answer at all.
UniqueSocket NewSocket(int type, int protocol)
{
    UniqueSocket made(
        WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (made || WSAGetLastError() != WSAEINVAL) return made;
    made.Attach(WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED));
    if (made && !KeepFromChildren(made.Get())) made.Reset();
    return made;
}

void MakeNonBlocking(SOCKET socket)
{
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

sockaddr_in SocketAddressOf(const Ipv4Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

// A listening socket on the endpoint; empty while it cannot be had (the
// address not on the machine yet, the port taken).
UniqueSocket Listen(const Ipv4Endpoint& endpoint)
{
    UniqueSocket listener = NewSocket(SOCK_STREAM, IPPROTO_TCP);
    if (!listener) return {};
    // Nobody else may bind the same port beside it and take its clients.
    BOOL exclusive = TRUE;
    setsockopt(listener.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    const sockaddr_in address = SocketAddressOf(endpoint);
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    if (listen(listener.Get(), SOMAXCONN) != 0) return {};
    MakeNonBlocking(listener.Get());
    return listener;
}

bool WouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

enum class AcceptFailure { EmptyBacklog, ThatConnection, ShortOfResources, Listener };

// What a failed accept says: only a listening socket that is itself broken
// is given up, never the clients waiting in its backlog for one that failed.
AcceptFailure AcceptFailureOf(int error)
{
    switch (error) {
    case WSAEWOULDBLOCK: return AcceptFailure::EmptyBacklog;
    case WSAECONNRESET:
    case WSAECONNABORTED: return AcceptFailure::ThatConnection;
    case WSAENOBUFS:
    case WSAEMFILE: return AcceptFailure::ShortOfResources;
    default: return AcceptFailure::Listener;
    }
}

}  // namespace

struct StatusResponder::Inside {
    Inside(const Ipv4Endpoint& at, const StatusBoard& from) : endpoint(at), board(from) {}

    void Run() noexcept;
    void Serve();
    void ReadFrom(OpenConnection& open, LineReading& reading, std::uint64_t now) const;
    void Admit(std::vector<OpenConnection>& open, std::vector<UniqueSocket>& arrived, std::uint64_t now) const;
    void Wake() const;

    const Ipv4Endpoint endpoint;
    const StatusBoard& board;
    WinsockSession winsock{MAKEWORD(2, 2)};
    // A datagram to itself ends the thread's wait.
    UniqueSocket wake;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void StatusResponder::Inside::Run() noexcept
{
    while (!stop) {
        try {
            Serve();
        } catch (...) {
            // Only memory can run out here: every connection is dropped and
            // the next round starts afresh.
            Sleep(kPauseAfterFailureMs);
        }
    }
}

void StatusResponder::Inside::Serve()
{
    LineReading reading([](const std::u16string& adapterName) { return FindLine(ReadAdapters(), adapterName); });
    // In the order they were taken: the oldest first.
    std::vector<OpenConnection> open;
    // The wake-up socket, the listening socket when there is one, then one
    // entry per connection, in open's order.
    std::vector<WSAPOLLFD> watched;
    std::vector<UniqueSocket> arrived;
    UniqueSocket listener;
    std::uint64_t nextListenMs = 0;
    // After a shortage of buffers or sockets, accepting waits a moment
    // rather than spinning on a backlog it cannot take from.
    std::uint64_t acceptAfterMs = 0;

    while (!stop) {
        std::uint64_t now = GetTickCount64();
        if (!listener && now >= nextListenMs) {
            listener = Listen(endpoint);
            if (!listener) nextListenMs = now + kListenRetryMs;
        }

        watched.clear();
        watched.push_back({wake.Get(), POLLRDNORM, 0});
        const bool accepting = listener && now >= acceptAfterMs;
        if (accepting) watched.push_back({listener.Get(), POLLRDNORM, 0});
        const std::size_t firstConnection = watched.size();
        std::optional<std::uint64_t> wakeAtMs;
        if (!listener) wakeAtMs = nextListenMs;
        if (listener && !accepting) wakeAtMs = acceptAfterMs;
        for (const OpenConnection& each : open) {
            std::uint64_t at = each.connection.DeadlineMs();
            SHORT events = 0;
            if (each.connection.WantsToSend()) events = POLLWRNORM;
            // A head that comes in many pieces is read again after a pause.
            if (each.connection.WantsToRead()) {
                if (each.connection.ReadAtMs() <= now) {
                    events = POLLRDNORM;
                } else {
                    at = std::min(at, each.connection.ReadAtMs());
                }
            }
            // Errors and hang-ups are reported whatever is asked for.
            watched.push_back({each.socket.Get(), events, 0});
            if (!wakeAtMs || at < *wakeAtMs) wakeAtMs = at;
        }
        std::uint64_t waitMs = kLongestWaitMs;
        if (wakeAtMs) waitMs = std::min(waitMs, *wakeAtMs > now ? *wakeAtMs - now : 0);
        if (WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), static_cast<INT>(waitMs)) == SOCKET_ERROR) {
            Sleep(kPauseAfterFailureMs);
            continue;
        }
        if (watched[0].revents != 0) {
            char datagram[16];
            for (int reads = 0; reads < kWakeReadsPerRound && !stop; ++reads) {
                if (recv(wake.Get(), datagram, sizeof datagram, 0) <= 0) break;
            }
        }
        if (stop) return;

        now = GetTickCount64();
        for (std::size_t index = 0; index < open.size(); ++index) {
            OpenConnection& each = open[index];
            const SHORT events = watched[firstConnection + index].revents;
            // A hang-up or failure is seen by the read, as the peer's close.
            if ((events & (POLLRDNORM | POLLHUP | POLLERR)) != 0 && each.connection.WantsToRead()) {
                ReadFrom(each, reading, now);
            }
            // The answer goes out at once where the peer takes it; the rest
            // once the socket says it can send again.
            while (each.connection.WantsToSend()) {
                const std::string_view unsent = each.connection.Unsent();
                const int sent = send(each.socket.Get(), unsent.data(), static_cast<int>(unsent.size()), 0);
                if (sent == SOCKET_ERROR) {
                    if (!WouldBlock()) each.connection.SendFailed();
                    break;
                }
                each.connection.Sent(static_cast<std::size_t>(sent));
            }
            if (each.connection.TakeShutSending()) shutdown(each.socket.Get(), SD_SEND);
            each.connection.TimePassed(now);
        }
        std::erase_if(open, [](const OpenConnection& each) {
            return each.connection.State() == StatusConnection::Phase::Closed;
        });

        if (accepting && (watched[1].revents & POLLRDNORM) != 0) {
            // Bounded, so that a backlog of failing clients cannot hold
            // the thread.
            while (arrived.size() < kAcceptsPerRound) {
                UniqueSocket accepted(accept(listener.Get(), nullptr, nullptr));
                if (!accepted) {
                    const AcceptFailure failure = AcceptFailureOf(WSAGetLastError());
                    // One client gone before its turn: the next one waits.
                    if (failure == AcceptFailure::ThatConnection) continue;
                    // Short of buffers or sockets: the backlog keeps its
                    // clients until some are free again.
                    if (failure == AcceptFailure::ShortOfResources) acceptAfterMs = now + kPauseAfterFailureMs;
                    // The listening socket itself broken: made anew on the
                    // next round.
                    if (failure == AcceptFailure::Listener) listener.Reset();
                    break;
                }
                arrived.push_back(std::move(accepted));
            }
            Admit(open, arrived, now);
        }
    }
}

void StatusResponder::Inside::Admit(std::vector<OpenConnection>& open, std::vector<UniqueSocket>& arrived,
                                    std::uint64_t now) const
{
    // Room for the new ones from the oldest connections that only wait,
    // then from the oldest with part of a head, in one pass each.
    std::size_t wanted =
        open.size() + arrived.size() > kMaxStatusConnections ? open.size() + arrived.size() - kMaxStatusConnections : 0;
    for (const StatusConnection::Yield yield : {StatusConnection::Yield::Idle, StatusConnection::Yield::PartHead}) {
        for (OpenConnection& each : open) {
            if (wanted == 0) break;
            if (each.connection.YieldsRoom(now) != yield) continue;
            each.connection.SendFailed();
            --wanted;
        }
    }
    std::erase_if(
        open, [](const OpenConnection& each) { return each.connection.State() == StatusConnection::Phase::Closed; });
    for (UniqueSocket& accepted : arrived) {
        // Beyond the cap with nobody to give way: closed at once, so that
        // the client knows at once rather than waiting for a turn.
        if (open.size() >= kMaxStatusConnections) break;
        KeepFromChildren(accepted.Get());
        MakeNonBlocking(accepted.Get());
        open.push_back({std::move(accepted), StatusConnection(now)});
    }
    arrived.clear();
}

void StatusResponder::Inside::ReadFrom(OpenConnection& open, LineReading& reading, std::uint64_t now) const
{
    char bytes[kReceiveChunk];
    const int received = recv(open.socket.Get(), bytes, sizeof bytes, 0);
    if (received == SOCKET_ERROR && WouldBlock()) return;
    if (received <= 0) {
        open.connection.PeerClosed();
        return;
    }
    open.connection.Received(
        std::string_view(bytes, static_cast<std::size_t>(received)),
        [&] {
            StatusLook look{board.Read(), {}};
            look.line = reading.Get(look.snapshot.adapterName, GetTickCount64(), look.snapshot.lineSeen,
                                    look.snapshot.lineSeenAtMs);
            return look;
        },
        now);
}

void StatusResponder::Inside::Wake() const
{
    const char byte = 1;
    send(wake.Get(), &byte, 1, 0);
}

std::unique_ptr<StatusResponder> StatusResponder::Start(const Ipv4Endpoint& endpoint, const StatusBoard& board)
{
    auto inside = std::make_unique<Inside>(endpoint, board);
    if (!inside->winsock.Ready()) return nullptr;
    inside->wake = NewSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (!inside->wake) return nullptr;
    sockaddr_in address = SocketAddressOf({0x7F000001, 0});
    int length = sizeof address;
    // Connected to itself, it takes datagrams from itself alone: no other
    // process on the machine can keep the thread busy through it.
    if (bind(inside->wake.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(inside->wake.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(inside->wake.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return nullptr;
    }
    MakeNonBlocking(inside->wake.Get());
    try {
        inside->thread = std::thread([raw = inside.get()] { raw->Run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<StatusResponder>(new StatusResponder(std::move(inside)));
}

StatusResponder::StatusResponder(std::unique_ptr<Inside> inside) : inside_(std::move(inside)) {}

StatusResponder::~StatusResponder()
{
    inside_->stop = true;
    inside_->Wake();
    inside_->thread.join();
}
