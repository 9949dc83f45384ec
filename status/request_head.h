// The head of one HTTP/1.x request as the status answer reads it: the
// request line and the header lines up to the blank line, bounded in size,
// read from bytes as they arrive, each byte looked at once.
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
    // Not an HTTP request head.
    Malformed,
    // A right request line naming HTTP/D.D with a major version other than 1.
    VersionNotSupported,
    // No blank line within kMaxRequestHeadBytes.
    TooLarge,
};

struct RequestHead {
    HeadState state = HeadState::Incomplete;
    // Set when Complete.
    std::string method;
    // The target's path, without a query ("/status" of "/status?x=1", and of
    // "http://host:19731/status?x=1").
    std::string path;
    // Bytes up to and including the blank line, when Complete.
    std::size_t length = 0;
};

// Reads a head from bytes given piece by piece as they arrive. A line ends
// with CR LF or a bare LF; empty lines before the request line are skipped;
// the head ends with an empty line. The request line is METHOD SP TARGET SP
// HTTP/D.D, the target a path ("/status") or an absolute http or https URI;
// a minor version other than 0 or 1 is read as HTTP/1.1 would be. Each
// header line is NAME ":" VALUE with a token for a name. A fault is reported
// as soon as the bytes show it, complete head or not, so garbage is turned
// away at once. Each byte is looked at once: a head that arrives one byte at
// a time costs what it costs whole.
class RequestHeadReader {
public:
    // Takes the bytes that follow those given before and answers the verdict
    // so far. Once it is not Incomplete, further bytes are not read.
    const RequestHead& Add(std::string_view bytes);
    const RequestHead& Head() const { return head_; }

private:
    enum class Part {
        // Before the request line: empty lines are skipped.
        LineStart,
        Method,
        Target,
        Version,
        HeaderStart,
        HeaderName,
        HeaderValue,
    };

    void Take(char c);
    void LineEnded();
    void Judge(HeadState state);

    RequestHead head_;
    Part part_ = Part::LineStart;
    // A CR was read: only an LF may follow it.
    bool crRead_ = false;
    std::size_t read_ = 0;
    // The request line's parts, handed to head_ once it is Complete.
    std::string method_;
    std::string target_;
    std::string path_;
    // The version's characters read so far ("HTTP/1.1" at most).
    std::string version_;
};

// Reads the head at the start of bytes (everything received so far).
RequestHead ReadRequestHead(std::string_view bytes);
