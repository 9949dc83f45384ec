// One status connection's life: the head in pieces, the answer in partial
// sends, the drain after it, the deadline, an oversized or wrong head; and
// the line's reading kept for a second.
#include "status/status_connection.h"
#include "status/line_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Phase = StatusConnection::Phase;

// The accept time in milliseconds, passed both to the constructor and as the now of each receive;
// the deadline test expects DeadlineMs to be this plus kConnectionLifeMs.
constexpr std::uint64_t kAccepted = 1000;

// Counts the status looks a connection makes, so tests can check that a 200 answer looks exactly
// once and a refusal never does; the version it returns lets the answer's body be recognised.
struct Looker {
    int calls = 0;
    // The lambda captures this, so a copied Looker would still count into the one it was copied
    // from; each test builds its Looker in place and keeps it there.
    LookUp lookUp = [this] {
        ++calls;
        StatusLook look;
        look.snapshot.version = "9.9";
        return look;
    };
};

// Sends everything, count bytes at a time; the text sent.
std::string SendAll(StatusConnection& connection, std::size_t count)
{
    // Takes at most count bytes of what is unsent on each turn and reports exactly that many, so
    // 30 unsent bytes with count 7 go out as 7, 7, 7, 7 and 2; the loop ends once the connection
    // stops wanting to send.
    std::string sent;
    while (connection.WantsToSend()) {
        const std::string_view unsent = connection.Unsent();
        sent += unsent.substr(0, count);
        connection.Sent(std::min(count, unsent.size()));
    }
    return sent;
}

TEST(StatusConnection, AHeadInPiecesIsAnsweredOnceWholeAndSentInParts)
{
    // Pieces of 1 and 3 bytes cut the 34-byte request inside its CRLFs, the last 3-byte piece
    // being the lone final byte at offset 33; 1000 hands the whole request over in one receive.
    for (const std::size_t piece : {1u, 3u, 1000u}) {
        SCOPED_TRACE(piece);
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
        StatusConnection connection(kAccepted);
        Looker looker;
        for (std::size_t at = 0; at < request.size(); at += piece) {
            // Until the blank line arrives the connection keeps reading and has started no answer.
            EXPECT_EQ(connection.State(), Phase::Reading);
            EXPECT_TRUE(connection.WantsToRead());
            connection.Received(std::string_view(request).substr(at, piece), looker.lookUp, kAccepted);
        }
        ASSERT_EQ(connection.State(), Phase::Sending);
        EXPECT_FALSE(connection.WantsToRead());
        // One look however many receives the head took.
        EXPECT_EQ(looker.calls, 1);
        // Copied into a string so the expected text stays fixed while the sends below move what
        // Unsent shows.
        const std::string expected(connection.Unsent());
        EXPECT_TRUE(expected.starts_with("HTTP/1.1 200 OK\r\n"));
        // For /metrics the body carries the looked-up version as a label on a build_info line.
        EXPECT_NE(expected.find("dialserver_build_info{version=\"9.9\"} 1\n"), std::string::npos);

        EXPECT_EQ(SendAll(connection, 7), expected);
        EXPECT_EQ(connection.State(), Phase::Draining);
        // The shut signal is handed out once, after the whole answer has gone, so the caller shuts
        // its sending side a single time.
        EXPECT_TRUE(connection.TakeShutSending());
        EXPECT_FALSE(connection.TakeShutSending());
        // Whatever the peer still sends is dropped until it closes.
        connection.Received("more", looker.lookUp, kAccepted);
        EXPECT_EQ(connection.State(), Phase::Draining);
        connection.PeerClosed();
        EXPECT_EQ(connection.State(), Phase::Closed);
        // Neither the drained bytes nor the peer's close made another look.
        EXPECT_EQ(looker.calls, 1);
    }
}

