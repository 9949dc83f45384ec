// The trigger's guard: whom it takes, what a refused connection leaves
// behind (nothing but its count), and listening on one address, driven
// through the scripted socket layer.
#include "trigger/trigger_guard.h"
#include "tests/support/case_name.h"
#include "tests/trigger/scripted_sockets.h"
#include "trigger/trigger_server.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Parses an allow-list text and records a non-fatal failure naming it when parsing fails, so a
// mistyped case is reported instead of quietly running as a guard without a list.
std::optional<std::vector<Ipv4Range>> Ranges(const char* text)
{
    std::optional<std::vector<Ipv4Range>> ranges = ParseIpv4Ranges(text);
    if (!ranges) ADD_FAILURE() << "not ranges: " << text;
    return ranges;
}

struct AllowCase {
    const char* name;
    const char* allowed;  // null: no --allow
    // An empty string stands for a peer whose address could not be read.
    const char* peer;
    bool taken;
};

const AllowCase kAllowCases[] = {
    {"anyone without a list", nullptr, "203.0.113.9", true},
    {"an unreadable peer without a list", nullptr, "", true},
    {"the one address", "192.168.1.10", "192.168.1.10", true},
    {"its neighbour", "192.168.1.10", "192.168.1.11", false},
    {"inside a range", "10.0.0.0/8", "10.255.1.2", true},
    {"just past a range", "10.0.0.0/8", "11.0.0.0", false},
    {"the second of a list", "192.168.1.10,198.51.100.0/24", "198.51.100.200", true},
    {"outside every one of a list", "192.168.1.10,198.51.100.0/24", "198.51.101.1", false},
    {"everyone by /0", "0.0.0.0/0", "203.0.113.9", true},
    {"loopback is not taken unless listed", "192.168.1.10", "127.0.0.1", false},
    {"an unreadable peer with a list", "192.168.1.10", "", false},
    {"a peer text that is not an address", "192.168.1.10", "192.168.1.10x", false},
};

// Found by googletest through argument-dependent lookup; it prints only the case name, so a
// failing row is named instead of being dumped as raw bytes.
void PrintTo(const AllowCase& c, std::ostream* out)
{
    *out << c.name;
}

class AllowTable : public testing::TestWithParam<AllowCase> {};

TEST_P(AllowTable, TakesOnlyListedPeers)
{
    const AllowCase& c = GetParam();
    TriggerGuard guard;
    // Only a row with a list sets allowed; the default guard stands for no list, which the first
    // two rows expect to take everyone.
    if (c.allowed) guard.allowed = Ranges(c.allowed);
    EXPECT_EQ(ClientAllowed(guard, c.peer), c.taken);
}

// Instantiates the test once per row, with CaseName<AllowCase> giving each instance its name.
INSTANTIATE_TEST_SUITE_P(Guard, AllowTable, testing::ValuesIn(kAllowCases), CaseName<AllowCase>);

// A listener guarded by an allow list, over scripted sockets, counting the
// events its handlers would have seen.
struct GuardedListener {
    ScriptedSockets sockets;
    std::vector<int> events;
    int afterEvents = 0;
    // Declared after sockets and events because members are built in declaration order and the
    // server's constructor gets both.
    TriggerServer server;

    // The handler lambda only records each event index, so tests check which events were raised
    // and in what order; listening starts at once so tests can go straight to AcceptStep.
    explicit GuardedListener(TriggerGuard guard)
        : server(
              sockets, true, [this](TriggerServer&, int index) { events.push_back(index); }, {}, std::move(guard))
    {
        server.StartListening();
    }
};

