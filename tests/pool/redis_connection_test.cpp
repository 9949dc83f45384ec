// The connection to the pool's Redis: every command the pool sends, against
// the real redis-server that redis_connection_real_test.py started (its
// port, password and ACL user in the environment), and the bounds against
// real sockets that refuse, accept and stay silent, or answer garbage.
#include "owners/win32_owners.h"
#include "pool/pool_worker_win32.h"
#include "pool/redis_connection_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::uint16_t RedisPort()
{
    return static_cast<std::uint16_t>(std::atoi(Environment("DIAL_TEST_REDIS_PORT").c_str()));
}

RedisUrl Url(std::string user, std::string password, std::uint32_t database, std::uint16_t port = RedisPort())
{
    return {std::move(user), std::move(password), "127.0.0.1", port, database};
}

// One call of one command; the reply, or the error as an error reply.
Reply Ask(RedisConnection& connection, std::initializer_list<std::string_view> command)
{
    const std::string bytes[] = {RespCommand(command)};
    std::string error;
    const std::optional<std::vector<Reply>> replies = connection.Call(bytes, error);
    if (!replies) return {ReplyType::Error, "failed: " + error};
    return replies->at(0);
}

Reply Integer(std::int64_t value)
{
    return {ReplyType::Integer, {}, value};
}
Reply Bulk(std::string text)
{
    return {ReplyType::BulkString, std::move(text)};
}
Reply Nil()
{
    return {ReplyType::Nil};
}

// A listening socket on a free loopback port, never accepting: the system
// completes connections into its backlog, and nothing ever answers.
class SilentListener {
public:
    SilentListener()
    {
        socket_.Attach(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(socket_.Get(), 8);
        int size = sizeof(address);
        getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t Port() const { return port_; }
    SOCKET Get() const { return socket_.Get(); }

private:
    UniqueSocket socket_;
    std::uint16_t port_ = 0;
};

class RedisConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock_.Ready());
        ASSERT_NE(RedisPort(), 0) << "run by redis_connection_real_test.py";
    }
    WinsockSession winsock_{MAKEWORD(2, 2)};
};

TEST_F(RedisConnectionTest, EveryCommandOfThePoolInADatabaseOtherThanZero)
{
    RedisConnection connection(Url("", Environment("DIAL_TEST_REDIS_PASSWORD"), 5));
    EXPECT_EQ(Ask(connection, {"HSET", "adsl", "server-1", "10.0.1.2:3128"}), Integer(1));
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(Ask(connection, {"HSET", "adsl", "server-1", "u:p@10.0.1.3:3128"}), Integer(0));
    EXPECT_EQ(Ask(connection, {"HGET", "adsl", "server-1"}), Bulk("u:p@10.0.1.3:3128"));
    EXPECT_EQ(Ask(connection, {"HDEL", "adsl", "server-1"}), Integer(1));
    EXPECT_EQ(Ask(connection, {"HDEL", "adsl", "server-1"}), Integer(0));
    EXPECT_EQ(Ask(connection, {"HGET", "adsl", "server-1"}), Nil());
    // The fleet's memory: added, trimmed of the day-old, asked.
    EXPECT_EQ(Ask(connection, {"ZADD", "adsl:seen", "1000", "10.0.1.9"}), Integer(1));
    EXPECT_EQ(Ask(connection, {"ZADD", "adsl:seen", "90000", "10.0.1.2"}), Integer(1));
    EXPECT_EQ(Ask(connection, {"ZREMRANGEBYSCORE", "adsl:seen", "-inf", "(3600"}), Integer(1));
    EXPECT_EQ(Ask(connection, {"ZSCORE", "adsl:seen", "10.0.1.2"}), Bulk("90000"));
    EXPECT_EQ(Ask(connection, {"ZSCORE", "adsl:seen", "10.0.1.9"}), Nil());
    // Several at once, as one call: one reply each, in turn.
    const std::string commands[] = {RespCommand({"HSET", "adsl", "server-1", "10.0.1.4:3128"}),
                                    RespCommand({"HGET", "adsl", "server-1"})};
    std::string error;
    const auto replies = connection.Call(commands, error);
    ASSERT_TRUE(replies.has_value()) << error;
    EXPECT_EQ(*replies, (std::vector{Integer(1), Bulk("10.0.1.4:3128")}));
    // Left for the script to find in database 5 only.
    EXPECT_EQ(Ask(connection, {"HSET", "adsl", "written-by-the-test", "10.0.1.5:3128"}), Integer(1));
}

