// The head of one HTTP/1.x request as the status answer reads it: the
// request line and the header lines up to the blank line, bounded in size,
// read from bytes as they arrive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Larger heads are refused whole; a monitor's request is a few hundred bytes.
inline constexpr std::size_t kMaxRequestHeadBytes = 8 * 1024;

enum class HeadState {
    // No blank line yet, and nothing seen so far is wrong.
    Incomplete,
    Complete,
    // Not an HTTP/1.x request head.
    Malformed,
    // No blank line within kMaxRequestHeadBytes.
    TooLarge,
};

struct RequestHead {
    HeadState state = HeadState::Incomplete;
    // Set when Complete.
    std::string method;
    // The target's path, without a query ("/status" of "/status?x=1").
    std::string path;
    // Bytes up to and including the blank line, when Complete.
    std::size_t length = 0;
};

// Reads the head at the start of bytes (everything received so far). A
// line ends with CR LF or a bare LF; the head ends with an empty line. The
// request line is METHOD SP TARGET SP HTTP/1.DIGIT; each header line is
// NAME ":" VALUE with a token for a name. A fault is reported as soon as the
// bytes show it, complete head or not, so garbage is turned away at once.
RequestHead ReadRequestHead(std::string_view bytes);
