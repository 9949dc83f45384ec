// Replies as Debian 12's redis-server (7.0.15) sent them, byte for byte, to
// the commands the pool makes and a few more, recorded on loopback.
#pragma once

#include <string_view>

inline constexpr std::string_view kRecordedReplies[] = {
    "-NOAUTH Authentication required.\r\n",
    "-WRONGPASS invalid username-password pair or user is disabled.\r\n",
    "+OK\r\n",
    "-ERR DB index is out of range\r\n",
    ":1\r\n",
    ":0\r\n",
    "$20\r\nuser:pw@1.2.3.4:3128\r\n",
    "$-1\r\n",
    "*2\r\n$2\r\nn1\r\n$20\r\nuser:pw@1.2.3.4:3128\r\n",
    "-WRONGTYPE Operation against a key holding the wrong kind of value\r\n",
    "$10\r\n1765000000\r\n",
    "*2\r\n$7\r\n1.2.3.4\r\n$10\r\n1765000000\r\n",
    "$6\r\n\xe4\xb8\xad\xe6\x96\x87\r\n",
    "+QUEUED\r\n",
    "*1\r\n:1\r\n",
    "-ERR unknown command 'NOSUCH', with args beginning with: \r\n",
    "+PONG\r\n",
};