TEST_F(RedisConnectionTest, AnAclUserLogsInWithItsName)
{
    RedisConnection connection(Url(Environment("DIAL_TEST_ACL_USER"), Environment("DIAL_TEST_ACL_PASSWORD"), 5));
    EXPECT_EQ(Ask(connection, {"HGET", "adsl", "written-by-the-test"}).type, ReplyType::BulkString);
}

TEST_F(RedisConnectionTest, RedisRefusalsAreShownAsItWordsThem)
{
    // A wrong password: the connection is not kept.
    RedisConnection wrong(Url("", "not-the-password", 0));
    const Reply refused = Ask(wrong, {"HGET", "adsl", "x"});
    EXPECT_EQ(refused.text.rfind("failed: WRONGPASS", 0), 0u) << refused.text;
    EXPECT_EQ(refused.text.find("not-the-password"), std::string::npos);
    EXPECT_FALSE(wrong.IsOpen());
    // No password: each command is refused, the connection stays.
    RedisConnection none(Url("", "", 0));
    EXPECT_EQ(Ask(none, {"HDEL", "adsl", "x"}).text.rfind("NOAUTH", 0), 0u);
    EXPECT_TRUE(none.IsOpen());
    // A database the server does not have.
    RedisConnection outOfRange(Url("", Environment("DIAL_TEST_REDIS_PASSWORD"), 99));
    EXPECT_EQ(Ask(outOfRange, {"HGET", "adsl", "x"}).text, "failed: ERR DB index is out of range");
    // A key of another type.
    RedisConnection right(Url("", Environment("DIAL_TEST_REDIS_PASSWORD"), 5));
    EXPECT_EQ(Ask(right, {"SET", "not-a-hash", "x"}).text, "OK");
    EXPECT_EQ(Ask(right, {"HSET", "not-a-hash", "server-1", "x"}).text.rfind("WRONGTYPE", 0), 0u);
}

TEST_F(RedisConnectionTest, ARedisThatAcceptsAndNeverAnswersCostsTheBound)
{
    SilentListener silent;
    RedisConnection connection(Url("", "", 0, silent.Port()));
    const std::uint64_t start = GetTickCount64();
    const Reply reply = Ask(connection, {"HDEL", "adsl", "server-1"});
    const std::uint64_t took = GetTickCount64() - start;
    EXPECT_EQ(reply.text, "failed: no answer within 2 s");
    EXPECT_GE(took, kRedisBoundMilliseconds - 50);
    // The bound, and not much more: a Reconnect waits this long at most.
    EXPECT_LT(took, kRedisBoundMilliseconds + 1000);
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(RedisConnectionTest, ARefusedConnectionFailsAtOnce)
{
    std::uint16_t port;
    {
        SilentListener closed;
        port = closed.Port();
    }
    RedisConnection connection(Url("", "", 0, port));
    const Reply reply = Ask(connection, {"HDEL", "adsl", "server-1"});
    EXPECT_EQ(reply.text, "failed: connection refused (127.0.0.1:" + std::to_string(port) + ")");
    EXPECT_FALSE(AcceptsConnection(INADDR_LOOPBACK, port, 1000));
    SilentListener listening;
    EXPECT_TRUE(AcceptsConnection(INADDR_LOOPBACK, listening.Port(), 1000));
}

TEST_F(RedisConnectionTest, AReplyThatIsNoRedisReplyClosesTheConnection)
{
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 400 Bad Request\r\n\r\n", "failed: malformed reply"},
        {std::string("$").append(std::to_string(kMaxReplyBytes)).append("\r\n"), "failed: reply larger than 64 KiB"},
    };
    for (const auto& [answer, expected] : cases) {
        SilentListener peer;
        std::thread server([&peer, &answer] {
            UniqueSocket accepted(accept(peer.Get(), nullptr, nullptr));
            char request[256];
            recv(accepted.Get(), request, sizeof(request), 0);
            send(accepted.Get(), answer.data(), static_cast<int>(answer.size()), 0);
            // Held open: the reader, not a closed connection, must end it.
            Sleep(3000);
        });
        RedisConnection connection(Url("", "", 0, peer.Port()));
        const std::uint64_t start = GetTickCount64();
        const Reply reply = Ask(connection, {"HGET", "adsl", "server-1"});
        EXPECT_LT(GetTickCount64() - start, 1500u);
        EXPECT_EQ(reply.text, expected);
        EXPECT_FALSE(connection.IsOpen());
        server.join();
    }
}

