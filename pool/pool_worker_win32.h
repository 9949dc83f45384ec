// The thread that keeps this server's entry in the pool right: it alone
// talks to Redis and checks the proxy, so the window's thread only tells it
// what the line did and waits, within a bound, for the entry to go before a
// hang-up.
#pragma once

#include "pool/pool_keeper.h"
#include "pool/redis_connection_win32.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// How long the proxy has to accept a connection on the line's address.
inline constexpr std::uint32_t kProxyBoundMilliseconds = 1000;

// The entry as the status answer shows it.
struct PoolView {
    // The URL without its password.
    std::string redis;
    std::string key;
    std::string name;
    PoolState state = PoolState::Removed;
    // The value in the pool while published.
    std::string value;
    std::string lastError;
    // Monotonic milliseconds of the last change of state.
    std::uint64_t stateSince = 0;
    std::uint64_t errors = 0;
    std::uint64_t adds = 0;
    std::uint64_t removes = 0;
    std::optional<AddressV4> proxyAnsweredAt;
    std::uint16_t proxyPort = 0;
};

class PoolWorker {
public:
    // Without a url the pool is the worker's own memory: only the proxy is
    // checked, for /proxy.
    PoolWorker(std::optional<RedisUrl> url, PoolEntry entry);
    // Ends the thread; the entry stays as it is (End takes it out).
    ~PoolWorker();
    PoolWorker(const PoolWorker&) = delete;
    PoolWorker& operator=(const PoolWorker&) = delete;

    // The line as a look or a task found it.
    void LineSeen(std::optional<AddressV4> upAt);
    // Takes the entry out before a hang-up: returns once Redis has answered,
    // or at once when Redis is known to be away, or after the bound. wait
    // spends the time in slices (serving the window); none: it blocks.
    void TakeOut(const std::function<void(std::uint32_t milliseconds)>& wait = {});
    // The program ends cleanly: the entry goes, within the bound.
    void End();

    PoolView View() const;
    // Called on the pool's thread after each step it carried out, so that
    // the window's thread can show the new state; must not block.
    void OnChange(std::function<void()> changed);

private:
    void Run();
    // Carries out one step that the keeper gave, the lock not held.
    void Carry(const PoolStep& step);
    bool Removed() const;

    // Its own: the window's sockets and their Winsock session end before
    // the last HDEL of a clean end.
    WinsockSession winsock_{MAKEWORD(2, 2)};
    const std::optional<RedisUrl> url_;
    const std::string seenKey_;
    RedisConnection connection_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    PoolKeeper keeper_;
    bool stopping_ = false;
    // A step's Redis call is under way.
    bool busy_ = false;
    std::function<void()> changedHook_;
    std::thread thread_;
};
