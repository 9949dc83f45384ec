// One connection to the pool's Redis over Winsock, each call bounded in
// time: a Redis that accepts and never answers costs the bound, no more.
#pragma once

#include "owners/win32_owners.h"
#include "pool/redis_url.h"
#include "pool/resp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How long a connection, or one call on it, may take.
inline constexpr std::uint32_t kRedisBoundMilliseconds = 2000;

class RedisConnection {
public:
    explicit RedisConnection(RedisUrl url) : url_(std::move(url)) {}

    // Sends the commands at once and reads one reply to each, all within
    // the bound, opening the connection first when it is not open (AUTH,
    // with the user when there is one, and SELECT, within the same bound).
    // Nothing when it failed: error says why, and the connection is closed.
    // Error replies are replies: the caller judges them.
    std::optional<std::vector<Reply>> Call(std::span<const std::string> commands, std::string& error,
                                           std::uint32_t boundMilliseconds = kRedisBoundMilliseconds);
    bool IsOpen() const { return static_cast<bool>(socket_); }
    void Close();

private:
    bool Open(std::uint64_t deadline, std::string& error);
    bool Send(std::string_view bytes, std::uint64_t deadline, std::string& error);
    bool Receive(std::size_t replies, std::vector<Reply>& read, std::uint64_t deadline, std::string& error);

    RedisUrl url_;
    // "within 2 s": the bound of the call under way, for its errors.
    std::string within_;
    UniqueSocket socket_;
    ReplyReader reader_;
};

// Whether something accepts a TCP connection at the endpoint within the
// bound (the proxy on the line's address).
bool AcceptsConnection(std::uint32_t address, std::uint16_t port, std::uint32_t boundMilliseconds);
