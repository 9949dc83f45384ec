// The listener's socket calls on Windows Sockets 1.1, with readiness
// reported to the listener's own window.
#pragma once

#include "trigger/socket_layer.h"

#include <windows.h>

// Reports of a waiting connection on the listening socket (FD_ACCEPT).
constexpr UINT kAcceptReportMessage = 32889;
// Reports of readable data or closing on a client connection (FD_READ,
// FD_CLOSE); the connection handle is the first parameter.
constexpr UINT kConnectionReportMessage = 32888;
// The two, as one range of message numbers: the loop and the keep-up's look
// let them wait until the person has been served and let them go before
// their own work.
constexpr UINT kFirstReportMessage = kConnectionReportMessage;
constexpr UINT kLastReportMessage = kAcceptReportMessage;
static_assert(kLastReportMessage == kFirstReportMessage + 1, "the reports are one range");

class WinsockLayer final : public SocketLayer {
public:
    explicit WinsockLayer(HWND reportWindow) : reportWindow_(reportWindow) {}

    std::optional<SocketHandle> OpenListener(std::optional<AddressV4> address, std::int32_t port) override;
    std::optional<SocketHandle> Accept(SocketHandle listener) override;
    bool RequestReports(SocketHandle connection) override;
    std::optional<PeerAddress> PeerName(SocketHandle connection) override;
    std::optional<std::size_t> WaitingByteCount(SocketHandle connection) override;
    std::ptrdiff_t Receive(SocketHandle connection, std::uint8_t* into, std::size_t size) override;
    bool EndSendingAfterPeer(SocketHandle connection) override;
    void CloseConnection(SocketHandle socket) override;

private:
    HWND reportWindow_;
};
