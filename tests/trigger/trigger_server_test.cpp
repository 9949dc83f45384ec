// The listener's steps and events, driven through a scripted socket layer.
#include "trigger/trigger_server.h"
#include "tests/support/case_name.h"
#include "tests/trigger/scripted_sockets.h"
#include "trigger/client_address_text.h"
#include "trigger/listener_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One handler call as the harness saw it: the event index, the client text, and the data copied
// byte for byte into a string. The defaulted == lets EXPECT_EQ compare whole event vectors in
// order.
struct SeenEvent {
    int index;
    AnsiText client;
    std::string data;
    bool operator==(const SeenEvent&) const = default;
};

// gtest uses this to print SeenEvent values when an expectation fails.
std::ostream& operator<<(std::ostream& out, const SeenEvent& event)
{
    // Long data by their size and start only.
    out << "{" << event.index << ", " << event.client << ", ";
    // The threshold is 32 bytes: "hel\0lo" (6 bytes) prints whole, zero byte included, while a
    // 204800-byte event prints as its size and its first 32 bytes, so the large read cases do not
    // flood the output.
    if (event.data.size() <= 32) return out << "\"" << event.data << "\"}";
    return out << event.data.size() << " bytes \"" << event.data.substr(0, 32) << "...\"}";
}

// A listening server over scripted sockets that records what its handlers
// would have seen.
struct Harness {
    // The socket layer the server runs on. Tests queue arrivals on it and read back what the
    // server did through it: closed handles, receive sizes and opened ports.
    ScriptedSockets sockets;
    // Every handler call, in the order the server raised them.
    std::vector<SeenEvent> events;
    // Clients().Count() as seen inside each handler call, so index i matches events[i].
    std::vector<std::size_t> registeredDuringEvent;
    // A unique_ptr, so a test can reset it to run the server's teardown while the sockets and
    // events stay readable. Declared after them, it is also destroyed before them.
    std::unique_ptr<TriggerServer> server;

    // Empty settings give the default port, 19730, as ListensOnThePortOfItsSettings shows. Passing
    // socketsReady as false stands for a socket library that could not start.
    explicit Harness(const ByteBuffer& settings = {}, bool socketsReady = true)
    {
        // The handler writes into this Harness's own vectors through the captured this.
        server = std::make_unique<TriggerServer>(
            sockets, socketsReady,
            [this](TriggerServer& raising, int index) {
                // GetData returns its own ByteBuffer, and the range constructor keeps embedded
                // zero bytes.
                const ByteBuffer data = raising.GetData();
                events.push_back({index, raising.GetClient(), std::string(data.begin(), data.end())});
                // Taken during the event, so it shows whether the client was already registered
                // when its handler ran.
                registeredDuringEvent.push_back(raising.Clients().Count());
            },
            settings);
        // Every harness starts listening, so each test begins at its first step. The result is not
        // checked here; tests that care read Listening() or the opened ports.
        server->StartListening();
    }
};

// Accept calls AcceptStep and ignores the handle; Read and Close call ReadStep and CloseStep on
// the handle.
enum class Step { Accept, Read, Close };

// One scripted run: the connections queued before any step, the steps in order, then the expected
// events, the handles closed in order, and the number still registered.
struct StepCase {
    const char* name;
    // Each AcceptStep takes the next queued arrival. The handle paired with Step::Accept is
    // unused, so the table writes 0.
    std::vector<std::pair<SocketHandle, ScriptedConnection>> arrivals;
    std::vector<std::pair<Step, SocketHandle>> steps;
    std::vector<SeenEvent> events;
    std::vector<SocketHandle> closed;
    std::size_t registeredAfter;
};

// With reportsWork false the request for read reports fails; with peerWorks false the connection
// has no peer address to name it by. The table expects either failure to close the handle without
// registering it or raising anything.
ScriptedConnection Failing(bool reportsWork, bool peerWorks)
{
    ScriptedConnection connection;
    connection.reportsWork = reportsWork;
    // Dropping the peer is what makes the peer name lookup fail.
    if (!peerWorks) connection.peer.reset();
    return connection;
}

