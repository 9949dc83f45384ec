// The request head reader against one table of right, cut, malformed and
// oversized heads, each read whole, cut at every length, and fed in pieces
// down to one byte at a time.
#include "status/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the bytes read, the state they must give, and the method and path
// expected, which stay empty for every state but Complete.
struct HeadCase {
    const char* name;
    std::string bytes;
    HeadState state;
    std::string method = {};
    std::string path = {};
};

// count copies of part joined, used to build heads near and past the bound.
std::string Repeated(std::string_view part, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += part;
    return text;
}

const std::vector<HeadCase>& Cases()
{
    // Built once and shared by the three tests below. The bound cases are counted to the byte:
    // "GET / HTTP/1.1\r\n" is 16 bytes and "X: " is 3. So kMaxRequestHeadBytes - 23 filler bytes
    // plus the closing "\r\n\r\n" make a head of exactly kMaxRequestHeadBytes. With - 22, or with
    // one leading "\n", the head is one byte too long.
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
        {"empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/"},
        {"bare line feed first", "\nGET /status HTTP/1.1\n\n", HeadState::Complete, "GET", "/status"},
        {"several empty lines first", "\r\n\n\r\nGET /status HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/status"},
        {"absolute target", "GET http://x/status HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/status"},
        {"absolute target with port and query", "GET http://127.0.0.1:19731/metrics?a=/b HTTP/1.1\r\nHost: y\r\n\r\n",
         HeadState::Complete, "GET", "/metrics"},
        {"absolute target, scheme in capitals", "HEAD HTTPS://x:1/status HTTP/1.1\r\n\r\n", HeadState::Complete, "HEAD",
         "/status"},
        {"absolute target without a path", "GET http://x HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/"},
        {"absolute target with a query only", "GET http://x?/status HTTP/1.1\r\n\r\n", HeadState::Complete, "GET", "/"},
        {"HTTP/1.2 read as 1.1", "GET /status HTTP/1.2\r\n\r\n", HeadState::Complete, "GET", "/status"},
        {"HTTP/1.9 read as 1.1", "GET /status HTTP/1.9\r\nHost: x\r\n\r\n", HeadState::Complete, "GET", "/status"},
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
        {"CR alone first", "\rGET / HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"blank line of a blank first", " \r\nGET / HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"two blanks", "GET  /status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"target not a path", "GET status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"absolute target of another scheme", "GET ftp://x/status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"absolute target without a host", "GET http:///status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"scheme without its slashes", "GET http:/status HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"asterisk target", "OPTIONS * HTTP/1.1\r\n\r\n", HeadState::Malformed},
        {"HTTP/0.9", "GET /status\r\n\r\n", HeadState::Malformed},
        {"HTTP/2 without its minor version", "GET /status HTTP/2\r\n\r\n", HeadState::Malformed},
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
        // A right request line of a version other than 1.x: judged at its end.
        {"HTTP/2.0", "GET /status HTTP/2.0\r\n\r\n", HeadState::VersionNotSupported},
        {"HTTP/3.0 with headers", "GET /status HTTP/3.0\r\nHost: x\r\n\r\n", HeadState::VersionNotSupported},
        {"HTTP/9.9, absolute target", "GET http://x/ HTTP/9.9\n", HeadState::VersionNotSupported},
        {"HTTP/0.9 named", "GET /status HTTP/0.9\r\n\r\n", HeadState::VersionNotSupported},
        // Too large.
        {"8 KiB and one byte", "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes - 22) + "\r\n\r\n",
         HeadState::TooLarge},
        {"an endless header", "GET / HTTP/1.1\r\nX: " + Repeated("a", 20000), HeadState::TooLarge},
        {"endless headers", "GET / HTTP/1.1\r\n" + Repeated("X: y\r\n", 5000), HeadState::TooLarge},
        {"an endless target", "GET /" + Repeated("a", 20000), HeadState::TooLarge},
        // Empty lines before the request line count towards the bound.
        {"endless empty lines", Repeated("\r\n", 5000), HeadState::TooLarge},
        {"8 KiB with an empty line first",
         Repeated("\n", 1) + "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes - 23) + "\r\n\r\n",
         HeadState::TooLarge},
    };
    return cases;
}

