// The pool entry's state through the runs a server meets: the line up and
// its proxy late, a hang-up, the line found down, Redis away and back,
// Redis emptied, and the fleet's memory.
#include "pool/pool_keeper.h"

#include <gtest/gtest.h>

namespace {

constexpr AddressV4 kFirst = 0x0A000102;   // 10.0.1.2
constexpr AddressV4 kSecond = 0x0A000103;  // 10.0.1.3

// Builds the entry every keeper test uses: hash key "adsl", field "server-1", proxy port 3128, no
// proxy login, and the fleet's-memory flag. With that flag set, each publish gains a
// RememberAddress step.
PoolEntry Entry(bool fleetMemory = false)
{
    return {"adsl", "server-1", 3128, "", fleetMemory};
}

// Carries out every step due at now as the worker would, with the proxy and
// Redis as given; the steps taken, in order.
std::vector<PoolStepKind> RunDue(PoolKeeper& keeper, PoolMilliseconds now, bool proxyAnswers, bool redisAnswers,
                                 std::optional<std::string> held = std::nullopt)
{
    std::vector<PoolStepKind> taken;
    // The guard caps one call at ten steps, so a keeper that never returns Wait fails the test
    // instead of hanging it.
    for (int guard = 0; guard < 10; ++guard) {
        const PoolStep step = keeper.Next(now);
        if (step.kind == PoolStepKind::Wait) break;
        taken.push_back(step.kind);
        if (step.kind == PoolStepKind::CheckProxy) {
            keeper.ProxyChecked(now, step.address, proxyAnswers);
        } else if (!redisAnswers) {
            keeper.RedisFailed(now, "no answer within 2 s");
        } else if (step.kind == PoolStepKind::ReadEntry) {
            // held is what Redis keeps in the field; std::nullopt stands for a field that is
            // absent.
            keeper.EntryRead(now, held);
        } else {
            keeper.Written(now, step);
        }
    }
    return taken;
}

using K = PoolStepKind;

TEST(PoolKeeper, PublishedOnlyOnceTheProxyAnswers)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    // With the proxy silent, the check is the only step, and no Add follows.
    EXPECT_EQ(RunDue(keeper, 0, false, true), (std::vector{K::CheckProxy}));
    EXPECT_EQ(keeper.State(), PoolState::WaitingForProxy);
    // Not asked again before 5 s.
    EXPECT_EQ(keeper.Next(4999).kind, K::Wait);
    // The failed check at 0 sets the next one due at 0 + 5000 ms.
    EXPECT_EQ(keeper.Next(4999).at, 5000u);
    // At 5000 the proxy answers, so the Add follows the check within the same round of due steps.
    EXPECT_EQ(RunDue(keeper, 5000, true, true), (std::vector{K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.State(), PoolState::Published);
    EXPECT_EQ(keeper.StateSince(), 5000u);
    EXPECT_EQ(keeper.PublishedValue(), "10.0.1.2:3128");
    EXPECT_EQ(keeper.Adds(), 1u);
}

TEST(PoolKeeper, TheValueCarriesTheProxyLogin)
{
    PoolEntry entry = Entry();
    entry.proxyLogin = "crawler:pw";
    EXPECT_EQ(PoolEntryValue(entry, kFirst), "crawler:pw@10.0.1.2:3128");
    EXPECT_EQ(SeenKey(entry), "adsl:seen");
}

TEST(PoolKeeper, AHangUpTakesTheEntryOutUntilTheLineIsUpAgain)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    RunDue(keeper, 0, true, true);
    // HangUpComing only makes a Remove due; the state stays Published until that Remove is
    // written.
    keeper.HangUpComing(100);
    // Still in the pool until the HDEL is done.
    EXPECT_EQ(keeper.State(), PoolState::Published);
    EXPECT_EQ(keeper.Next(100).kind, K::Remove);
    EXPECT_EQ(RunDue(keeper, 100, true, true), (std::vector{K::Remove}));
    EXPECT_EQ(keeper.State(), PoolState::Removed);
    EXPECT_EQ(keeper.PublishedValue(), "");
    // The dial brought the line up on a new address: checked, then written.
    keeper.LineSeen(3000, kSecond);
    // The new address is checked before it is written; the earlier address's check is not reused.
    EXPECT_EQ(RunDue(keeper, 3000, true, true), (std::vector{K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.PublishedValue(), "10.0.1.3:3128");
    EXPECT_EQ(keeper.Removes(), 1u);
}

TEST(PoolKeeper, TheSameAddressAfterAHangUpIsCheckedAgain)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    RunDue(keeper, 0, true, true);
    keeper.HangUpComing(100);
    RunDue(keeper, 100, true, true);
    keeper.LineSeen(200, kFirst);
    // Even the same address gets a fresh check after a hang-up: with the proxy silent, no Add
    // follows.
    EXPECT_EQ(RunDue(keeper, 200, false, true), (std::vector{K::CheckProxy}));
    EXPECT_EQ(keeper.State(), PoolState::WaitingForProxy);
}

TEST(PoolKeeper, TheLineFoundDownTakesTheEntryOut)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    RunDue(keeper, 0, true, true);
    // std::nullopt as the address means the line was seen down.
    keeper.LineSeen(5000, std::nullopt);
    EXPECT_EQ(RunDue(keeper, 5000, true, true), (std::vector{K::Remove}));
    EXPECT_EQ(keeper.State(), PoolState::LineDown);
    // Once out, further looks at a down line write nothing.
    keeper.LineSeen(10000, std::nullopt);
    EXPECT_EQ(keeper.Next(10000).kind, K::Wait);
}

TEST(PoolKeeper, AtStartWithTheLineDownAStaleEntryIsTakenOut)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, std::nullopt);
    EXPECT_EQ(RunDue(keeper, 0, true, true), (std::vector{K::Remove}));
}