// One byte ("x") waits, but counting it fails. FailedByteCountReadsNothing shows the step then
// makes no receive and the byte stays waiting.
ScriptedConnection CountFails()
{
    ScriptedConnection connection = Sending("x");
    connection.countWorks = false;
    return connection;
}

// Bytes are counted, but the receive that follows gives the result instead:
// the peer closed (0) or reset the connection (below 0) in between.
ScriptedConnection CountedButReceiveGives(std::ptrdiff_t result)
{
    // "abc" makes the count come out non-zero, so the step goes on to receive; receiveGives then
    // replaces what that receive returns.
    ScriptedConnection connection = Sending("abc");
    connection.receiveGives = result;
    return connection;
}

// The client text the table expects for any connection whose peer address is not given.
const AnsiText kClient = "127.0.0.1:50000";

// Entered and left events carry empty data. Handle 0 as an arrival makes the accept fail. Cases to
// note: two arrivals with one accept register only the first; a read on an unregistered handle (9)
// raises nothing, and its close closes it without a ClientLeft; a readable report with nothing
// waiting raises nothing and keeps the client registered.
const StepCase kStepCases[] = {
    {"accept then data: entered before arrived",
     {{7, Sending("ab")}},
     {{Step::Accept, 0}, {Step::Read, 7}},
     {{ClientEntered, kClient, ""}, {DataArrived, kClient, "ab"}},
     {},
     1},
    {"connect and close: entered, left, no data",
     {{7, {}}},
     {{Step::Accept, 0}, {Step::Close, 7}},
     {{ClientEntered, kClient, ""}, {ClientLeft, kClient, ""}},
     {7},
     0},
    {"data then close: every byte, then left",
     {{7, Sending(std::string("hel\0lo", 6))}},
     {{Step::Accept, 0}, {Step::Read, 7}, {Step::Close, 7}},
     {{ClientEntered, kClient, ""}, {DataArrived, kClient, std::string("hel\0lo", 6)}, {ClientLeft, kClient, ""}},
     {7},
     0},
    {"readable report with no bytes raises nothing",
     {{7, {}}},
     {{Step::Accept, 0}, {Step::Read, 7}},
     {{ClientEntered, kClient, ""}},
     {},
     1},
    {"failed byte count raises nothing",
     {{7, CountFails()}},
     {{Step::Accept, 0}, {Step::Read, 7}},
     {{ClientEntered, kClient, ""}},
     {},
     1},
    {"bytes counted, receive gives 0: no event, the close still reported",
     {{7, CountedButReceiveGives(0)}},
     {{Step::Accept, 0}, {Step::Read, 7}, {Step::Close, 7}},
     {{ClientEntered, kClient, ""}, {ClientLeft, kClient, ""}},
     {7},
     0},
    {"bytes counted, receive fails: no event, the close still reported",
     {{7, CountedButReceiveGives(-1)}},
     {{Step::Accept, 0}, {Step::Read, 7}, {Step::Close, 7}},
     {{ClientEntered, kClient, ""}, {ClientLeft, kClient, ""}},
     {7},
     0},
    {"failed peer name closes without entry or event",
     {{7, Failing(true, false)}},
     {{Step::Accept, 0}, {Step::Read, 7}},
     {},
     {7},
     0},
    {"failed report request closes without entry or event",
     {{7, Failing(false, true)}},
     {{Step::Accept, 0}},
     {},
     {7},
     0},
    {"failed accept is ignored", {{0, {}}}, {{Step::Accept, 0}}, {}, {}, 0},
    {"each accept takes one connection",
     {{7, {}}, {8, Sending("", {"10.0.0.2", 256})}},
     {{Step::Accept, 0}},
     {{ClientEntered, kClient, ""}},
     {},
     1},
    {"unregistered handle: read discards, close closes",
     {{7, {}}, {9, Sending("zz")}},
     {{Step::Accept, 0}, {Step::Read, 9}, {Step::Close, 9}},
     {{ClientEntered, kClient, ""}},
     {9},
     1},
    {"each event names its own sender",
     {{7, Sending("a")}, {8, Sending("b", {"127.0.0.1", 256})}},
     {{Step::Accept, 0}, {Step::Accept, 0}, {Step::Read, 8}, {Step::Read, 7}, {Step::Close, 7}},
     {{ClientEntered, kClient, ""},
      {ClientEntered, "127.0.0.1:256", ""},
      {DataArrived, "127.0.0.1:256", "b"},
      {DataArrived, kClient, "a"},
      {ClientLeft, kClient, ""}},
     {7},
     1},
};