// The pool's thread against the real Redis, with a real listening socket on
// loopback standing for the proxy on the line's address.
class PoolWorkerTest : public RedisConnectionTest {
protected:
    PoolEntry Entry() { return {"adsl", "worker-test", proxy_.Port(), "", true}; }
    RedisUrl Database() { return Url("", Environment("DIAL_TEST_REDIS_PASSWORD"), 5); }

    // What the pool holds for the server, read as a crawler would.
    Reply Held()
    {
        RedisConnection reader(Database());
        return Ask(reader, {"HGET", "adsl", "worker-test"});
    }

    // Waits for the condition, within a bound.
    template <typename Condition>
    bool WaitFor(Condition condition, std::uint64_t boundMilliseconds = 5000)
    {
        const std::uint64_t end = GetTickCount64() + boundMilliseconds;
        while (!condition()) {
            if (GetTickCount64() > end) return false;
            Sleep(20);
        }
        return true;
    }

    SilentListener proxy_;
};

TEST_F(PoolWorkerTest, PublishedOnceTheProxyAnswersAndGoneBeforeTheHangUp)
{
    const std::string value = "127.0.0.1:" + std::to_string(proxy_.Port());
    PoolWorker worker(Database(), Entry());
    worker.LineSeen(INADDR_LOOPBACK);
    ASSERT_TRUE(WaitFor([&] { return Held() == Bulk(value); })) << Held().text;
    EXPECT_TRUE(WaitFor([&] { return worker.View().state == PoolState::Published; }));
    EXPECT_EQ(worker.View().value, value);
    EXPECT_EQ(worker.View().redis, "redis://127.0.0.1:" + std::to_string(RedisPort()) + "/5");
    // The fleet's memory holds the address.
    RedisConnection reader(Database());
    ASSERT_TRUE(WaitFor([&] {
        return Ask(reader, {"ZSCORE", "adsl:seen", "127.0.0.1"}).type == ReplyType::BulkString;
    }));

    // Out by the time TakeOut returns: the hang-up may come.
    worker.TakeOut();
    EXPECT_EQ(Held(), Nil());
    EXPECT_EQ(worker.View().state, PoolState::Removed);
    EXPECT_EQ(worker.View().removes, 1u);
}

TEST_F(PoolWorkerTest, NothingIsWrittenWhileTheProxyDoesNotAnswer)
{
    std::uint16_t closedPort;
    {
        SilentListener closed;
        closedPort = closed.Port();
    }
    PoolEntry entry = Entry();
    entry.proxyPort = closedPort;
    PoolWorker worker(Database(), entry);
    worker.LineSeen(INADDR_LOOPBACK);
    ASSERT_TRUE(WaitFor([&] { return worker.View().state == PoolState::WaitingForProxy; }));
    Sleep(1500);
    EXPECT_EQ(Held(), Nil());
    EXPECT_EQ(worker.View().adds, 0u);
}

TEST_F(PoolWorkerTest, ALookWritesTheEntryBackWhenSomeoneTookItOut)
{
    PoolWorker worker(Database(), Entry());
    worker.LineSeen(INADDR_LOOPBACK);
    ASSERT_TRUE(WaitFor([&] { return worker.View().state == PoolState::Published; }));
    RedisConnection other(Database());
    EXPECT_EQ(Ask(other, {"HDEL", "adsl", "worker-test"}), Integer(1));
    worker.LineSeen(INADDR_LOOPBACK);
    EXPECT_TRUE(WaitFor([&] { return Held().type == ReplyType::BulkString; }));
    EXPECT_EQ(worker.View().adds, 2u);
    worker.End();
    EXPECT_EQ(Held(), Nil());
}

TEST_F(PoolWorkerTest, ARedisThatNeverAnswersHoldsAHangUpUpToTheBoundOnce)
{
    SilentListener silent;
    PoolWorker worker(Url("", "", 0, silent.Port()), Entry());
    worker.LineSeen(INADDR_LOOPBACK);
    ASSERT_TRUE(WaitFor([&] { return worker.View().state == PoolState::RedisUnreachable; }));
    // Known away: the hang-up does not wait.
    std::uint64_t start = GetTickCount64();
    worker.TakeOut();
    EXPECT_LT(GetTickCount64() - start, 200u);
    EXPECT_EQ(worker.View().lastError, "no answer within 2 s");
    EXPECT_GE(worker.View().errors, 1u);
}

}  // namespace
