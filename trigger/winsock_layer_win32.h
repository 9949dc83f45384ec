// The listener's socket calls on Windows Sockets 1.1, with readiness
// reported to the listener's own window.
#pragma once

#include "trigger/socket_layer.h"
#include "trigger/trigger_guard.h"

#include <windows.h>

#include <memory>

class StrangerGate;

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
    // With an allow list in guard, the listening socket's connections are
    // taken on a gate thread of their own, which closes strangers there and
    // posts one accept report per allowed connection; Accept then hands out
    // those, in their order.
    WinsockLayer(HWND reportWindow, TriggerGuard guard);
    ~WinsockLayer() override;
    WinsockLayer(const WinsockLayer&) = delete;
    WinsockLayer& operator=(const WinsockLayer&) = delete;

    std::optional<SocketHandle> OpenListener(std::optional<AddressV4> address, std::int32_t port) override;
    std::optional<SocketHandle> Accept(SocketHandle listener) override;
    bool RequestReports(SocketHandle connection) override;
    std::optional<PeerAddress> PeerName(SocketHandle connection) override;
    std::optional<std::size_t> WaitingByteCount(SocketHandle connection) override;
    std::ptrdiff_t Receive(SocketHandle connection, std::uint8_t* into, std::size_t size) override;
    bool EndSendingAfterPeer(SocketHandle connection) override;
    void CloseConnection(SocketHandle socket) override;
    std::uint64_t RefusedElsewhere() const override;
    // Whether the accept reports come from the gate, one per connection.
    bool Gated() const { return gate_ != nullptr; }

private:
    HWND reportWindow_;
    const TriggerGuard guard_;
    std::unique_ptr<StrangerGate> gate_;
    // Strangers the gates of listeners already closed refused.
    std::uint64_t refusedBefore_ = 0;
};
