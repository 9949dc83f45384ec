// The TCP trigger listener's bookkeeping and steps.
#include "trigger/trigger_server.h"

#include "trigger/client_address_text.h"
#include "trigger/listener_settings.h"

#include <algorithm>
#include <utility>

TriggerServer::TriggerServer(SocketLayer& sockets, bool socketsReady, EventSink sink, const ByteBuffer& settings,
                             TriggerGuard guard)
    : sockets_(sockets),
      sink_(std::move(sink)),
      socketsReady_(socketsReady),
      guard_(std::move(guard)),
      port_(ReadListenerSettings(settings).port)
{
}

TriggerServer::~TriggerServer()
{
    currentClient_.clear();
    currentData_.clear();
    for (SocketHandle connection : clients_.TakeAll()) sockets_.CloseConnection(connection);
    if (listenSocket_) sockets_.CloseConnection(*std::exchange(listenSocket_, std::nullopt));
}

bool TriggerServer::StartListening()
{
    if (!socketsReady_ || Listening()) return Listening();
    listenSocket_ = sockets_.OpenListener(guard_.listenAddress, port_);
    return Listening();
}

void TriggerServer::AcceptStep()
{
    if (!listenSocket_) return;
    // Without an allow list a report takes exactly one connection. With one,
    // strangers are closed in bulk, up to the first connection that is
    // taken: a flood of them then costs the window one report a batch, and
    // an allowed controller queued behind them is reached in the same step.
    const int attempts = guard_.allowed ? kMostAcceptedInOneStep : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::optional<SocketHandle> connection = sockets_.Accept(*listenSocket_);
        if (!connection || TakeConnection(*connection)) return;
    }
}

bool TriggerServer::TakeConnection(SocketHandle connection)
{
    // The peer first: a stranger's connection is closed before reports are
    // asked for, so that it leaves no report behind in the queue, and
    // before anything of it is kept or shown, so that its bytes can never
    // ask for a task.
    const std::optional<PeerAddress> peer = sockets_.PeerName(connection);
    const bool refused = peer && !ClientAllowed(guard_, peer->address);
    if (!peer || refused || !sockets_.RequestReports(connection)) {
        if (refused) ++connectionsRefused_;
        sockets_.CloseConnection(connection);
        return false;
    }
    clients_.Append(connection, ClientAddressText(peer->address, peer->port));
    ++connectionsAccepted_;
    // The registry may grow during the handler; raise from a copy.
    const AnsiText client = clients_.AddressAt(clients_.Count() - 1);
    Raise(ClientEntered, client);
    return true;
}

void TriggerServer::ReadStep(SocketHandle connection)
{
    const std::optional<std::size_t> waiting = sockets_.WaitingByteCount(connection);
    if (!waiting) return;

    // One receive, of exactly what was waiting when the step began (at least
    // one byte, so a report without a count still tries), and no more. That
    // bounds a step against a peer that streams without pause: it never
    // takes more than the connection's receive buffer held at its start, and
    // since the socket layer repeats a read report only after a receive, it
    // leaves at most one report behind for the next step. A loop of receives
    // would chase the stream, and each receive that left bytes behind would
    // queue one more report (each a whole Reconnect) in front of clicks and
    // close requests.
    ByteBuffer received(std::max<std::size_t>(*waiting, 1));
    const std::ptrdiff_t got = sockets_.Receive(connection, received.data(), received.size());
    if (got <= 0) return;
    received.resize(static_cast<std::size_t>(got));

    const std::optional<std::size_t> index = clients_.Find(connection);
    if (!index) return;
    const AnsiText client = clients_.AddressAt(*index);
    Raise(DataArrived, client, std::move(received));
    // A controller that sent its byte and ended its sending side waits for
    // the connection's end as the sign that its Reconnect has ended. The
    // report of its end may wait behind another controller's bytes, and so
    // behind that one's whole Reconnect: it is answered here instead, as
    // soon as its own has ended. The connection stays registered until that
    // report comes, so that no report still queued for its handle can reach
    // another connection that is given the same handle.
    if (clients_.Find(connection)) sockets_.EndSendingAfterPeer(connection);
}

void TriggerServer::CloseStep(SocketHandle connection)
{
    const std::optional<std::size_t> index = clients_.Find(connection);
    if (!index) {
        sockets_.CloseConnection(connection);
        return;
    }
    const AnsiText client = clients_.RemoveAt(*index);
    Raise(ClientLeft, client);
    sockets_.CloseConnection(connection);
}

void TriggerServer::Raise(TriggerEvent event, const AnsiText& client, ByteBuffer data)
{
    currentClient_ = client;
    if (event == DataArrived) currentData_ = std::move(data);
    if (sink_) sink_(*this, event);
    currentData_ = {};
    currentClient_ = {};
}