// gtest prints a parameter with this, so failures show the case's name rather than its raw bytes.
void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class StepTable : public testing::TestWithParam<StepCase> {};

// Arrivals are queued first so the accepts find them; the steps then run strictly in table order.
TEST_P(StepTable, RaisesAndClosesAsExpected)
{
    const StepCase& c = GetParam();
    Harness h;
    // Queue order matters, because each AcceptStep takes the oldest arrival still waiting.
    for (const auto& [handle, connection] : c.arrivals) h.sockets.Arrive(handle, connection);
    for (const auto& [step, handle] : c.steps) {
        if (step == Step::Accept) h.server->AcceptStep();
        if (step == Step::Read) h.server->ReadStep(handle);
        if (step == Step::Close) h.server->CloseStep(handle);
    }
    EXPECT_EQ(h.events, c.events);
    EXPECT_EQ(h.sockets.closed, c.closed);
    EXPECT_EQ(h.server->Clients().Count(), c.registeredAfter);
}

// Runs the body once for each entry of kStepCases.
INSTANTIATE_TEST_SUITE_P(Listener, StepTable, testing::ValuesIn(kStepCases), CaseName<StepCase>);

// A count of 1 seen inside the ClientEntered handler means the client is appended before its event
// is raised.
TEST(Listener, EnteredClientIsRegisteredBeforeItsHandlerRuns)
{
    Harness h;
    h.sockets.Arrive(7);
    h.server->AcceptStep();
    ASSERT_EQ(h.registeredDuringEvent.size(), 1u);
    EXPECT_EQ(h.registeredDuringEvent[0], 1u);
}

// No receive is made, and the one waiting byte is still there afterwards.
TEST(Listener, FailedByteCountReadsNothing)
{
    Harness h;
    h.sockets.Arrive(7, CountFails());
    h.server->AcceptStep();
    h.server->ReadStep(7);
    EXPECT_TRUE(h.sockets.receiveSizes.empty());
    EXPECT_EQ(h.sockets.connections[7].waiting.size(), 1u);
}

// Removing the middle one of three must not reorder the rest. Handle 9 moves from index 2 to 1,
// and Find gives that new index; a removed handle is no longer found.
TEST(Listener, RemovalKeepsTheOrderOfTheOthers)
{
    Harness h;
    h.sockets.Arrive(7, Sending("", {"127.0.0.1", 1}));
    h.sockets.Arrive(8, Sending("", {"127.0.0.1", 2}));
    h.sockets.Arrive(9, Sending("", {"127.0.0.1", 3}));
    for (int i = 0; i < 3; ++i) h.server->AcceptStep();
    h.server->CloseStep(8);

    const ClientRegistry& clients = h.server->Clients();
    ASSERT_EQ(clients.Count(), 2u);
    EXPECT_EQ(clients.HandleAt(0), 7u);
    EXPECT_EQ(clients.AddressAt(0), "127.0.0.1:1");
    EXPECT_EQ(clients.HandleAt(1), 9u);
    EXPECT_EQ(clients.AddressAt(1), "127.0.0.1:3");
    EXPECT_EQ(clients.Find(9), 1u);
    EXPECT_FALSE(clients.Find(8));
}

// The high handle is 2^40 + 7 = 1099511627783, and its low 32 bits equal handle 7. Cut to 32 bits,
// the two would collide. The read on 7 must reach client :2, and the close of the high handle must
// report :1 and close only that handle.
TEST(Listener, KeepsPointerSizedHandlesApart)
{
    // A shift by 40 needs a 64-bit handle, so narrower builds skip.
    if constexpr (sizeof(SocketHandle) < 8) GTEST_SKIP() << "handles are 32-bit here";
    const SocketHandle high = (SocketHandle{1} << 40) | 7;
    Harness h;
    h.sockets.Arrive(high, Sending("x", {"127.0.0.1", 1}));
    h.sockets.Arrive(7, Sending("y", {"127.0.0.1", 2}));
    h.server->AcceptStep();
    h.server->AcceptStep();
    h.server->ReadStep(7);
    h.server->CloseStep(high);

    ASSERT_EQ(h.events.size(), 4u);
    EXPECT_EQ(h.events[2], (SeenEvent{DataArrived, "127.0.0.1:2", "y"}));
    EXPECT_EQ(h.events[3], (SeenEvent{ClientLeft, "127.0.0.1:1", ""}));
    EXPECT_EQ(h.sockets.closed, std::vector<SocketHandle>{high});
}