TEST(Guard, AStrangersConnectionIsClosedAtOnceAndOnlyCounted)
{
    GuardedListener listener(TriggerGuard{{}, Ranges("192.168.1.0/24")});
    listener.sockets.Arrive(7, Sending("x", {"203.0.113.9", 40000}));
    listener.sockets.Arrive(8, Sending("y", {"192.168.1.10", 40001}));
    listener.sockets.Arrive(9, Sending("z", {"10.0.0.1", 40002}));
    // The first step refuses 7 and takes 8, the second refuses 9, and the third finds the queue
    // empty.
    for (int i = 0; i < 3; ++i) listener.server.AcceptStep();
    // Nothing of a stranger was ever received, nor reported.
    EXPECT_TRUE(listener.sockets.receiveSizes.empty());
    // No reports were requested for a refused connection, so its later bytes can never raise an
    // event.
    EXPECT_FALSE(listener.sockets.connections[7].reportsRequested);
    EXPECT_FALSE(listener.sockets.connections[9].reportsRequested);
    listener.server.ReadStep(8);

    EXPECT_EQ(listener.events, (std::vector<int>{ClientEntered, DataArrived}));
    EXPECT_EQ(listener.sockets.closed, (std::vector<SocketHandle>{7, 9}));
    ASSERT_EQ(listener.server.Clients().Count(), 1u);
    EXPECT_EQ(listener.server.Clients().AddressAt(0), "192.168.1.10:40001");
    // Each accepted connection counts once and each refused one once, so the two counters here are
    // 1 and 2.
    EXPECT_EQ(listener.server.ConnectionsAccepted(), 1u);
    EXPECT_EQ(listener.server.ConnectionsRefused(), 2u);
}

// A flood of strangers costs the window one accept report a batch: the
// controller queued behind them is taken in the same step, and a stranger
// after it waits for the next.
TEST(Guard, OneStepClosesStrangersInBulkUpToTheFirstAllowedClient)
{
    GuardedListener listener(TriggerGuard{{}, Ranges("192.168.1.10")});
    constexpr SocketHandle kStrangers = 100;
    for (SocketHandle handle = 1; handle <= kStrangers; ++handle)
        listener.sockets.Arrive(handle, Sending("x", {"203.0.113.9", 40000}));
    listener.sockets.Arrive(500, Sending("y", {"192.168.1.10", 40001}));
    listener.sockets.Arrive(501, Sending("z", {"203.0.113.9", 40002}));

    // One step closes all 100 strangers, takes the allowed client at 500 and stops there, leaving
    // 501 queued for the next step.
    listener.server.AcceptStep();
    EXPECT_EQ(listener.events, std::vector<int>{ClientEntered});
    EXPECT_EQ(listener.sockets.closed.size(), kStrangers);
    EXPECT_EQ(listener.server.ConnectionsRefused(), kStrangers);
    EXPECT_EQ(listener.sockets.acceptQueue, std::deque<SocketHandle>{501});
    ASSERT_EQ(listener.server.Clients().Count(), 1u);
    EXPECT_EQ(listener.server.Clients().AddressAt(0), "192.168.1.10:40001");
}

// An endless flood never holds the window: a step gives it back after a
// bounded batch, and the next report goes on where it stopped.
TEST(Guard, AStepAcceptsABoundedBatch)
{
    GuardedListener listener(TriggerGuard{{}, Ranges("192.168.1.10")});
    // A flood of twice the per-step limit plus five: the first step closes exactly the limit, the
    // second the same again, and the third the last five, which checks both the bound and where
    // each step resumes.
    constexpr int kFlood = TriggerServer::kMostAcceptedInOneStep * 2 + 5;
    for (int handle = 1; handle <= kFlood; ++handle)
        listener.sockets.Arrive(static_cast<SocketHandle>(handle), Sending("x", {"203.0.113.9", 40000}));

    listener.server.AcceptStep();
    EXPECT_EQ(listener.sockets.closed.size(), static_cast<std::size_t>(TriggerServer::kMostAcceptedInOneStep));
    listener.server.AcceptStep();
    listener.server.AcceptStep();
    EXPECT_EQ(listener.sockets.closed.size(), static_cast<std::size_t>(kFlood));
    // No peer is on the list, so no event is raised at all.
    EXPECT_TRUE(listener.events.empty());
}

