// A socket layer that plays back prepared connections and records every
// call, so the listener's steps can be checked without a network.
#pragma once

#include "trigger/socket_layer.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ScriptedConnection {
    std::optional<PeerAddress> peer = PeerAddress{"127.0.0.1", 50000};
    bool reportsWork = true;
    bool countWorks = true;
    // What the receive gives instead of the waiting bytes: 0 for a peer that
    // closed, below 0 for a failed receive (a reset connection). None: the
    // waiting bytes.
    std::optional<std::ptrdiff_t> receiveGives;
    // Bytes the peer sends after the next count was taken and before the
    // receive that follows it.
    std::string arrivingAfterCount;
    std::deque<std::uint8_t> waiting;
    // The peer has ended its sending side after the waiting bytes.
    bool peerEnded = false;

    // Read reports as Windows Sockets posts them: once reports were asked
    // for, one report when bytes are waiting, and none after it until the
    // next receive, which posts one at once if it left bytes behind.
    bool reportsRequested = false;
    bool readReportArmed = true;
    int queuedReadReports = 0;
};

// A connection from the peer with these bytes already waiting.
inline ScriptedConnection Sending(const std::string& bytes, PeerAddress peer = {"127.0.0.1", 50000})
{
    ScriptedConnection connection;
    connection.peer = std::move(peer);
    connection.waiting.assign(bytes.begin(), bytes.end());
    return connection;
}

class ScriptedSockets : public SocketLayer {
public:
    static constexpr SocketHandle kListener = 1000;

    bool listenerOpens = true;
    // Connections handed out by Accept, in order; a handle without an entry
    // in `connections` stands for a failed accept when it is 0.
    std::deque<SocketHandle> acceptQueue;
    std::map<SocketHandle, ScriptedConnection> connections;

    std::vector<std::int32_t> openedPorts;
    // The addresses of listeners opened on one address, with their ports
    // in openedPorts as well.
    std::vector<AddressV4> openedAddresses;
    std::vector<SocketHandle> closed;
    // Connections whose sending side was ended, in order.
    std::vector<SocketHandle> endedSending;
    std::vector<std::size_t> countsGiven;
    std::vector<std::size_t> receiveSizes;

    // Queues a connection for the next accept.
    ScriptedConnection& Arrive(SocketHandle handle, ScriptedConnection connection = {})
    {
        acceptQueue.push_back(handle);
        return connections[handle] = std::move(connection);
    }
    void Send(SocketHandle handle, const std::string& bytes)
    {
        if (bytes.empty()) return;
        ScriptedConnection& connection = connections[handle];
        connection.waiting.insert(connection.waiting.end(), bytes.begin(), bytes.end());
        PostReadReportIfDue(connection);
    }

    std::optional<SocketHandle> OpenListener(std::optional<AddressV4> address, std::int32_t port) override
    {
        if (address) openedAddresses.push_back(*address);
        openedPorts.push_back(port);
        if (!listenerOpens) return std::nullopt;
        return kListener;
    }
    std::optional<SocketHandle> Accept(SocketHandle listener) override
    {
        if (listener != kListener || acceptQueue.empty()) return std::nullopt;
        const SocketHandle next = acceptQueue.front();
        acceptQueue.pop_front();
        if (next == 0) return std::nullopt;
        return next;
    }
    bool RequestReports(SocketHandle connection) override
    {
        ScriptedConnection& scripted = connections.at(connection);
        if (!scripted.reportsWork) return false;
        scripted.reportsRequested = true;
        PostReadReportIfDue(scripted);
        return true;
    }
    std::optional<PeerAddress> PeerName(SocketHandle connection) override { return connections.at(connection).peer; }
    std::optional<std::size_t> WaitingByteCount(SocketHandle connection) override
    {
        ScriptedConnection& scripted = connections.at(connection);
        if (!scripted.countWorks) return std::nullopt;
        const std::size_t count = scripted.waiting.size();
        countsGiven.push_back(count);
        Send(connection, std::exchange(scripted.arrivingAfterCount, {}));
        return count;
    }
    std::ptrdiff_t Receive(SocketHandle connection, std::uint8_t* into, std::size_t size) override
    {
        receiveSizes.push_back(size);
        ScriptedConnection& scripted = connections.at(connection);
        auto& waiting = scripted.waiting;
        scripted.readReportArmed = true;
        if (scripted.receiveGives) return *scripted.receiveGives;
        if (waiting.empty()) return -1;  // would block
        const std::size_t count = std::min(size, waiting.size());
        std::copy_n(waiting.begin(), count, into);
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
        PostReadReportIfDue(scripted);
        return static_cast<std::ptrdiff_t>(count);
    }
    bool EndSendingAfterPeer(SocketHandle connection) override
    {
        const ScriptedConnection& scripted = connections.at(connection);
        if (!scripted.peerEnded || !scripted.waiting.empty()) return false;
        endedSending.push_back(connection);
        return true;
    }
    void CloseConnection(SocketHandle socket) override { closed.push_back(socket); }

private:
    static void PostReadReportIfDue(ScriptedConnection& connection)
    {
        if (!connection.reportsRequested || !connection.readReportArmed || connection.waiting.empty()) return;
        connection.readReportArmed = false;
        ++connection.queuedReadReports;
    }
};