// GetData and GetClient are checked before any event and after each step: both must be empty
// outside a handler. The three steps raise entered, data and left.
TEST(Listener, EventTextsAreEmptyOutsideEvents)
{
    Harness h;
    EXPECT_TRUE(h.server->GetData().empty());
    EXPECT_TRUE(h.server->GetClient().empty());
    h.sockets.Arrive(7, Sending("abc"));
    // Steps 0, 1 and 2 are the accept, the read and the close.
    for (auto step : {0, 1, 2}) {
        if (step == 0) h.server->AcceptStep();
        if (step == 1) h.server->ReadStep(7);
        if (step == 2) h.server->CloseStep(7);
        EXPECT_TRUE(h.server->GetData().empty()) << "after step " << step;
        EXPECT_TRUE(h.server->GetClient().empty()) << "after step " << step;
    }
    EXPECT_EQ(h.events.size(), 3u);
}

// The handler changes its first copy, yet a second GetData still gives "abc", so no call hands out
// shared storage. The ClientEntered event has no data and records "".
TEST(Listener, GetDataGivesACopy)
{
    ScriptedSockets sockets;
    std::vector<std::string> seen;
    TriggerServer server(sockets, true, [&](TriggerServer& raising, int) {
        ByteBuffer first = raising.GetData();
        if (!first.empty()) first[0] = 'X';
        const ByteBuffer second = raising.GetData();
        seen.emplace_back(second.begin(), second.end());
    });
    server.StartListening();
    sockets.Arrive(7, Sending("abc"));
    server.AcceptStep();
    server.ReadStep(7);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "abc"}));
}

// Bytes that tell their position in a stream, so that a lost, doubled or
// reordered byte shows.
std::string Numbered(std::size_t size, std::size_t from = 0)
{
    // The byte at stream position p is p*131 mod 251: positions 0, 1 and 2 give 0, 131 and 11.
    // With from, Numbered(a) + Numbered(b, a) equals Numbered(a + b), so separately sent pieces
    // join into one checkable stream.
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>((from + at) * 131 % 251);
    return bytes;
}

// One read step: what was waiting when it began and what came after the
// count was taken; the receive it made, the event it raised and the bytes it
// left for the next step.
struct ReadCase {
    // The test's name for the case.
    const char* name;
    // Bytes waiting when the step begins; their count is what the step takes.
    std::string waiting;
    // Bytes that arrive after the count and before the receive; they must not be read in this
    // step.
    std::string arrivingAfterCount;
    // The size of the step's single receive.
    std::size_t receiveSize;
    // The data of the DataArrived event, or nullopt when none is raised.
    std::optional<std::string> event;
    // The bytes still waiting after the step.
    std::string left;
};

