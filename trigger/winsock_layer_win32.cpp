// The listener's socket calls on Windows Sockets 1.1.
#include "trigger/winsock_layer_win32.h"

#include "owners/win32_owners.h"
#include "trigger/stranger_gate_win32.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Every dial command starts its shell with handle inheritance on; a socket
// that leaked into it would outlive our closesocket, keeping connections
// open and the port bound after the window has gone.
void KeepFromChildren(SOCKET socket)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// A read step takes everything that waits on a connection in one receive
// and holds it while its Reconnect runs. Left to itself, the system grows a
// connection's receive buffer as fast as it is drained, up to many
// megabytes, so a peer that streams would make every step larger. A fixed
// buffer bounds what can wait, and so each step, and still holds a burst of
// a few hundred kilobytes sent during a Reconnect, for one step to read.
// It is set on the listening socket, before it listens: connections accepted
// from it inherit it, and so have it from their first byte, also for what
// they sent while the window was busy and they waited to be accepted.
constexpr int kConnectionReceiveBuffer = 256 * 1024;

void FixReceiveBuffer(SOCKET listener)
{
    const int size = kConnectionReceiveBuffer;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
}

}  // namespace

WinsockLayer::WinsockLayer(HWND reportWindow, TriggerGuard guard)
    : reportWindow_(reportWindow), guard_(std::move(guard))
{
}

WinsockLayer::~WinsockLayer() = default;

std::optional<SocketHandle> WinsockLayer::OpenListener(std::optional<AddressV4> localAddress, std::int32_t port)
{
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, 0));
    if (!listener) return std::nullopt;
    KeepFromChildren(listener.Get());

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(localAddress.value_or(INADDR_ANY));
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    const bool bound = bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (bound) FixReceiveBuffer(listener.Get());
    if (!bound || listen(listener.Get(), SOMAXCONN) != 0) {
        CloseConnection(listener.Detach());
        return std::nullopt;
    }
    // With an allow list, strangers are refused faster than a window could
    // be told of them; should the gate not start, the window refuses them.
    if (guard_.allowed && !gate_)
        gate_ = StrangerGate::Start(listener.Get(), guard_, reportWindow_, kAcceptReportMessage);
    if (!gate_ && WSAAsyncSelect(listener.Get(), reportWindow_, kAcceptReportMessage, FD_ACCEPT) != 0) {
        CloseConnection(listener.Detach());
        return std::nullopt;
    }
    return listener.Detach();
}

std::optional<SocketHandle> WinsockLayer::Accept(SocketHandle listener)
{
    if (gate_ && gate_->Listener() == listener) return gate_->Take();
    const SOCKET connection = accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        // A failed accept re-enables the accept report on Windows. Wine keeps
        // it disabled when the report it posted was for a connection that an
        // earlier accept of the same step already took, and the listener
        // would never report again; asked for anew, the reports come on both.
        WSAAsyncSelect(listener, reportWindow_, kAcceptReportMessage, FD_ACCEPT);
        return std::nullopt;
    }
    KeepFromChildren(connection);
    return connection;
}

bool WinsockLayer::RequestReports(SocketHandle connection)
{
    return WSAAsyncSelect(connection, reportWindow_, kConnectionReportMessage, FD_READ | FD_CLOSE) == 0;
}

std::optional<PeerAddress> WinsockLayer::PeerName(SocketHandle connection)
{
    sockaddr_in address{};
    int length = sizeof address;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    if (address.sin_family != AF_INET) return std::nullopt;
    const char* dotted = inet_ntoa(address.sin_addr);
    if (!dotted) return std::nullopt;
    return PeerAddress{dotted, ntohs(address.sin_port)};
}

std::optional<std::size_t> WinsockLayer::WaitingByteCount(SocketHandle connection)
{
    u_long count = 0;
    if (ioctlsocket(connection, FIONREAD, &count) != 0) return std::nullopt;
    return count;
}

std::ptrdiff_t WinsockLayer::Receive(SocketHandle connection, std::uint8_t* into, std::size_t size)
{
    const int wanted = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    return recv(connection, reinterpret_cast<char*>(into), wanted, 0);
}

bool WinsockLayer::EndSendingAfterPeer(SocketHandle connection)
{
    u_long waiting = 0;
    if (ioctlsocket(connection, FIONREAD, &waiting) != 0 || waiting != 0) return false;
    // A peek takes nothing: a byte that comes meanwhile stays for its own
    // report. It gives 0 only once the peer's end has come.
    char next = 0;
    if (recv(connection, &next, 1, MSG_PEEK) != 0) return false;
    return shutdown(connection, SD_SEND) == 0;
}

void WinsockLayer::CloseConnection(SocketHandle socket)
{
    // The gate's thread ends before its listener is closed.
    if (gate_ && gate_->Listener() == socket) {
        refusedBefore_ += gate_->Refused();
        gate_.reset();
    }
    WSAAsyncSelect(socket, reportWindow_, 0, 0);
    closesocket(socket);
}

std::uint64_t WinsockLayer::RefusedElsewhere() const
{
    return refusedBefore_ + (gate_ ? gate_->Refused() : 0);
}