// Each request gets the same answer whether it comes whole or one byte per
// receive: the connection hands the reader only the bytes that are new.
TEST(StatusConnection, EveryRequestGetsTheSameAnswerWholeAndOneByteAtATime)
{
    // Built to be exactly kMaxRequestHeadBytes long: the filler, then as many 'a' as leave room
    // for the closing CRLF CRLF; prefixing one newline makes it one byte over, which is refused
    // with 431.
    const std::string filler = "GET /status HTTP/1.1\r\nX: ";
    const std::string atTheBound = filler + std::string(kMaxRequestHeadBytes - filler.size() - 4, 'a') + "\r\n\r\n";
    struct Case {
        std::string request;
        const char* statusLine;
    };
    // A leading empty line is skipped, an absolute URL to /metrics is served while one to
    // /elsewhere is not found, HTTP/1.2 is served, 2.0 is refused as unsupported and 1.10 as
    // malformed.
    const std::vector<Case> cases = {
        {"GET /status HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"GET http://127.0.0.1:19731/metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"\r\nGET /status HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"GET /status HTTP/1.2\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"GET http://x/elsewhere HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
        {"GET /status HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
        {"GET /status HTTP/1.10\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {atTheBound, "HTTP/1.1 200 OK\r\n"},
        {std::string("\n") + atTheBound, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        for (const std::size_t piece : {c.request.size(), std::size_t{1}}) {
            SCOPED_TRACE(piece);
            StatusConnection connection(kAccepted);
            Looker looker;
            // Feeding stops once the connection leaves Reading, so a refusal decided before the
            // last byte gets no further input.
            for (std::size_t at = 0; at < c.request.size() && connection.State() == Phase::Reading; at += piece) {
                connection.Received(std::string_view(c.request).substr(at, piece), looker.lookUp, kAccepted);
            }
            ASSERT_EQ(connection.State(), Phase::Sending);
            EXPECT_TRUE(std::string(connection.Unsent()).starts_with(c.statusLine));
            // Only a 200 answer looks at the status; every refusal is made without it.
            EXPECT_EQ(looker.calls, std::string_view(c.statusLine).starts_with("HTTP/1.1 200") ? 1 : 0);
        }
    }
}

TEST(StatusConnection, APeerThatShutsItsSideAfterTheHeadStillGetsTheAnswer)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    // A HEAD over HTTP/1.0 still gets an answer whose status line says HTTP/1.1.
    connection.Received("HEAD /status HTTP/1.0\r\n\r\n", looker.lookUp, kAccepted);
    // The peer's close after a complete head does not cancel the answer already due.
    connection.PeerClosed();
    ASSERT_EQ(connection.State(), Phase::Sending);
    EXPECT_TRUE(SendAll(connection, 100).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(StatusConnection, APeerThatLeavesBeforeItsHeadEndsGetsNothing)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    connection.Received("GET /status HTTP/1.1\r\n", looker.lookUp, kAccepted);
    // The close comes before the blank line, so no answer is made and nothing is looked up.
    connection.PeerClosed();
    EXPECT_EQ(connection.State(), Phase::Closed);
    EXPECT_EQ(looker.calls, 0);
}

TEST(StatusConnection, TheDeadlineClosesInEveryPhase)
{
    // Phase 0 leaves the connection Reading with nothing received, 1 leaves it Sending with only
    // 10 bytes reported sent, and 2 leaves it Draining after the whole answer.
    for (const int phase : {0, 1, 2}) {
        SCOPED_TRACE(phase);
        StatusConnection connection(kAccepted);
        Looker looker;
        // The deadline is fixed at accept and does not move with any activity.
        EXPECT_EQ(connection.DeadlineMs(), kAccepted + kConnectionLifeMs);
        if (phase >= 1) connection.Received("GET /status HTTP/1.1\r\n\r\n", looker.lookUp, kAccepted);
        if (phase == 1) connection.Sent(10);
        if (phase == 2) SendAll(connection, 1 << 20);
        const Phase before = connection.State();
        // One millisecond before the deadline nothing changes; at the deadline itself the
        // connection closes from any phase and then wants neither to read nor to send.
        connection.TimePassed(kAccepted + kConnectionLifeMs - 1);
        EXPECT_EQ(connection.State(), before);
        connection.TimePassed(kAccepted + kConnectionLifeMs);
        EXPECT_EQ(connection.State(), Phase::Closed);
        EXPECT_FALSE(connection.WantsToRead());
        EXPECT_FALSE(connection.WantsToSend());
    }
}

TEST(StatusConnection, AnOversizedHeadIsRefusedAtTheBoundWithoutLookingAtTheStatus)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    // The 25-byte start of a head, then 4096-byte chunks with no line end: 4121 bytes held still
    // reads and 8217 is refused, so this holds only while kMaxRequestHeadBytes is at least 4121
    // and below 8217.
    connection.Received("GET /status HTTP/1.1\r\nX: ", looker.lookUp, kAccepted);
    const std::string chunk(4096, 'a');
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(connection.State(), Phase::Reading);
        connection.Received(chunk, looker.lookUp, kAccepted);
    }
    ASSERT_EQ(connection.State(), Phase::Sending);
    // The refusal is made without a status look.
    EXPECT_EQ(looker.calls, 0);
    EXPECT_TRUE(std::string(connection.Unsent()).starts_with("HTTP/1.1 431 "));
    // More arriving meanwhile changes nothing.
    connection.Received(chunk, looker.lookUp, kAccepted);
    EXPECT_TRUE(std::string(connection.Unsent()).starts_with("HTTP/1.1 431 "));
}

TEST(StatusConnection, GarbageIsRefusedAtItsFirstWrongByte)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    // Bytes that cannot begin a request line are refused as soon as they arrive, without waiting
    // for a line end.
    connection.Received("\x16\x03\x01", looker.lookUp, kAccepted);
    ASSERT_EQ(connection.State(), Phase::Sending);
    EXPECT_TRUE(std::string(connection.Unsent()).starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(StatusConnection, APeerThatKeepsSendingAfterItsAnswerIsClosedAfterTheDrainBound)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    connection.Received("GET /x HTTP/1.1\r\n\r\n", looker.lookUp, kAccepted);
    SendAll(connection, 1 << 20);
    const std::string chunk(4096, 'b');
    std::size_t drained = 0;
    // The second condition only keeps the loop finite should the connection never close.
    while (connection.State() == Phase::Draining && drained <= 2 * kMaxDrainedBytes) {
        connection.Received(chunk, looker.lookUp, kAccepted);
        drained += chunk.size();
    }
    // It closes on the chunk that takes the drained total past kMaxDrainedBytes, so at most one
    // chunk beyond the bound is taken in.
    EXPECT_EQ(connection.State(), Phase::Closed);
    EXPECT_GT(drained, kMaxDrainedBytes);
    EXPECT_LE(drained, kMaxDrainedBytes + chunk.size());
}

TEST(StatusConnection, AFailedSendCloses)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    connection.Received("GET /status HTTP/1.1\r\n\r\n", looker.lookUp, kAccepted);
    // A failed send closes mid-answer, and no shut signal follows since the answer never went out
    // whole.
    connection.SendFailed();
    EXPECT_EQ(connection.State(), Phase::Closed);
    EXPECT_FALSE(connection.TakeShutSending());
}

TEST(LineReading, OneReadingServesEveryRequestWithinASecond)
{
    std::vector<std::u16string> read;
    LineReading reading([&](const std::u16string& name) {
        read.push_back(name);
        // Each fresh read returns the count of reads so far as its address, so the address tells
        // which read a Get was served from.
        return LineState{true, true, static_cast<AddressV4>(read.size())};
    });
    EXPECT_EQ(reading.Get(u"a", 5000).address, 1u);
    // Asked every 100 ms until just before the reading's life ends, the first read still serves;
    // at exactly its start plus the life the line is read again.
    for (std::uint64_t now = 5000; now < 5000 + kLineReadingLifeMs; now += 100) {
        EXPECT_EQ(reading.Get(u"a", now).address, 1u);
    }
    EXPECT_EQ(reading.Get(u"a", 5000 + kLineReadingLifeMs).address, 2u);
    // Another adapter is read at once; so is a clock that went back.
    EXPECT_EQ(reading.Get(u"b", 6001).address, 3u);
    // A different name or a now earlier than the reading forces a fresh read, which makes four
    // reads in all, in this order.
    EXPECT_EQ(reading.Get(u"b", 10).address, 4u);
    EXPECT_EQ(reading.Reads(), 4u);
    EXPECT_EQ(read, (std::vector<std::u16string>{u"a", u"a", u"b", u"b"}));
}

// A reading made during a task (the line down between hang-up and dial) is
// not told after the task's end: the task's own last look, published with
// its end, takes its place for its second.
TEST(LineReading, ATasksLookNewerThanTheReadingTakesItsPlace)
{
    const LineState down{false, false, 0};
    const LineState up{true, true, 7};
    std::uint64_t reads = 0;
    LineReading reading([&](const std::u16string&) {
        ++reads;
        return down;
    });
    // The one read so far, at 5000, finds the line down.
    EXPECT_EQ(reading.Get(u"a", 5000), down);
    // The task ends at 5200 with the line up; asked at once after.
    EXPECT_EQ(reading.Get(u"a", 5250, up, 5200), up);
    // The task's look at 5200 is newer than the reading at 5000, so it is told at 5250 and again
    // at 6100 without another read.
    EXPECT_EQ(reading.Get(u"a", 6100, up, 5200), up);
    // An older look than the reading does not replace it.
    EXPECT_EQ(reading.Get(u"a", 6300, up, 5200), down);
    // Two reads in all means the line was read again at 6300 or 6400; that reading is newer than
    // the look at 5200, so down is told again.
    EXPECT_EQ(reading.Get(u"a", 6400, up, 5200), down);
    EXPECT_EQ(reads, 2u);
}

}  // namespace

