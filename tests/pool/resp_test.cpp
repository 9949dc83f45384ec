// The Redis protocol's bytes: commands as the server reads them, and the
// reply reader against a table of right, cut, malformed and oversized
// replies, then fuzzed: every cut and every one-byte change of replies
// recorded from a real Redis, and random bytes, read whole and in pieces.
#include "pool/resp.h"
#include "tests/pool/recorded_replies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What a reader made of the bytes: the replies read, then the verdict that
// stopped it, and the bytes left over.
struct Reading {
    std::vector<Reply> replies;
    ReplyVerdict last = ReplyVerdict::Incomplete;
    std::size_t pending = 0;

    bool operator==(const Reading&) const = default;
};

// The bytes given in pieces of pieceSize (all at once for 0).
Reading ReadInPieces(std::string_view bytes, std::size_t pieceSize)
{
    ReplyReader reader;
    Reading reading;
    const auto drain = [&] {
        Reply reply;
        ReplyVerdict verdict;
        while ((verdict = reader.Read(reply)) == ReplyVerdict::Complete) reading.replies.push_back(reply);
        reading.last = verdict;
    };
    if (pieceSize == 0) pieceSize = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size() && reading.last == ReplyVerdict::Incomplete; at += pieceSize) {
        reader.Add(bytes.substr(at, pieceSize));
        drain();
    }
    if (bytes.empty()) drain();
    reading.pending = reading.last == ReplyVerdict::Incomplete ? reader.Pending() : 0;
    return reading;
}

std::string Consumed(const Reading& reading)
{
    std::string bytes;
    for (const Reply& reply : reading.replies) bytes += ReplyBytes(reply);
    return bytes;
}

// Whatever the bytes: the same reading whole and one byte at a time, and
// each reply read is exactly the bytes it came from.
void ExpectConsistent(std::string_view bytes)
{
    const Reading whole = ReadInPieces(bytes, 0);
    const Reading bytewise = ReadInPieces(bytes, 1);
    ASSERT_EQ(whole, bytewise);
    const std::string consumed = Consumed(whole);
    ASSERT_EQ(consumed, bytes.substr(0, consumed.size()));
    if (whole.last == ReplyVerdict::Incomplete) {
        ASSERT_EQ(consumed.size() + whole.pending, bytes.size());
    }
}

Reply Text(ReplyType type, std::string text)
{
    return {type, std::move(text)};
}
Reply Integer(std::int64_t value)
{
    return {ReplyType::Integer, {}, value};
}
Reply Array(std::vector<Reply> elements)
{
    return {ReplyType::Array, {}, 0, std::move(elements)};
}

// An integer within depth arrays of one element.
std::string Nested(std::size_t depth)
{
    std::string bytes;
    for (std::size_t i = 0; i < depth; ++i) bytes += "*1\r\n";
    return bytes + ":7\r\n";
}

struct ReplyCase {
    const char* name;
    std::string bytes;
    ReplyVerdict verdict;
    Reply reply = {};
};