TEST(PoolKeeper, ALookAtAPublishedLineReadsThePoolAndWritesAgainWhenTheEntryIsGone)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    RunDue(keeper, 0, true, true);
    keeper.LineSeen(5000, kFirst);
    // The field holds exactly the published value, so only the read is taken and Adds stays at 1.
    EXPECT_EQ(RunDue(keeper, 5000, true, true, "10.0.1.2:3128"), (std::vector{K::ReadEntry}));
    EXPECT_EQ(keeper.Adds(), 1u);
    // Redis restarted empty.
    keeper.LineSeen(10000, kFirst);
    // An absent field makes the keeper check the proxy and write again, so Adds rises to 2.
    EXPECT_EQ(RunDue(keeper, 10000, true, true, std::nullopt), (std::vector{K::ReadEntry, K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.Adds(), 2u);
    // Someone wrote another value in the field.
    keeper.LineSeen(15000, kFirst);
    // A foreign value in the field counts like an absent one: checked and written over.
    EXPECT_EQ(RunDue(keeper, 15000, true, true, "9.9.9.9:1"), (std::vector{K::ReadEntry, K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.State(), PoolState::Published);
}

TEST(PoolKeeper, RedisAwayIsTriedAgainWithWaitsFromOneToSixtySeconds)
{
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    // The proxy check needs no Redis; only the Add fails, leaving the state RedisUnreachable.
    EXPECT_EQ(RunDue(keeper, 0, true, false), (std::vector{K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.State(), PoolState::RedisUnreachable);
    EXPECT_EQ(keeper.LastError(), "no answer within 2 s");
    // At 500 ms the first one-second wait has not yet passed.
    EXPECT_FALSE(keeper.RedisWorthTrying(500));
    PoolMilliseconds now = 0;
    std::vector<PoolMilliseconds> waits;
    // Each round waits for the due time, then fails one more Add. The wait doubles from 1000 up to
    // 32000; the next doubling, 64000, is capped at 60000. With the first failure, that makes 10
    // errors.
    for (int i = 0; i < 9; ++i) {
        const PoolStep step = keeper.Next(now);
        ASSERT_EQ(step.kind, K::Wait);
        waits.push_back(step.at - now);
        now = step.at;
        EXPECT_TRUE(keeper.RedisWorthTrying(now));
        EXPECT_EQ(RunDue(keeper, now, true, false), (std::vector{K::Add}));
    }
    EXPECT_EQ(waits, (std::vector<PoolMilliseconds>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(keeper.Errors(), 10u);
    // Back: written at once, and the next failure waits 1 s again.
    now += 60000;
    EXPECT_EQ(RunDue(keeper, now, true, true), (std::vector{K::Add}));
    EXPECT_EQ(keeper.State(), PoolState::Published);
    keeper.HangUpComing(now);
    RunDue(keeper, now, true, false);
    // One success resets the wait: the failed Remove after the hang-up waits 1000 ms again, not
    // 60000.
    EXPECT_EQ(keeper.Next(now).at, now + 1000);
}

TEST(PoolKeeper, AFailedRemoveIsTriedAgainEvenAfterTheLineIsUp)
{
    // Redis frozen across a Reconnect: the entry is written once it answers.
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    RunDue(keeper, 0, true, true);
    keeper.HangUpComing(100);
    // Only the Remove is attempted, and it fails; the entry may still be in Redis.
    EXPECT_EQ(RunDue(keeper, 100, true, false), (std::vector{K::Remove}));
    EXPECT_EQ(keeper.State(), PoolState::RedisUnreachable);
    keeper.LineSeen(3000, kSecond);
    // Once the line is up on kSecond, the keeper goes on to check and write the new address.
    EXPECT_EQ(RunDue(keeper, 3000, true, true), (std::vector{K::CheckProxy, K::Add}));
    EXPECT_EQ(keeper.PublishedValue(), "10.0.1.3:3128");
}

TEST(PoolKeeper, AWriteWithoutAnswerDuringAHangUpIsRemovedAgain)
{
    // The HSET may have reached Redis before it froze.
    PoolKeeper keeper(Entry(), 0);
    keeper.LineSeen(0, kFirst);
    // The Add fails here, so whether Redis kept it is unknown.
    RunDue(keeper, 0, true, false);
    keeper.HangUpComing(100);
    // At 1000 the one-second wait is over. The hang-up still sends a Remove, though no Add was
    // ever confirmed.
    EXPECT_EQ(RunDue(keeper, 1000, true, true), (std::vector{K::Remove}));
    EXPECT_EQ(keeper.State(), PoolState::Removed);
}

TEST(PoolKeeper, TheFleetsMemoryHoldsEachAddressOnce)
{
    PoolKeeper keeper(Entry(true), 0);
    keeper.LineSeen(0, kFirst);
    // With fleet memory on, each write of the entry is followed by RememberAddress.
    EXPECT_EQ(RunDue(keeper, 0, true, true), (std::vector{K::CheckProxy, K::Add, K::RememberAddress}));
    keeper.LineSeen(5000, kFirst);
    // A look that finds the entry intact writes neither the entry nor the memory.
    EXPECT_EQ(RunDue(keeper, 5000, true, true, "10.0.1.2:3128"), (std::vector{K::ReadEntry}));
    keeper.HangUpComing(6000);
    EXPECT_EQ(RunDue(keeper, 6000, true, true), (std::vector{K::Remove}));
    keeper.LineSeen(9000, kSecond);
    EXPECT_EQ(RunDue(keeper, 9000, true, true), (std::vector{K::CheckProxy, K::Add, K::RememberAddress}));
    // Redis restarted empty: the memory is written again too.
    keeper.LineSeen(14000, kSecond);
    // Redis is read as empty again, so the rewrite of the entry brings RememberAddress along.
    EXPECT_EQ(RunDue(keeper, 14000, true, true),
              (std::vector{K::ReadEntry, K::CheckProxy, K::Add, K::RememberAddress}));
}

TEST(PoolKeeper, StateNames)
{
    EXPECT_EQ(PoolStateName(PoolState::Published), "published");
    EXPECT_EQ(PoolStateName(PoolState::Removed), "removed");
    EXPECT_EQ(PoolStateName(PoolState::WaitingForProxy), "waiting_for_proxy");
    EXPECT_EQ(PoolStateName(PoolState::LineDown), "line_down");
    EXPECT_EQ(PoolStateName(PoolState::RedisUnreachable), "redis_unreachable");
}

}  // namespace

// The status answer shows the value with the proxy login's password hidden,
// whatever characters the password holds.
TEST(PoolKeeper, TheShownValueHidesTheLoginsPassword)
{
    // Each case gives the login, the stored value and what the status shows. A password holding
    // '@' and ':' is still hidden in full, and an empty value stays empty even with a login set.
    const struct {
        const char* login;
        const char* value;
        const char* shown;
    } cases[] = {
        {"", "10.64.0.9:3128", "10.64.0.9:3128"},
        {"crawl:s3cret", "crawl:s3cret@10.64.0.9:3128", "crawl:***@10.64.0.9:3128"},
        {"crawl:p@ss:w@rd", "crawl:p@ss:w@rd@10.64.0.9:3128", "crawl:***@10.64.0.9:3128"},
        {"crawl:s3cret", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Only the login is set; the other entry fields keep their defaults.
        PoolEntry entry;
        entry.proxyLogin = c.login;
        EXPECT_EQ(ShownEntryValue(entry, c.value), c.shown);
    }
}