TEST(StatusConnection, AHeadInManyPiecesIsReadAtPausesAfterItsFirstFew)
{
    StatusConnection connection(kAccepted);
    Looker looker;
    const std::string request = "GET /status HTTP/1.1\r\nHost: x\r\n\r\n";
    std::uint64_t now = kAccepted;
    std::size_t at = 0;
    // The first pieces are each read as they come.
    for (; at + 1 < static_cast<std::size_t>(kPromptReads); ++at) {
        // The first kPromptReads minus one bytes all arrive at the same instant, and each is taken
        // at once.
        connection.Received(request.substr(at, 1), looker.lookUp, now);
        EXPECT_LE(connection.ReadAtMs(), now);
    }
    // Then each read waits a pause, whatever arrived meanwhile.
    for (; at + 1 < request.size(); ++at, ++now) {
        // From here each byte comes a millisecond later and the next read is put off past its
        // arrival, so a byte at now sets ReadAtMs to now plus kSlowHeadPauseMs.
        connection.Received(request.substr(at, 1), looker.lookUp, now);
        EXPECT_EQ(connection.ReadAtMs(), now + kSlowHeadPauseMs);
    }
    // The piece that ends the head is answered on that read.
    connection.Received(request.substr(at), looker.lookUp, now);
    // The last byte completes the head and is answered in that same receive, with a single look.
    EXPECT_EQ(connection.State(), Phase::Sending);
    EXPECT_EQ(looker.calls, 1);
}

TEST(StatusConnection, RoomIsMadeFromIdleConnectionsFirstAndNeverFromAnAnswerOnItsWay)
{
    struct Case {
        const char* name;
        const char* received;
        bool sendAll;
        StatusConnection::Yield yield;
    };
    using Yield = StatusConnection::Yield;
    // A connection with nothing received, or with its answer out and waiting for the close, yields
    // as idle; a part head yields as such; one still sending its answer never yields.
    const Case cases[] = {
        {"nothing sent", "", false, Yield::Idle},
        {"part of a head", "GET /sta", false, Yield::PartHead},
        {"answer still going out", "GET /status HTTP/1.1\r\n\r\n", false, Yield::Never},
        {"answer out, waiting for the close", "GET /status HTTP/1.1\r\n\r\n", true, Yield::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusConnection connection(kAccepted);
        Looker looker;
        connection.Received(c.received, looker.lookUp, kAccepted);
        if (c.sendAll) SendAll(connection, 1 << 20);
        // None yields while it is young.
        EXPECT_EQ(connection.YieldsRoom(kAccepted + kRoomGraceMs - 1), Yield::Never);
        EXPECT_EQ(connection.YieldsRoom(kAccepted + kRoomGraceMs), c.yield);
    }
}