const std::vector<ReplyCase>& Cases()
{
    static const std::vector<ReplyCase> cases = {
        {"OK", "+OK\r\n", ReplyVerdict::Complete, Text(ReplyType::SimpleString, "OK")},
        {"error", "-WRONGTYPE Operation against a key\r\n", ReplyVerdict::Complete,
         Text(ReplyType::Error, "WRONGTYPE Operation against a key")},
        {"integer", ":1\r\n", ReplyVerdict::Complete, Integer(1)},
        {"negative integer", ":-2\r\n", ReplyVerdict::Complete, Integer(-2)},
        {"highest integer", ":9223372036854775807\r\n", ReplyVerdict::Complete, Integer(INT64_MAX)},
        {"lowest integer", ":-9223372036854775808\r\n", ReplyVerdict::Complete, Integer(INT64_MIN)},
        {"bulk", "$12\r\n1.2.3.4:3128\r\n", ReplyVerdict::Complete, Text(ReplyType::BulkString, "1.2.3.4:3128")},
        {"bulk holding CR LF and a zero byte", std::string("$5\r\na\r\n\0b\r\n", 11), ReplyVerdict::Complete,
         Text(ReplyType::BulkString, std::string("a\r\n\0b", 5))},
        {"empty bulk", "$0\r\n\r\n", ReplyVerdict::Complete, Text(ReplyType::BulkString, "")},
        {"nil", "$-1\r\n", ReplyVerdict::Complete, {ReplyType::Nil}},
        {"nil array", "*-1\r\n", ReplyVerdict::Complete, {ReplyType::NilArray}},
        {"empty array", "*0\r\n", ReplyVerdict::Complete, Array({})},
        {"array", "*2\r\n$2\r\nn1\r\n:5\r\n", ReplyVerdict::Complete,
         Array({Text(ReplyType::BulkString, "n1"), Integer(5)})},
        {"as deep as allowed", Nested(kMaxReplyDepth), ReplyVerdict::Complete,
         Array({Array({Array({Array({Integer(7)})})})})},
        {"bulk just under the bound",
         "$" + std::to_string(kMaxReplyBytes - 12) + "\r\n" + std::string(kMaxReplyBytes - 12, 'x') + "\r\n",
         ReplyVerdict::Complete, Text(ReplyType::BulkString, std::string(kMaxReplyBytes - 12, 'x'))},
        // Not yet whole.
        {"nothing", "", ReplyVerdict::Incomplete},
        {"CR without LF", "+OK\r", ReplyVerdict::Incomplete},
        {"array short of an element", "*2\r\n:1\r\n", ReplyVerdict::Incomplete},
        {"bulk short of its end", "$3\r\nabc", ReplyVerdict::Incomplete},
        // Wrong.
        {"bare LF", "+OK\n", ReplyVerdict::Malformed},
        {"CR inside a line", "+O\rK\r\n", ReplyVerdict::Malformed},
        {"unknown type", "?1\r\n", ReplyVerdict::Malformed},
        {"RESP 3 map", "%1\r\n+a\r\n+b\r\n", ReplyVerdict::Malformed},
        {"RESP 3 null", "_\r\n", ReplyVerdict::Malformed},
        {"HTTP answer", "HTTP/1.1 400 Bad Request\r\n", ReplyVerdict::Malformed},
        {"leading zero", ":01\r\n", ReplyVerdict::Malformed},
        {"minus zero", ":-0\r\n", ReplyVerdict::Malformed},
        {"plus sign", ":+1\r\n", ReplyVerdict::Malformed},
        {"empty integer", ":\r\n", ReplyVerdict::Malformed},
        {"integer too large", ":9223372036854775808\r\n", ReplyVerdict::Malformed},
        {"integer too small", ":-9223372036854775809\r\n", ReplyVerdict::Malformed},
        {"bulk longer than said", "$3\r\nabcd\r\n", ReplyVerdict::Malformed},
        {"bulk length -2", "$-2\r\n", ReplyVerdict::Malformed},
        {"array count -2", "*-2\r\n", ReplyVerdict::Malformed},
        {"bulk length not a number", "$x\r\n", ReplyVerdict::Malformed},
        {"bad element", "*2\r\n:1\r\n!\r\n", ReplyVerdict::Malformed},
        // Larger than the bounds, seen as soon as said.
        {"bulk said too long", "$" + std::to_string(kMaxReplyBytes) + "\r\n", ReplyVerdict::TooLarge},
        {"bulk said far too long", "$99999999999999999\r\n", ReplyVerdict::TooLarge},
        {"array said too long", "*" + std::to_string(kMaxReplyBytes / 3) + "\r\n", ReplyVerdict::TooLarge},
        {"too deep", Nested(kMaxReplyDepth + 1), ReplyVerdict::TooLarge},
        {"line that never ends", "+" + std::string(kMaxReplyBytes, 'a'), ReplyVerdict::TooLarge},
    };
    return cases;
}

class ReplyTable : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, ReadWholeAndInPiecesAlike)
{
    const ReplyCase& c = GetParam();
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
        const Reading reading = ReadInPieces(c.bytes, piece);
        if (c.verdict == ReplyVerdict::Complete) {
            ASSERT_EQ(reading.replies.size(), 1u) << "pieces of " << piece;
            EXPECT_EQ(reading.replies[0], c.reply);
            EXPECT_EQ(ReplyBytes(reading.replies[0]), c.bytes);
            EXPECT_EQ(reading.last, ReplyVerdict::Incomplete);
            EXPECT_EQ(reading.pending, 0u);
        } else {
            EXPECT_TRUE(reading.replies.empty());
            EXPECT_EQ(reading.last, c.verdict) << "pieces of " << piece;
        }
    }
}

