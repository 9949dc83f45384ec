// The status answer's thread: Winsock 2, one select over the listening
// socket, the open connections and a wake-up socket. The wait ends at the
// next connection's deadline or retry to listen, and in any case within a
// second, so that a lost wake-up still leaves the thread free to end.
//
// Hand-written rather than Debian 12's cpp-httplib 0.11.4: that library
// serves each connection on a pool thread fed from an unbounded job queue,
// so idle clients hold its threads and its queue grows without bound. Here
// the connections at once, each one's time and every buffer are bounded.

// The connections, the listening socket and the wake-up socket in one set;
// before any Winsock header, which sizes fd_set by it.
#define FD_SETSIZE 130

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

static_assert(kMaxStatusConnections + 2 <= FD_SETSIZE);

namespace {

// The most read from a connection in one go.
constexpr int kReceiveChunk = 4096;
// After an unexpected failure of select itself, before the next round.
constexpr DWORD kPauseAfterFailureMs = 100;
// The longest wait: the stop flag is seen within it even if the datagram
// meant to wake the thread never comes.
constexpr std::uint64_t kLongestWaitMs = 1000;
// Wake-up datagrams read in one round; any beyond them wait for the next.
constexpr int kWakeReadsPerRound = 16;

// Idle clients must never shut the monitor out, however many there are and
// from however many addresses. With the table full and more clients in the
// backlog, the oldest connection still without a whole head is closed to
// make room for the next (then the oldest whose answer is already out and
// only waits for the peer's close). Clients are taken at most this many a
// round, and the connections of one round are never closed in it: each is
// in the next round's select, and read, before any of its round's followers
// can close it, and it is then among the youngest, so a client that sends
// its whole request as it connects, as every monitor does, is answered.
// Only a connection open for kRoomGraceMs may be closed so: a client that
// connects and sends its request a moment later (a batch of requests made
// first and sent after) is not shut out by its own followers.
// A cap per client address would not do: loopback alone has a whole /8 to
// connect from, and monitors behind one address translation share theirs.
constexpr int kAcceptsPerRound = kMaxStatusConnections / 4;
static_assert(kAcceptsPerRound >= 1 && kAcceptsPerRound <= kMaxStatusConnections / 2);
constexpr std::uint64_t kRoomGraceMs = 250;

struct OpenConnection {
    UniqueSocket socket;
    StatusConnection connection;
    // The round it was accepted in.
    std::uint64_t round;
};

std::uint64_t AcceptedAtMs(const OpenConnection& open)
{
    return open.connection.DeadlineMs() - kConnectionLifeMs;
}

bool MayMakeRoom(const OpenConnection& open)
{
    const StatusConnection::Phase phase = open.connection.State();
    return phase == StatusConnection::Phase::Reading || phase == StatusConnection::Phase::Draining;
}

// The connection to close to make room for a new one at round: the oldest
// still reading its head, else the oldest only draining; none of round's
// own, none younger than the grace, and none that is still sending.
std::vector<OpenConnection>::iterator RoomMaker(std::vector<OpenConnection>& open, std::uint64_t round,
                                                std::uint64_t nowMs)
{
    const auto oldestIn = [&](StatusConnection::Phase phase) {
        return std::ranges::find_if(open, [&](const OpenConnection& each) {
            return each.round < round && AcceptedAtMs(each) + kRoomGraceMs <= nowMs && each.connection.State() == phase;
        });
    };
    const auto reading = oldestIn(StatusConnection::Phase::Reading);
    return reading != open.end() ? reading : oldestIn(StatusConnection::Phase::Draining);
}

bool HasRoom(std::vector<OpenConnection>& open, std::uint64_t round, std::uint64_t nowMs)
{
    return open.size() < static_cast<std::size_t>(kMaxStatusConnections) || RoomMaker(open, round, nowMs) != open.end();
}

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
    void ReadFrom(OpenConnection& open, LineReading& reading);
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
    std::vector<OpenConnection> open;
    open.reserve(kMaxStatusConnections);
    UniqueSocket listener;
    std::uint64_t nextListenMs = 0;
    // After a shortage of buffers or sockets, accepting waits a moment
    // rather than spinning on a backlog it cannot take from.
    std::uint64_t acceptAfterMs = 0;
    std::uint64_t round = 0;