// 200 << 10 is 204800 bytes, read by one receive. When the count is 0 the step still tries a
// receive of 1 byte: with "xyz" arriving it raises "x" and leaves "yz"; with nothing arriving it
// raises nothing.
const ReadCase kReadCases[] = {
    {"200 KiB waiting: one receive, one event with all of it", Numbered(200 << 10), "", 200 << 10, Numbered(200 << 10),
     ""},
    {"bytes after the count wait for the next step", "abc", "defg", 3, "abc", "defg"},
    {"nothing counted: one byte is tried", "", "xyz", 1, "x", "yz"},
    {"nothing at all: one byte is tried, nothing raised", "", "", 1, std::nullopt, ""},
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadStepTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadStepTable, OneReceiveOfTheCountAndOneEventWithEveryByte)
{
    const ReadCase& c = GetParam();
    Harness h;
    // Arrive returns the scripted connection, so the late bytes can be set on it directly.
    h.sockets.Arrive(7, Sending(c.waiting)).arrivingAfterCount = c.arrivingAfterCount;
    h.server->AcceptStep();
    // The step handles a report that was posted (and so held back others).
    h.sockets.connections[7].readReportArmed = false;
    // Cleared so the check at the end counts only the report the step itself left.
    h.sockets.connections[7].queuedReadReports = 0;
    h.server->ReadStep(7);

    // Exactly one receive per step, of the counted size, or of 1 byte when the count was 0.
    EXPECT_EQ(h.sockets.receiveSizes, std::vector<std::size_t>{c.receiveSize});
    std::vector<SeenEvent> expected{{ClientEntered, kClient, ""}};
    if (c.event) expected.push_back({DataArrived, kClient, *c.event});
    EXPECT_EQ(h.events, expected);
    const auto& left = h.sockets.connections[7].waiting;
    EXPECT_EQ(std::string(left.begin(), left.end()), c.left);
    // What was left behind has its one report; nothing else is queued.
    EXPECT_EQ(h.sockets.connections[7].queuedReadReports, c.left.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Listener, ReadStepTable, testing::ValuesIn(kReadCases), CaseName<ReadCase>);

// A peer that keeps sending, while each Reconnect runs and between a step's
// count and its receive: every step takes exactly what its own count found,
// no byte is lost or doubled, and never more than one read report waits.
TEST(Listener, AStreamingPeerGivesStepsEachBoundedByItsOwnCount)
{
    // Each DataArrived handler sends 150 KiB (153600 bytes), standing for a peer that streams
    // during a Reconnect.
    constexpr std::size_t kDuringRun = 150 << 10;
    // 7 KiB (7168 bytes) is sent once before the first step, and again between each step's count
    // and its receive.
    constexpr std::size_t kDuringStep = 7 << 10;
    constexpr int kSteps = 12;
    ScriptedSockets sockets;
    // The total sent so far, which is also where the next Numbered piece starts.
    std::size_t streamed = 0;
    std::string read;
    int mostQueued = 0;
    auto send = [&](std::size_t size) {
        sockets.Send(7, Numbered(size, streamed));
        streamed += size;
    };
    TriggerServer server(sockets, true, [&](TriggerServer& raising, int index) {
        // Only data events stand for a Reconnect; the entered event sends nothing.
        if (index != DataArrived) return;
        const ByteBuffer data = raising.GetData();
        read.append(data.begin(), data.end());
        send(kDuringRun);
        mostQueued = std::max(mostQueued, sockets.connections[7].queuedReadReports);
    });
    server.StartListening();
    sockets.Arrive(7);
    server.AcceptStep();
    // These 7168 bytes are all that step 0 will count.
    send(kDuringStep);

    std::vector<std::size_t> eventSizes;
    // Each iteration consumes one queued report, as dispatching the message would. The loop stops
    // early if none is queued.
    for (int step = 0; step < kSteps && sockets.connections[7].queuedReadReports > 0; ++step) {
        --sockets.connections[7].queuedReadReports;
        // These bytes arrive after the count, so this step must leave them for the next one.
        sockets.connections[7].arrivingAfterCount = Numbered(kDuringStep, streamed);
        streamed += kDuringStep;
        const std::size_t before = read.size();
        server.ReadStep(7);
        eventSizes.push_back(read.size() - before);
        mostQueued = std::max(mostQueued, sockets.connections[7].queuedReadReports);
    }

    ASSERT_EQ(eventSizes.size(), static_cast<std::size_t>(kSteps));
    // Step 0 counts 7168. The 7168 bytes that arrived after its count plus the 153600 sent in its
    // handler make step 1 count 160768, and so on for every later step.
    EXPECT_EQ(sockets.receiveSizes, sockets.countsGiven);
    EXPECT_EQ(eventSizes, sockets.countsGiven);
    EXPECT_EQ(sockets.countsGiven[0], kDuringStep);
    for (std::size_t step = 1; step < eventSizes.size(); ++step) {
        EXPECT_EQ(sockets.countsGiven[step], kDuringRun + kDuringStep) << "step " << step;
    }
    // What was read plus what still waits must equal the whole stream: no byte lost, doubled or
    // reordered.
    EXPECT_EQ(read + std::string(sockets.connections[7].waiting.begin(), sockets.connections[7].waiting.end()),
              Numbered(streamed));
    // A report was queued at some point, and never more than one at once.
    EXPECT_EQ(mostQueued, 1);
}

// Two controllers that each sent a byte and ended their sending side at the
// same moment: each connection's end is answered as soon as its own
// Reconnect has ended, not when its end's report comes, which waits behind
// the other's bytes. A peer that sent more meanwhile, or has not ended, is
// not answered; the handle stays registered until its end's report.
TEST(Listener, EachControllersEndIsAnsweredAfterItsOwnReconnect)
{
    // firstEnded says whether peer 7 ended its sending side; the handler sends
    // firstSendsDuringItsReconnect on 7 during 7's own event; the two vectors are the handles
    // whose ends are answered after each read.
    const struct {
        const char* name;
        bool firstEnded;
        std::string firstSendsDuringItsReconnect;
        std::vector<SocketHandle> endedAfterFirst;
        std::vector<SocketHandle> endedAfterSecond;
    } cases[] = {
        {"both ended", true, "", {7}, {7, 8}},
        {"the first sent more during its Reconnect", true, "y", {}, {8}},
        {"the first keeps its sending side open", false, "", {}, {8}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure inside this loop iteration.
        SCOPED_TRACE(c.name);
        ScriptedSockets sockets;
        std::vector<std::vector<SocketHandle>> endedDuringReconnects;
        TriggerServer server(sockets, true, [&](TriggerServer& raising, int index) {
            if (index != DataArrived) return;
            // A snapshot of the ends answered when the handler starts, to show that none is
            // answered while a Reconnect runs.
            endedDuringReconnects.push_back(sockets.endedSending);
            // The handler gets only the client text, so connection 7 is recognised by its port,
            // 50007.
            if (raising.GetClient() == "127.0.0.1:50007") sockets.Send(7, c.firstSendsDuringItsReconnect);
        });
        server.StartListening();
        // Each connection holds one byte, so both reads raise a DataArrived event.
        sockets.Arrive(7, Sending("x", {"127.0.0.1", 50007})).peerEnded = c.firstEnded;
        sockets.Arrive(8, Sending("x", {"127.0.0.1", 50008})).peerEnded = true;
        server.AcceptStep();
        server.AcceptStep();

        // With "y" sent during 7's handler, or 7 not ended, 7 is not answered; 8 is answered after
        // its own read in every case.
        server.ReadStep(7);
        EXPECT_EQ(sockets.endedSending, c.endedAfterFirst);
        server.ReadStep(8);
        EXPECT_EQ(sockets.endedSending, c.endedAfterSecond);
        // Not while a Reconnect ran: the first saw none ended, the second
        // only what the first's end answered.
        EXPECT_EQ(endedDuringReconnects, (std::vector<std::vector<SocketHandle>>{{}, c.endedAfterFirst}));
        // Answering an end closes nothing, so both handles stay registered.
        EXPECT_TRUE(sockets.closed.empty());
        EXPECT_EQ(server.Clients().Count(), 2u);

        // The ends' reports close them, each once.
        server.CloseStep(7);
        // Each end's report closes its handle once, in order, and empties the registry.
        server.CloseStep(8);
        EXPECT_EQ(sockets.closed, (std::vector<SocketHandle>{7, 8}));
        EXPECT_EQ(server.Clients().Count(), 0u);
    }
}

// Connections accepted as 9, 7, 8 are closed in that order at teardown, then the listener, and no
// event is raised.
TEST(Listener, TeardownClosesConnectionsInOrderThenTheListenerWithoutEvents)
{
    Harness h;
    h.sockets.Arrive(9);
    h.sockets.Arrive(7);
    h.sockets.Arrive(8);
    for (int i = 0; i < 3; ++i) h.server->AcceptStep();
    // Drops the three ClientEntered events so that any event left afterwards came from the
    // teardown.
    h.events.clear();
    h.server.reset();
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.sockets.closed, (std::vector<SocketHandle>{9, 7, 8, ScriptedSockets::kListener}));
}

// Without the socket library, no port is opened, an accept does nothing, and teardown closes
// nothing.
TEST(Listener, NotListeningWithoutTheSocketLibrary)
{
    Harness h({}, false);
    EXPECT_FALSE(h.server->Listening());
    EXPECT_TRUE(h.sockets.openedPorts.empty());
    h.sockets.Arrive(7);
    h.server->AcceptStep();
    h.server.reset();
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(h.sockets.closed.empty());
}

// The open of port 19730 is tried once and fails. After that the accept takes nothing, and the
// teardown at the block's end raises no event and closes nothing.
TEST(Listener, FailedListenerAcceptsNothing)
{
    ScriptedSockets sockets;
    sockets.listenerOpens = false;
    int events = 0;
    {
        TriggerServer server(sockets, true, [&](TriggerServer&, int) { ++events; });
        EXPECT_FALSE(server.StartListening());
        sockets.Arrive(7);
        server.AcceptStep();
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(sockets.openedPorts, std::vector<std::int32_t>{19730});
    EXPECT_TRUE(sockets.closed.empty());
}

// The record's second field is a little-endian port: bytes 0x50 0x1F give 0x1F50 = 8016.
TEST(Listener, ListensOnThePortOfItsSettings)
{
    Harness defaults;
    EXPECT_EQ(defaults.sockets.openedPorts, std::vector<std::int32_t>{19730});
    Harness stored(ByteBuffer{1, 0, 0, 0, 0x50, 0x1F, 0, 0});
    EXPECT_EQ(stored.sockets.openedPorts, std::vector<std::int32_t>{8016});
}

struct SettingsCase {
    ByteBuffer record;
    std::int32_t port;
};

// Per these cases, the first 4 bytes must read 0 or 1 (2 or 0xFFFFFFFF keep the default) and the
// next 4 are a signed little-endian port. 0x90 0x1F gives 8080, all 0xFF gives -1, a 4-byte record
// keeps the default, and a trailing extra byte is ignored.
TEST(ListenerSettings, ReadsThePortOrKeepsTheDefault)
{
    const SettingsCase cases[] = {
        {{}, 19730},
        {{1, 0, 0, 0, 0x90, 0x1F, 0, 0}, 8080},
        {{0, 0, 0, 0, 0x90, 0x1F, 0, 0}, 8080},
        {{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{2, 0, 0, 0, 0x90, 0x1F, 0, 0}, 19730},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x1F, 0, 0}, 19730},
        {{1, 0, 0, 0}, 19730},
        {{1, 0, 0, 0, 0x90, 0x1F, 0, 0, 0xAA}, 8080},
    };
    for (const SettingsCase& c : cases) {
        // A failure names the record by its size.
        EXPECT_EQ(ReadListenerSettings(c.record).port, c.port) << "record of " << c.record.size() << " bytes";
    }
}

// Address and decimal port joined by a colon, including all-zero and all-maximum values.
TEST(ClientAddressText, JoinsAddressAndPort)
{
    EXPECT_EQ(ClientAddressText("192.168.1.20", 50000), "192.168.1.20:50000");
    EXPECT_EQ(ClientAddressText("127.0.0.1", 256), "127.0.0.1:256");
    EXPECT_EQ(ClientAddressText("255.255.255.255", 65535), "255.255.255.255:65535");
    EXPECT_EQ(ClientAddressText("0.0.0.0", 0), "0.0.0.0:0");
}

// The same handle may be registered twice, and Find gives the first match. After RemoveAt(0)
// returns "a", the second 5 is found at index 1. TakeAll hands back the remaining handles in order
// and leaves the registry empty.
TEST(ClientRegistry, FirstMatchCounts)
{
    ClientRegistry registry;
    registry.Append(5, "a");
    registry.Append(6, "b");
    registry.Append(5, "c");
    EXPECT_EQ(registry.Find(5), 0u);
    EXPECT_EQ(registry.RemoveAt(0), "a");
    EXPECT_EQ(registry.Find(5), 1u);
    EXPECT_EQ(registry.TakeAll(), (std::vector<SocketHandle>{6, 5}));
    EXPECT_EQ(registry.Count(), 0u);
}

}  // namespace
