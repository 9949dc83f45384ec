// The request head reader against one table of right, cut, malformed and
// oversized heads, each also fed byte by byte and cut at every length.
#include "status/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HeadCase {
    const char* name;
    std::string bytes;
    HeadState state;
    std::string method = {};
    std::string path = {};
};

std::string Repeated(std::string_view part, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += part;
    return text;
}

const std::vector<HeadCase>& Cases()
{
    static const std::vector<HeadCase> cases = {
        // Right heads.
        {"curl", "GET /status HTTP/1.1\r\nHost: 127.0.0.1:19731\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n",
         HeadState::Complete, "GET", "/status"},
        {"no headers", "GET /metrics HTTP/1.0\r\n\r\n", HeadState::Complete, "GET", "/metrics"},
        {"bare line feeds", "HEAD /status HTTP/1.1\nHost: x\n\n", HeadState::Complete, "HEAD", "/status"},
        {"query dropped", "GET /metrics?name[]=x HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/metrics"},
        {"other method read", "DELETE /status HTTP/1.1\r\n\r\n", HeadState::Complete, "DELETE", "/status"},
        {"other path read", "GET /../etc/passwd HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/../etc/passwd"},
        {"empty value", "GET / HTTP/1.1\r\nX-Empty:\r\n\r\n", HeadState::Complete, "GET", "/"},
        {"bytes beyond ASCII in a value", "GET / HTTP/1.1\r\nX: \xE5\xAE\xBD\r\n\r\n", HeadState::Complete, "GET", "/"},
        {"body after the head", "POST /status HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", HeadState::Complete, "POST",
         "/status"},
        {"a head of exactly 8 KiB", "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes - 23) + "\r\n\r\n",
         HeadState::Complete, "GET", "/"},
        // Not yet whole.
        {"nothing", "", HeadState::Incomplete},
        {"half a method", "GE", HeadState::Incomplete},
        {"request line without its end", "GET /status HTTP/1.1", HeadState::Incomplete},
        {"CR without its LF", "GET /status HTTP/1.1\r", HeadState::Incomplete},
        {"no blank line", "GET /status HTTP/1.1\r\nHost: x\r\n", HeadState::Incomplete},
        {"a header cut", "GET /status HTTP/1.1\r\nHo", HeadState::Incomplete},
        // Wrong, seen before the head ends.
        {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), HeadState::Malformed},
        {"zero byte in the method", std::string("GE\0T / HTTP/1.1\r\n\r\n", 19), HeadState::Malformed},
        {"blank first", " GET / HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"two blanks", "GET  /status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"target not a path", "GET status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"absolute target", "GET http://x/status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"HTTP/0.9", "GET /status\r\n\r\n", HeadState::Malformed},
        {"HTTP/2", "GET /status HTTP/2.0\r\n\r\n", HeadState::Malformed},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", HeadState::Malformed},
        {"lower-case version", "GET / http/1.1\r\n\r\n", HeadState::Malformed},
        {"version with two digits", "GET / HTTP/1.10\r\n\r\n", HeadState::Malformed},
        {"version cut wrong", "GET / HTTQ", HeadState::Malformed},
        {"a blank after the version", "GET / HTTP/1.1 \r\n\r\n", HeadState::Malformed},
        {"tab in the target", "GET /st\tatus HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"DEL in the target", "GET /st\x7F HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"CR inside the request line", "GET /\r/ HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"CR inside, not ended", "GET /\rx", HeadState::Malformed},
        {"a long word first", Repeated("A", 40), HeadState::Malformed},
        {"header without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", HeadState::Malformed},
        {"header with an empty name", "GET / HTTP/1.1\r\n: x\r\n\r\n", HeadState::Malformed},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", HeadState::Malformed},
        {"folded header", "GET / HTTP/1.1\r\nX: a\r\n  b\r\n\r\n", HeadState::Malformed},
        {"control byte in a value", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", HeadState::Malformed},
        {"CR inside a header", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", HeadState::Malformed},
        {"zero byte in a header", std::string("GET / HTTP/1.1\r\nX: \0\r\n\r\n", 24), HeadState::Malformed},
        // Too large.
        {"8 KiB and one byte", "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes - 22) + "\r\n\r\n",
         HeadState::TooLarge},
        {"an endless header", "GET / HTTP/1.1\r\nX: " + Repeated("a", 20000), HeadState::TooLarge},
        {"endless headers", "GET / HTTP/1.1\r\n" + Repeated("X: y\r\n", 5000), HeadState::TooLarge},
        {"an endless target", "GET /" + Repeated("a", 20000), HeadState::TooLarge},
    };
    return cases;
}

TEST(RequestHead, EveryCaseReadsAsItsState)
{
    for (const HeadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RequestHead head = ReadRequestHead(c.bytes);
        EXPECT_EQ(head.state, c.state);
        EXPECT_EQ(head.method, c.method);
        EXPECT_EQ(head.path, c.path);
        if (c.state == HeadState::Complete) {
            EXPECT_LE(head.length, c.bytes.size());
            EXPECT_TRUE(c.bytes.substr(0, head.length).ends_with("\n\n") ||
                        c.bytes.substr(0, head.length).ends_with("\n\r\n"));
        } else {
            EXPECT_EQ(head.length, 0u);
        }
    }
}

// Every shorter piece of a case is either still incomplete or already
// shows the same verdict; never another one, and never Complete early.
TEST(RequestHead, EveryCutOfEveryCaseIsIncompleteOrAlreadyJudgedTheSame)
{
    for (const HeadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::size_t limit = std::min<std::size_t>(c.bytes.size(), kMaxRequestHeadBytes + 2);
        bool judged = false;
        for (std::size_t length = 0; length < limit; ++length) {
            // Cases longer than the bound are tried at every length near the
            // ends only, which is where the verdict changes.
            if (length > 600 && length + 600 < limit) continue;
            const RequestHead head = ReadRequestHead(std::string_view(c.bytes).substr(0, length));
            if (judged) {
                ASSERT_EQ(head.state, c.state) << "cut at " << length;
            } else if (head.state != HeadState::Incomplete) {
                ASSERT_EQ(head.state, c.state) << "cut at " << length;
                judged = true;
            }
        }
    }
}

TEST(RequestHead, BytesBeyondTheBoundAreNeverLookedAt)
{
    // A whole head that ends past 8 KiB is refused even though its end has
    // arrived with it.
    const std::string head = "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes) + "\r\n\r\n";
    EXPECT_EQ(ReadRequestHead(head).state, HeadState::TooLarge);
}

}  // namespace