    while (!stop) {
        ++round;
        std::uint64_t now = GetTickCount64();
        if (!listener && now >= nextListenMs) {
            listener = Listen(endpoint);
            if (!listener) nextListenMs = now + kListenRetryMs;
        }

        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(wake.Get(), &readable);
        const bool accepting = listener && now >= acceptAfterMs && HasRoom(open, round, now);
        if (accepting) FD_SET(listener.Get(), &readable);
        std::optional<std::uint64_t> wakeAtMs;
        if (!listener) wakeAtMs = nextListenMs;
        if (listener && now < acceptAfterMs) wakeAtMs = acceptAfterMs;
        for (const OpenConnection& each : open) {
            if (each.connection.WantsToRead()) FD_SET(each.socket.Get(), &readable);
            if (each.connection.WantsToSend()) FD_SET(each.socket.Get(), &writable);
            std::uint64_t deadline = each.connection.DeadlineMs();
            // A full table looks again once its oldest may make room.
            if (listener && !accepting && MayMakeRoom(each)) {
                deadline = std::min(deadline, std::max(AcceptedAtMs(each) + kRoomGraceMs, now + 1));
            }
            if (!wakeAtMs || deadline < *wakeAtMs) wakeAtMs = deadline;
        }
        std::uint64_t waitMs = kLongestWaitMs;
        if (wakeAtMs) waitMs = std::min(waitMs, *wakeAtMs > now ? *wakeAtMs - now : 0);
        timeval timeout{};
        timeout.tv_sec = static_cast<long>(waitMs / 1000);
        timeout.tv_usec = static_cast<long>(waitMs % 1000 * 1000);
        if (select(0, &readable, &writable, nullptr, &timeout) == SOCKET_ERROR) {
            Sleep(kPauseAfterFailureMs);
            continue;
        }
        if (FD_ISSET(wake.Get(), &readable)) {
            char datagram[16];
            for (int reads = 0; reads < kWakeReadsPerRound && !stop; ++reads) {
                if (recv(wake.Get(), datagram, sizeof datagram, 0) <= 0) break;
            }
        }
        if (stop) return;

        now = GetTickCount64();
        for (OpenConnection& each : open) {
            if (FD_ISSET(each.socket.Get(), &readable)) ReadFrom(each, reading);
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

        if (accepting && FD_ISSET(listener.Get(), &readable)) {
            // Bounded, so that a backlog of failing clients cannot hold
            // the thread, and so that this round's cannot close each other.
            for (int tries = 0; tries < kAcceptsPerRound && HasRoom(open, round, now); ++tries) {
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
                KeepFromChildren(accepted.Get());
                MakeNonBlocking(accepted.Get());
                if (open.size() >= static_cast<std::size_t>(kMaxStatusConnections))
                    open.erase(RoomMaker(open, round, now));
                open.push_back({std::move(accepted), StatusConnection(GetTickCount64()), round});
            }
        }
    }
}

void StatusResponder::Inside::ReadFrom(OpenConnection& open, LineReading& reading)
{
    char bytes[kReceiveChunk];
    const int received = recv(open.socket.Get(), bytes, sizeof bytes, 0);
    if (received == SOCKET_ERROR && WouldBlock()) return;
    if (received <= 0) {
        open.connection.PeerClosed();
        return;
    }
    open.connection.Received(std::string_view(bytes, static_cast<std::size_t>(received)), [&] {
        StatusLook look{board.Read(), {}};
        look.line = reading.Get(look.snapshot.adapterName, GetTickCount64(), look.snapshot.lineSeen,
                                look.snapshot.lineSeenAtMs);
        return look;
    });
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
