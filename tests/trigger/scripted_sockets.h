// A socket layer that plays back prepared connections and records every
// call, so the listener's steps can be checked without a network.
#pragma once

#include "trigger/socket_layer.h"

#include <algorithm>
#include <utility>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct ScriptedConnection {
    std::optional<PeerAddress> peer = PeerAddress{"127.0.0.1", 50000};
    bool reportsWork = true;
    bool countWorks = true;
    // What FIONREAD claims when it differs from what is waiting (data that
    // arrives during the read step).
    std::optional<std::size_t> claimedCount;
    std::deque<std::uint8_t> waiting;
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
    std::vector<SocketHandle> closed;
    std::vector<std::size_t> receiveSizes;

    // Queues a connection for the next accept.
    ScriptedConnection& Arrive(SocketHandle handle, ScriptedConnection connection = {})
    {
        acceptQueue.push_back(handle);
        return connections[handle] = std::move(connection);
    }
    void Send(SocketHandle handle, const std::string& bytes)
    {
        auto& waiting = connections[handle].waiting;
        waiting.insert(waiting.end(), bytes.begin(), bytes.end());
    }

    std::optional<SocketHandle> OpenListener(std::int32_t port) override
    {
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
    bool RequestReports(SocketHandle connection) override { return connections.at(connection).reportsWork; }
    std::optional<PeerAddress> PeerName(SocketHandle connection) override { return connections.at(connection).peer; }
    std::optional<std::size_t> WaitingByteCount(SocketHandle connection) override
    {
        const ScriptedConnection& scripted = connections.at(connection);
        if (!scripted.countWorks) return std::nullopt;
        return scripted.claimedCount.value_or(scripted.waiting.size());
    }
    std::ptrdiff_t Receive(SocketHandle connection, std::uint8_t* into, std::size_t size) override
    {
        receiveSizes.push_back(size);
        auto& waiting = connections.at(connection).waiting;
        if (waiting.empty()) return -1;  // would block
        const std::size_t count = std::min(size, waiting.size());
        std::copy_n(waiting.begin(), count, into);
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<std::ptrdiff_t>(count);
    }
    void CloseConnection(SocketHandle socket) override { closed.push_back(socket); }
};
