// The pool's Redis over a non-blocking Winsock socket, every wait a select
// bounded by the call's deadline.
#include "pool/redis_connection_win32.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace {

std::uint64_t Now() { return GetTickCount64(); }

// Milliseconds left before the deadline, as select takes them.
timeval Left(std::uint64_t deadline)
{
    const std::uint64_t now = Now();
    const std::uint64_t left = deadline > now ? deadline - now : 0;
    // Splits into seconds and microseconds: 2500 ms left gives {2, 500000}; a passed deadline
    // gives zero, so select only polls.
    return {static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
}

// Waits until the socket can be written (or has failed to connect), or read;
// false when the deadline came first.
bool WaitFor(SOCKET socket, bool write, std::uint64_t deadline)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    // Winsock reports a failed non-blocking connect in the except set, so the wait ends then
    // instead of at the deadline.
    FD_SET(socket, &failed);
    timeval left = Left(deadline);
    // Winsock ignores select's first argument; each set holds only this socket.
    const int count = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &left);
    // Ready and failed both return true; ConnectBy tells them apart afterwards through SO_ERROR.
    return count > 0;
}

// A non-blocking socket connected to the address within the deadline.
UniqueSocket ConnectBy(const sockaddr* address, int length, std::uint64_t deadline, std::string_view within,
                       std::string& error)
{
    UniqueSocket socket(::socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) {
        error = "no socket";
        return {};
    }
    u_long nonBlocking = 1;
    // Non-blocking so that connect, send and recv never wait past the deadline except through
    // select.
    ioctlsocket(socket.Get(), FIONBIO, &nonBlocking);
    // A non-blocking connect in progress reports WSAEWOULDBLOCK; any other failure is final at
    // once.
    if (connect(socket.Get(), address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        error = "connection refused";
        return {};
    }
    if (!WaitFor(socket.Get(), true, deadline)) {
        error = "no connection ";
        error += within;
        return {};
    }
    int failure = 0;
    int size = sizeof(failure);
    // The connect's outcome once select returned: nonzero means it failed.
    getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size);
    if (failure != 0) {
        error = "connection refused";
        return {};
    }
    // The pool's commands are small: each goes out at once.
    BOOL noDelay = TRUE;
    setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    return socket;
}

// "within 2 s": whole seconds, as the bounds are. (Appended piece by piece:
// GCC 12 at -O3 warns falsely of an overlap in "x" + std::string.)
std::string WithinText(std::uint32_t milliseconds)
{
    std::string text = "within ";
    // Whole seconds by integer division: 2000 gives "within 2 s", 1500 "within 1 s".
    text += std::to_string(milliseconds / 1000);
    text += " s";
    return text;
}

}  // namespace

void RedisConnection::Close()
{
    socket_.Reset();
    // A fresh reader, so bytes left from the old connection are not parsed as replies on the next
    // one.
    reader_ = ReplyReader();
}

bool RedisConnection::Open(std::uint64_t deadline, std::string& error)
{
    addrinfo hints = {};
    // IPv4 only, and only the first address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(url_.port);
    if (getaddrinfo(url_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "host " + url_.host + " not found";
        return false;
    }
    socket_ = ConnectBy(found->ai_addr, static_cast<int>(found->ai_addrlen), deadline, within_, error);
    freeaddrinfo(found);
    if (!socket_) {
        error += " (" + url_.host + ":" + port + ")";
        return false;
    }
    std::string hello;
    std::size_t replies = 0;
    if (!url_.password.empty()) {
        // AUTH and SELECT go out together and their replies are read in order; with neither,
        // nothing is sent and no reply awaited.
        hello += url_.user.empty() ? RespCommand({"AUTH", url_.password})
                                   : RespCommand({"AUTH", url_.user, url_.password});
        ++replies;
    }
    if (url_.database != 0) {
        hello += RespCommand({"SELECT", std::to_string(url_.database)});
        ++replies;
    }
    std::vector<Reply> read;
    if (!Send(hello, deadline, error) || !Receive(replies, read, deadline, error)) return false;
    for (const Reply& reply : read) {
        if (reply.type == ReplyType::Error) {
            error = reply.text;
            // Closed so the next Call opens afresh instead of reusing a connection that refused
            // AUTH or SELECT.
            Close();
            return false;
        }
    }
    return true;
}

bool RedisConnection::Send(std::string_view bytes, std::uint64_t deadline, std::string& error)
{
    while (!bytes.empty()) {
        // send may take only part of the bytes; the rest stays in the view for the next pass.
        const int sent = send(socket_.Get(), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(socket_.Get(), true, deadline)) {
            error = "connection lost while sending";
            Close();
            return false;
        }
    }
    return true;
}

bool RedisConnection::Receive(std::size_t replies, std::vector<Reply>& read, std::uint64_t deadline,
                              std::string& error)
{
    char buffer[4096];
    while (read.size() < replies) {
        Reply reply;
        // Replies already buffered from an earlier recv are parsed before the socket is read
        // again.
        const ReplyVerdict verdict = reader_.Read(reply);
        if (verdict == ReplyVerdict::Complete) {
            read.push_back(std::move(reply));
            continue;
        }
        if (verdict != ReplyVerdict::Incomplete) {
            error = verdict == ReplyVerdict::Malformed ? "malformed reply" : "reply larger than 64 KiB";
            Close();
            return false;
        }
        if (!WaitFor(socket_.Get(), false, deadline)) {
            error = "no answer ";
            error += within_;
            Close();
            return false;
        }
        const int received = recv(socket_.Get(), buffer, sizeof(buffer), 0);
        if (received <= 0) {
            // Readable yet would block: wait again; zero bytes means Redis closed the connection.
            if (received < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
            error = "connection closed by Redis";
            Close();
            return false;
        }
        reader_.Add({buffer, static_cast<std::size_t>(received)});
    }
    return true;
}

std::optional<std::vector<Reply>> RedisConnection::Call(std::span<const std::string> commands, std::string& error,
                                                        std::uint32_t boundMilliseconds)
{
    // One deadline covers opening, with AUTH and SELECT, and the commands, so the whole call stays
    // within the bound.
    const std::uint64_t deadline = Now() + boundMilliseconds;
    within_ = WithinText(boundMilliseconds);
    if (!IsOpen() && !Open(deadline, error)) return std::nullopt;
    std::string bytes;
    // Pipelined: all commands go out in one send, then one reply per command is read in order.
    for (const std::string& command : commands) bytes += command;
    std::vector<Reply> read;
    if (!Send(bytes, deadline, error) || !Receive(commands.size(), read, deadline, error)) return std::nullopt;
    return read;
}

bool AcceptsConnection(std::uint32_t address, std::uint16_t port, std::uint32_t boundMilliseconds)
{
    sockaddr_in endpoint = {};
    endpoint.sin_family = AF_INET;
    // The address comes in host order, hence htonl.
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    std::string error;
    // The error text goes unused, so no within text is given; only whether a socket came back
    // matters.
    const UniqueSocket socket = ConnectBy(reinterpret_cast<const sockaddr*>(&endpoint), sizeof(endpoint),
                                          Now() + boundMilliseconds, {}, error);
    return static_cast<bool>(socket);
}
