// The pool's Redis as an operator names it: redis://[[USER]:PASSWORD@]HOST
// [:PORT][/DB], and the same without its password for everything that leaves
// the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

inline constexpr std::uint16_t kDefaultRedisPort = 6379;
// SELECT takes a signed 32-bit number; a server has 16 databases unless told
// otherwise.
inline constexpr std::uint32_t kHighestRedisDatabase = 2147483647;

struct RedisUrl {
    // Empty for the default user.
    std::string user;
    // Empty: no AUTH.
    std::string password;
    // A dotted IPv4 address or a host name.
    std::string host;
    std::uint16_t port = kDefaultRedisPort;
    std::uint32_t database = 0;

    bool operator==(const RedisUrl&) const = default;
};

enum class RedisUrlProblem {
    // Not of the form above.
    NotRedisUrl,
    // rediss://: a connection over TLS, which the program does not make.
    TlsNotSupported,
    PortOutOfRange,
    DatabaseOutOfRange,
};

// The user and the password may be written with %XX for any byte (as for
// an '@' or ':' of their own); the rest is taken as it is. The last '@'
// ends the password.
std::variant<RedisUrl, RedisUrlProblem> ParseRedisUrl(std::string_view text);

// redis://[USER@]HOST:PORT/DB: the port and database always written, the
// password never.
std::string ShownRedisUrl(const RedisUrl& url);