// Reads the whole of each case at once. A Complete head's length must stop right after its blank
// line, whether the last line ended in LF or CR LF. It so leaves out any body, such as the "abc"
// after the POST head. Every other state reports length 0.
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
        // The case's full length is left to the test above. Cuts also stop two bytes past the
        // bound, so the last one tried is kMaxRequestHeadBytes + 1 long.
        const std::size_t limit = std::min<std::size_t>(c.bytes.size(), kMaxRequestHeadBytes + 2);
        bool judged = false;
        for (std::size_t length = 0; length < limit; ++length) {
            // Cases longer than the bound are tried at every length near the
            // ends only, which is where the verdict changes.
            if (length > 600 && length + 600 < limit) continue;
            // With limit at most 1200 no length is skipped, so every short case is tried at each
            // cut.
            const RequestHead head = ReadRequestHead(std::string_view(c.bytes).substr(0, length));
            // Once one cut gives a verdict, every longer cut must give the same. Before that, the
            // first state other than Incomplete must already be the case's own. So a Complete or
            // wrong verdict on a cut head fails at once.
            if (judged) {
                ASSERT_EQ(head.state, c.state) << "cut at " << length;
            } else if (head.state != HeadState::Incomplete) {
                ASSERT_EQ(head.state, c.state) << "cut at " << length;
                judged = true;
            }
        }
    }
}

// Compares state, method and path only. The table holds no length, so lengths are checked against
// the whole read where the pieces are fed.
void ExpectSameHead(const RequestHead& head, const HeadCase& c)
{
    EXPECT_EQ(head.state, c.state);
    EXPECT_EQ(head.method, c.method);
    EXPECT_EQ(head.path, c.path);
}

// Given only the bytes that are new each time, the reader comes to the
// verdict it gives the whole: one byte at a time, and in two pieces split at
// every place.
TEST(RequestHead, EveryCaseFedInPiecesReadsAsWhole)
{
    for (const HeadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RequestHead whole = ReadRequestHead(c.bytes);
        // byByte gets the bytes one at a time, and Add returns the reader's head as it stands
        // after them.
        RequestHeadReader byByte;
        for (const char byte : c.bytes) {
            // The state is taken before the byte is added, so a verdict followed by a different
            // one fails right at the byte that changed it.
            const HeadState before = byByte.Head().state;
            const RequestHead& now = byByte.Add(std::string_view(&byte, 1));
            // A verdict once given stands.
            if (before != HeadState::Incomplete) {
                ASSERT_EQ(now.state, before);
            }
        }
        ExpectSameHead(byByte.Head(), c);
        // The length must match the one-shot read, so feeding in pieces puts the head's end at the
        // same byte.
        EXPECT_EQ(byByte.Head().length, whole.length);
        // Each split needs its own reader fed twice, so only cases up to 600 bytes are split; the
        // long bound cases get only the byte-by-byte feed.
        if (c.bytes.size() > 600) continue;
        // split runs from 0 to the full size, so an empty first and an empty second piece are both
        // tried: for "GE" the pieces are ""+"GE", "G"+"E" and "GE"+"".
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            SCOPED_TRACE(split);
            RequestHeadReader reader;
            reader.Add(std::string_view(c.bytes).substr(0, split));
            // Add on the second piece must leave the verdict of the whole, and the reader must
            // then hold the whole read's length.
            ExpectSameHead(reader.Add(std::string_view(c.bytes).substr(split)), c);
            EXPECT_EQ(reader.Head().length, whole.length);
        }
    }
}

// The filler alone is kMaxRequestHeadBytes bytes, so with the 19 bytes before it and the 4 after
// it, the head ends 23 bytes past the bound.
TEST(RequestHead, BytesBeyondTheBoundAreNeverLookedAt)
{
    // A whole head that ends past 8 KiB is refused even though its end has
    // arrived with it.
    const std::string head = "GET / HTTP/1.1\r\nX: " + Repeated("a", kMaxRequestHeadBytes) + "\r\n\r\n";
    EXPECT_EQ(ReadRequestHead(head).state, HeadState::TooLarge);
}

}  // namespace