TEST_P(ReplyTable, EveryCutOfAReplyIsIncomplete)
{
    const ReplyCase& c = GetParam();
    if (c.verdict != ReplyVerdict::Complete) return;
    // Of a reply near the bound, the cuts near its ends and every 997th:
    // every cut would read it some 64 thousand times.
    const std::size_t size = c.bytes.size();
    for (std::size_t length = 0; length < size; length += (length < 64 || length + 64 > size) ? 1 : 997) {
        const Reading reading = ReadInPieces(std::string_view(c.bytes).substr(0, length), 0);
        ASSERT_TRUE(reading.replies.empty()) << length;
        ASSERT_EQ(reading.last, ReplyVerdict::Incomplete) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyTable, testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(ReplyReader, RepliesThatFollowEachOtherAreReadInTurn)
{
    // AUTH, SELECT and HSET sent at once, as a new connection does.
    const Reading reading = ReadInPieces("+OK\r\n+OK\r\n:1\r\n$-1", 0);
    ASSERT_EQ(reading.replies.size(), 3u);
    EXPECT_EQ(reading.replies[2], Integer(1));
    EXPECT_EQ(reading.last, ReplyVerdict::Incomplete);
    EXPECT_EQ(reading.pending, 3u);
}

TEST(ReplyReader, AFaultStays)
{
    ReplyReader reader;
    Reply reply;
    reader.Add("+OK\n");
    EXPECT_EQ(reader.Read(reply), ReplyVerdict::Malformed);
    reader.Add("+OK\r\n");
    EXPECT_EQ(reader.Read(reply), ReplyVerdict::Malformed);
}

TEST(ReplyReader, ABoundCountsEachReplyOnItsOwn)
{
    // Many small replies on one connection are not one large one.
    std::string bytes;
    for (std::size_t i = 0; i < kMaxReplyBytes / 4; ++i) bytes += ":1\r\n";
    const Reading reading = ReadInPieces(bytes, 1000);
    EXPECT_EQ(reading.replies.size(), kMaxReplyBytes / 4);
    EXPECT_EQ(reading.last, ReplyVerdict::Incomplete);
}

TEST(RespCommand, IsAnArrayOfBulkStrings)
{
    EXPECT_EQ(RespCommand({"HSET", "adsl", "n1", "1.2.3.4:3128"}),
              "*4\r\n$4\r\nHSET\r\n$4\r\nadsl\r\n$2\r\nn1\r\n$12\r\n1.2.3.4:3128\r\n");
    EXPECT_EQ(RespCommand({"AUTH", std::string_view("a b\r\n\0", 6)}),
              std::string("*2\r\n$4\r\nAUTH\r\n$6\r\na b\r\n\0\r\n", 26));
    EXPECT_EQ(RespCommand({"HGET", "", "x"}), "*3\r\n$4\r\nHGET\r\n$0\r\n\r\n$1\r\nx\r\n");
}

TEST(ReplyFuzz, RecordedRepliesReadRight)
{
    std::string all;
    for (const std::string_view reply : kRecordedReplies) {
        const Reading reading = ReadInPieces(reply, 0);
        ASSERT_EQ(reading.replies.size(), 1u) << reply;
        all += reply;
    }
    // And all of them in a row, as one connection would carry them.
    const Reading reading = ReadInPieces(all, 3);
    EXPECT_EQ(reading.replies.size(), std::size(kRecordedReplies));
    EXPECT_EQ(Consumed(reading), all);
}

TEST(ReplyFuzz, EveryCutOfARecordedReply)
{
    for (const std::string_view reply : kRecordedReplies) {
        for (std::size_t length = 0; length < reply.size(); ++length) {
            const Reading reading = ReadInPieces(reply.substr(0, length), 0);
            ASSERT_TRUE(reading.replies.empty() && reading.last == ReplyVerdict::Incomplete) << reply << " " << length;
            ExpectConsistent(reply.substr(0, length));
        }
    }
}

TEST(ReplyFuzz, EverySingleByteChangeOfARecordedReply)
{
    for (const std::string_view reply : kRecordedReplies) {
        for (std::size_t at = 0; at < reply.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string changed(reply);
                changed[at] = static_cast<char>(value);
                ASSERT_NO_FATAL_FAILURE(ExpectConsistent(changed)) << reply << " at " << at << " to " << value;
            }
        }
    }
}

TEST(ReplyFuzz, RandomBytes)
{
    // Mostly the protocol's own characters, so that the bytes get far.
    static constexpr std::string_view kFavoured = "+-:$*\r\n0123456789-1";
    std::mt19937 random(31);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) {
            c = random() % 4 == 0 ? static_cast<char>(random()) : kFavoured[random() % kFavoured.size()];
        }
        ASSERT_NO_FATAL_FAILURE(ExpectConsistent(bytes)) << testing::PrintToString(bytes);
    }
}

}  // namespace