// Without a list each report takes exactly one connection, as it always did.
TEST(Guard, WithoutAListAStepTakesOneConnection)
{
    GuardedListener listener(TriggerGuard{});
    // Arrive returns the stored connection, so resetting its peer makes PeerName give nothing for
    // handle 7.
    listener.sockets.Arrive(7).peer.reset();
    listener.sockets.Arrive(8, Sending("x", {"203.0.113.9", 40000}));
    listener.server.AcceptStep();
    // Without a list one step takes one connection: 7 is closed for its unreadable peer and 8
    // waits in the queue for the next step.
    EXPECT_EQ(listener.sockets.closed, std::vector<SocketHandle>{7});
    EXPECT_EQ(listener.sockets.acceptQueue.size(), 1u);
    listener.server.AcceptStep();
    EXPECT_EQ(listener.events, std::vector<int>{ClientEntered});
}

// A peer that cannot be read is closed, but neither counter moves, since it was never judged
// against the list.
TEST(Guard, AConnectionWhosePeerCannotBeReadIsClosedButNotCountedAsRefused)
{
    GuardedListener listener(TriggerGuard{{}, Ranges("192.168.1.0/24")});
    listener.sockets.Arrive(7).peer.reset();
    listener.server.AcceptStep();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(listener.sockets.closed, std::vector<SocketHandle>{7});
    EXPECT_EQ(listener.server.ConnectionsRefused(), 0u);
    EXPECT_EQ(listener.server.ConnectionsAccepted(), 0u);
}

TEST(Guard, WithoutAListNobodyIsRefused)
{
    GuardedListener listener(TriggerGuard{});
    listener.sockets.Arrive(7, Sending("x", {"203.0.113.9", 40000}));
    listener.server.AcceptStep();
    listener.server.ReadStep(7);
    EXPECT_EQ(listener.events, (std::vector<int>{ClientEntered, DataArrived}));
    EXPECT_EQ(listener.server.ConnectionsRefused(), 0u);
}

// With no listen address OpenListener gets no address, and a failed open is final: no retry is
// scheduled.
TEST(Guard, ListensOnEveryAddressWithoutAListenAddressAndNeverRetries)
{
    ScriptedSockets sockets;
    sockets.listenerOpens = false;
    // Constructed without a guard, which means no listen address and no list.
    TriggerServer server(sockets, true, {});
    EXPECT_FALSE(server.StartListening());
    EXPECT_TRUE(sockets.openedAddresses.empty());
    EXPECT_FALSE(server.RetriesListening());
}

TEST(Guard, ListensOnItsOneAddressAndRetriesUntilItHolds)
{
    const AddressV4 address = *ParseIpv4("192.168.7.1");
    ScriptedSockets sockets;
    sockets.listenerOpens = false;
    TriggerServer server(sockets, true, {}, {}, TriggerGuard{address, {}});

    // With a listen address every failed open keeps a retry scheduled; the first open that holds
    // ends the retries.
    EXPECT_FALSE(server.StartListening());
    EXPECT_TRUE(server.RetriesListening());
    EXPECT_FALSE(server.StartListening());
    EXPECT_TRUE(server.RetriesListening());

    sockets.listenerOpens = true;
    EXPECT_TRUE(server.StartListening());
    EXPECT_FALSE(server.RetriesListening());
    EXPECT_EQ(server.ListenSocket(), ScriptedSockets::kListener);
    // Once it listens, another start opens nothing more.
    EXPECT_TRUE(server.StartListening());
    // Three calls reached the socket layer, two failed and one held, each on the same address and
    // port 19730; the start after success added none.
    EXPECT_EQ(sockets.openedAddresses, (std::vector<AddressV4>(3, address)));
    EXPECT_EQ(sockets.openedPorts, (std::vector<std::int32_t>(3, 19730)));
}

TEST(Guard, NoRetryWithoutTheSocketLibrary)
{
    ScriptedSockets sockets;
    // The false second argument marks the socket library as unavailable: no listener is opened and
    // no retry is scheduled, even with a listen address.
    TriggerServer server(sockets, false, {}, {}, TriggerGuard{*ParseIpv4("192.168.7.1"), {}});
    EXPECT_FALSE(server.StartListening());
    EXPECT_FALSE(server.RetriesListening());
    EXPECT_TRUE(sockets.openedPorts.empty());
}

}  // namespace
