// The TCP trigger listener: its connections, its accept, read and close
// steps, and the three events it raises to the window.
#pragma once

#include "text/text_types.h"
#include "trigger/client_registry.h"
#include "trigger/socket_layer.h"
#include "trigger/trigger_guard.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Event indices, fixed because the window binds its handlers by index.
enum TriggerEvent : int {
    DataArrived = 0,
    ClientEntered = 1,
    ClientLeft = 2,
};

class TriggerServer {
public:
    // Called synchronously for every event; the handler that it runs may
    // read GetClient and GetData until it returns.
    using EventSink = std::function<void(TriggerServer& server, int eventIndex)>;

    // socketsReady: whether the socket library started. The settings record
    // may be empty. Nothing listens before StartListening.
    TriggerServer(SocketLayer& sockets, bool socketsReady, EventSink sink, const ByteBuffer& settings = {},
                  TriggerGuard guard = {});
    // Closes every connection (without ClientLeft), then the listening socket.
    ~TriggerServer();
    TriggerServer(const TriggerServer&) = delete;
    TriggerServer& operator=(const TriggerServer&) = delete;

    bool StartListening();
    // Whether a listen that failed is to be tried again: only on a listen
    // address of its own, which may appear on the machine later (at boot,
    // before the network is up), and only while it does not listen.
    bool RetriesListening() const { return guard_.listenAddress && socketsReady_ && !Listening(); }
    bool Listening() const { return listenSocket_.has_value(); }
    // Whether an accept step closes strangers in bulk (with an allow list).
    bool AcceptsInBulk() const { return guard_.allowed.has_value(); }
    std::optional<SocketHandle> ListenSocket() const { return listenSocket_; }
    std::int32_t Port() const { return port_; }
    const ClientRegistry& Clients() const { return clients_; }
    // Connections registered since the start.
    std::uint64_t ConnectionsAccepted() const { return connectionsAccepted_; }
    // Connections closed at once without an event since the start: those
    // from addresses the guard does not allow, here or in the socket layer.
    std::uint64_t ConnectionsRefused() const { return connectionsRefused_ + sockets_.RefusedElsewhere(); }

    // The most connections an accept step takes from the backlog before it
    // gives the window back, so that an endless flood never holds it.
    static constexpr int kMostAcceptedInOneStep = 256;

    // The steps, one per readiness report. An accept step closes a
    // connection from an address that is not allowed at once, and nothing
    // else of it is seen; with an allow list it goes on accepting until it
    // takes one, the backlog is empty or it accepted kMostAcceptedInOneStep.
    // A read step makes one receive,
    // of exactly the bytes waiting when it starts, and raises one
    // DataArrived holding all of them; once its handler has ended, a peer
    // that has ended its sending side, and sent nothing more, is answered
    // with the end of this side's.
    void AcceptStep();
    void ReadStep(SocketHandle connection);
    void CloseStep(SocketHandle connection);

    // Copies of the event's bytes and client text; empty outside an event.
    ByteBuffer GetData() const { return currentData_; }
    AnsiText GetClient() const { return currentClient_; }

private:
    // Registers the connection and raises ClientEntered, or closes it;
    // whether it was taken.
    bool TakeConnection(SocketHandle connection);
    void Raise(TriggerEvent event, const AnsiText& client, ByteBuffer data = {});

    SocketLayer& sockets_;
    EventSink sink_;
    bool socketsReady_;
    TriggerGuard guard_;
    std::optional<SocketHandle> listenSocket_;
    std::int32_t port_;
    ClientRegistry clients_;
    std::uint64_t connectionsAccepted_ = 0;
    std::uint64_t connectionsRefused_ = 0;
    ByteBuffer currentData_;
    AnsiText currentClient_;
};
