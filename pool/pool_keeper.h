// What this server's entry in the pool should be, and the next Redis write
// or proxy check that brings the pool there: the entry goes before every
// hang-up and when the line is found down, and comes back only once the line
// has its address and the proxy answers on it. A Redis that fails is tried
// again after a wait that grows from 1 s to 60 s.
#pragma once

#include "ipv4/ipv4_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Milliseconds of a clock that only goes forward.
using PoolMilliseconds = std::uint64_t;

inline constexpr PoolMilliseconds kFirstRetryMilliseconds = 1000;
inline constexpr PoolMilliseconds kLongestRetryMilliseconds = 60000;
// While the proxy does not answer on the line's address, it is tried again
// this often.
inline constexpr PoolMilliseconds kProxyRetryMilliseconds = 5000;
// The fleet's memory keeps an address this long.
inline constexpr std::int64_t kSeenSeconds = 24 * 60 * 60;

enum class PoolState {
    // Out of the pool, for a hang-up, the program's end, or at start.
    Removed,
    Published,
    // The line is up, and its proxy has not answered yet.
    WaitingForProxy,
    // Out of the pool: the line was found down.
    LineDown,
    // The last Redis call failed; it is tried again.
    RedisUnreachable,
};

// published, removed, waiting_for_proxy, line_down, redis_unreachable.
std::string_view PoolStateName(PoolState state);

struct PoolEntry {
    std::string key = "adsl";
    std::string name;
    std::uint16_t proxyPort = 0;
    // USER:PASSWORD, or empty.
    std::string proxyLogin;
    // Keep KEY:seen, the addresses the fleet held in the last day.
    bool fleetMemory = false;
};

// The value of the entry for the line on this address:
// [USER:PASSWORD@]ADDRESS:PORT.
std::string PoolEntryValue(const PoolEntry& entry, AddressV4 address);
// The value as the status answer shows it: the proxy login's password
// replaced by ***, as it is a secret.
std::string ShownEntryValue(const PoolEntry& entry, const std::string& value);
// KEY:seen.
std::string SeenKey(const PoolEntry& entry);

enum class PoolStepKind {
    // Nothing due before `at` (never: UINT64_MAX).
    Wait,
    // A TCP connection to ADDRESS:PORT, which must be accepted within 1 s.
    CheckProxy,
    // HSET KEY NAME value.
    Add,
    // HDEL KEY NAME.
    Remove,
    // HGET KEY NAME: does the pool still hold the entry?
    ReadEntry,
    // ZADD KEY:seen NOW address, and the day-old ones trimmed.
    RememberAddress,
};

struct PoolStep {
    PoolStepKind kind = PoolStepKind::Wait;
    PoolMilliseconds at = 0;
    AddressV4 address = 0;
    // For Add: the value.
    std::string value = {};
};

inline constexpr PoolMilliseconds kNever = UINT64_MAX;

class PoolKeeper {
public:
    PoolKeeper(PoolEntry entry, PoolMilliseconds now);

    // The line as a look or a dial found it: up on an address, or down.
    void LineSeen(PoolMilliseconds now, std::optional<AddressV4> upAt);
    // A hang-up comes: the entry is to go now, and stay out until the line
    // is seen up again.
    void HangUpComing(PoolMilliseconds now);
    // The program ends cleanly: nobody manages the line any more.
    void Ending(PoolMilliseconds now);

    // The step due now, or a Wait until the next one is due.
    PoolStep Next(PoolMilliseconds now) const;
    // Whether a Remove now may reach Redis: false while waiting after a
    // failure, so that a hang-up does not wait for a Redis known to be away.
    bool RedisWorthTrying(PoolMilliseconds now) const;

    // The outcome of a step that Next gave.
    void ProxyChecked(PoolMilliseconds now, AddressV4 address, bool answered);
    void Written(PoolMilliseconds now, const PoolStep& step);
    // For ReadEntry: the value the pool holds (nothing when none).
    void EntryRead(PoolMilliseconds now, const std::optional<std::string>& held);
    // Any Redis step that failed: no answer in time, a refused connection or
    // an error reply, named in error.
    void RedisFailed(PoolMilliseconds now, std::string error);

    PoolState State() const { return state_; }
    PoolMilliseconds StateSince() const { return stateSince_; }
    // The value in the pool while Published, else empty.
    std::string PublishedValue() const;
    // The line's address on which the proxy last answered, while the line
    // is still on it and no hang-up came since.
    std::optional<AddressV4> ProxyAnsweredAt() const { return proxyAnsweredAt_; }
    const std::string& LastError() const { return lastError_; }
    std::uint64_t Errors() const { return errors_; }
    std::uint64_t Adds() const { return adds_; }
    std::uint64_t Removes() const { return removes_; }
    const PoolEntry& Entry() const { return entry_; }

private:
    enum class Held { Unknown, Ours, Absent };

    void Settle(PoolMilliseconds now);
    void RedisAnswered(PoolMilliseconds now);
    bool Wanted() const { return lineUpAt_.has_value(); }

    PoolEntry entry_;
    // The line's address while the entry is wanted.
    std::optional<AddressV4> lineUpAt_;
    // Why it is not: the line was found down (or else a hang-up or the end).
    bool lineFoundDown_ = false;
    Held held_ = Held::Unknown;
    // The value the pool holds when Ours.
    std::string heldValue_;
    // The address whose proxy answered.
    std::optional<AddressV4> proxyAnsweredAt_;
    PoolMilliseconds proxyDueAt_ = 0;
    // A look found the line as published: the pool is read to see that it
    // still holds the entry.
    bool readDue_ = false;
    std::optional<AddressV4> remembered_;

    bool failing_ = false;
    PoolMilliseconds retryAt_ = 0;
    PoolMilliseconds retryWait_ = kFirstRetryMilliseconds;

    PoolState state_ = PoolState::Removed;
    PoolMilliseconds stateSince_;
    std::string lastError_;
    std::uint64_t errors_ = 0;
    std::uint64_t adds_ = 0;
    std::uint64_t removes_ = 0;
};
