// The few socket calls the listener's steps make, so that the steps can run
// against real sockets on Windows and against a scripted layer in tests.
#pragma once

#include "ipv4/ipv4_text.h"
#include "text/text_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// A socket as the platform names it: pointer-sized, as SOCKET is on 64-bit
// Windows, so no handle is ever cut short.
using SocketHandle = std::uintptr_t;

// The far end of a connection: its IPv4 address in dotted-decimal form and
// its TCP port.
struct PeerAddress {
    AnsiText address;
    int port = 0;
};

class SocketLayer {
public:
    virtual ~SocketLayer() = default;

    // A listening socket at the port on the one local IPv4 address given,
    // or on every one without it, with reports of waiting connections asked
    // for; none when any step failed (the socket is then already closed).
    virtual std::optional<SocketHandle> OpenListener(std::optional<AddressV4> address, std::int32_t port) = 0;
    // One waiting connection of the listening socket, if accepting worked.
    virtual std::optional<SocketHandle> Accept(SocketHandle listener) = 0;
    // Asks for reports of readable data and of closing on a connection. A
    // report of readable data is not repeated until the next receive on the
    // connection, so one receive per report keeps one report outstanding.
    virtual bool RequestReports(SocketHandle connection) = 0;
    virtual std::optional<PeerAddress> PeerName(SocketHandle connection) = 0;
    // How many bytes can be received without waiting.
    virtual std::optional<std::size_t> WaitingByteCount(SocketHandle connection) = 0;
    // Receives at most size bytes; 0 or less when nothing came (closed,
    // failed, or nothing waiting: connections never block).
    virtual std::ptrdiff_t Receive(SocketHandle connection, std::uint8_t* into, std::size_t size) = 0;
    // When the peer has ended its sending side and no byte of it waits,
    // ends this side's sending too, so that the peer reads the connection's
    // end; true when it did. The handle stays open until it is closed.
    virtual bool EndSendingAfterPeer(SocketHandle connection) = 0;
    // Cancels every report for the socket, then closes it.
    virtual void CloseConnection(SocketHandle socket) = 0;
    // Connections from strangers closed before Accept could hand them out.
    virtual std::uint64_t RefusedElsewhere() const { return 0; }
};
