// The pool entry's wanted state and the steps that reach it.
#include "pool/pool_keeper.h"

#include <algorithm>
#include <utility>

std::string_view PoolStateName(PoolState state)
{
    switch (state) {
    case PoolState::Removed: return "removed";
    case PoolState::Published: return "published";
    case PoolState::WaitingForProxy: return "waiting_for_proxy";
    case PoolState::LineDown: return "line_down";
    case PoolState::RedisUnreachable: return "redis_unreachable";
    }
    // Reached only for a value outside the enumerators, which is then shown as removed.
    return "removed";
}

std::string PoolEntryValue(const PoolEntry& entry, AddressV4 address)
{
    std::string value;
    if (!entry.proxyLogin.empty()) value = entry.proxyLogin + "@";
    return value + Ipv4EndpointText({address, entry.proxyPort});
}

std::string ShownEntryValue(const PoolEntry& entry, const std::string& value)
{
    const std::string& login = entry.proxyLogin;
    // A value that does not start with this login and "@" is shown unchanged.
    if (login.empty() || !value.starts_with(login + "@")) return value;
    return login.substr(0, login.find(':')) + ":***" + value.substr(login.size());
}

std::string SeenKey(const PoolEntry& entry) { return entry.key + ":seen"; }

PoolKeeper::PoolKeeper(PoolEntry entry, PoolMilliseconds now) : entry_(std::move(entry)), stateSince_(now) {}

void PoolKeeper::LineSeen(PoolMilliseconds now, std::optional<AddressV4> upAt)
{
    // Line down: the entry is no longer wanted, any proxy answer is void, and a pending read is
    // dropped because Next now gives a Remove.
    if (!upAt) {
        lineUpAt_.reset();
        lineFoundDown_ = true;
        proxyAnsweredAt_.reset();
        readDue_ = false;
    } else if (lineUpAt_ != upAt) {
        lineUpAt_ = upAt;
        proxyAnsweredAt_.reset();
        proxyDueAt_ = now;
        readDue_ = false;
    } else if (held_ == Held::Ours) {
        // Redis may have restarted empty, or someone took the field out.
        readDue_ = true;
    }
    Settle(now);
}

void PoolKeeper::HangUpComing(PoolMilliseconds now)
{
    lineUpAt_.reset();
    lineFoundDown_ = false;
    proxyAnsweredAt_.reset();
    readDue_ = false;
    Settle(now);
}

void PoolKeeper::Ending(PoolMilliseconds now) { HangUpComing(now); }

bool PoolKeeper::RedisWorthTrying(PoolMilliseconds now) const { return !failing_ || now >= retryAt_; }

PoolStep PoolKeeper::Next(PoolMilliseconds now) const
{
    // A step whose time is still ahead becomes a Wait until that time and loses its value; the
    // address is the line's as now known, 0 when down.
    const auto due = [&](PoolStepKind kind, PoolMilliseconds at, std::string value = {}) {
        PoolStep step{kind, at, lineUpAt_.value_or(0), std::move(value)};
        if (at > now) {
            step.kind = PoolStepKind::Wait;
            step.value.clear();
        }
        return step;
    };
    // While Redis is failing, every Redis step waits for retryAt_; proxy checks do not.
    const PoolMilliseconds redisAt = failing_ ? retryAt_ : now;
    if (!Wanted()) {
        // Only a known-absent entry needs nothing; Unknown and Ours both lead to an HDEL.
        if (held_ == Held::Absent) return {PoolStepKind::Wait, kNever};
        return due(PoolStepKind::Remove, redisAt);
    }
    const std::string value = PoolEntryValue(entry_, *lineUpAt_);
    // Steps come in order: a missing or stale entry is written only after the proxy answered on
    // the present address, then any read check, then remembering the address.
    if (held_ != Held::Ours || heldValue_ != value) {
        if (proxyAnsweredAt_ != lineUpAt_) return due(PoolStepKind::CheckProxy, std::max(proxyDueAt_, now));
        return due(PoolStepKind::Add, redisAt, value);
    }
    if (readDue_) return due(PoolStepKind::ReadEntry, redisAt);
    if (entry_.fleetMemory && remembered_ != lineUpAt_) return due(PoolStepKind::RememberAddress, redisAt);
    return {PoolStepKind::Wait, kNever};
}

void PoolKeeper::ProxyChecked(PoolMilliseconds now, AddressV4 address, bool answered)
{
    // A result for an address the line has since left is ignored, so a late answer cannot mark the
    // new address as checked.
    if (lineUpAt_ != address) return;
    if (answered) {
        proxyAnsweredAt_ = address;
    } else {
        proxyAnsweredAt_.reset();
        proxyDueAt_ = now + kProxyRetryMilliseconds;
    }
    Settle(now);
}

void PoolKeeper::RedisAnswered(PoolMilliseconds now)
{
    failing_ = false;
    // Any answer from Redis resets the backoff to its first wait.
    retryWait_ = kFirstRetryMilliseconds;
    retryAt_ = now;
}

void PoolKeeper::Written(PoolMilliseconds now, const PoolStep& step)
{
    RedisAnswered(now);
    switch (step.kind) {
    case PoolStepKind::Add:
        ++adds_;
        held_ = Held::Ours;
        heldValue_ = step.value;
        break;
    case PoolStepKind::Remove:
        ++removes_;
        held_ = Held::Absent;
        heldValue_.clear();
        break;
    // The address is the one the step carried; if the line moved meanwhile, Next asks to remember
    // again.
    case PoolStepKind::RememberAddress: remembered_ = step.address; break;
    default: break;
    }
    Settle(now);
}

void PoolKeeper::EntryRead(PoolMilliseconds now, const std::optional<std::string>& held)
{
    RedisAnswered(now);
    readDue_ = false;
    // A matching value stays Ours; otherwise the entry goes back through the proxy check and an
    // Add.
    if (!held || *held != heldValue_) {
        // Not ours any more: written again, once the proxy has answered anew.
        held_ = held ? Held::Unknown : Held::Absent;
        heldValue_.clear();
        proxyAnsweredAt_.reset();
        proxyDueAt_ = now;
        // The fleet's memory may have gone with it.
        remembered_.reset();
    }
    Settle(now);
}

void PoolKeeper::RedisFailed(PoolMilliseconds now, std::string error)
{
    ++errors_;
    lastError_ = std::move(error);
    failing_ = true;
    retryAt_ = now + retryWait_;
    // The wait doubles after each failure and is capped: 1, 2, 4, 8, 16, 32, then 60 s each time.
    retryWait_ = std::min(retryWait_ * 2, kLongestRetryMilliseconds);
    // A write that got no answer may or may not have been made.
    if (held_ == Held::Absent && Wanted()) held_ = Held::Unknown;
    // The line above covers an unanswered Add, this one an unanswered Remove; Unknown makes Next
    // send that write again.
    if (held_ == Held::Ours && !Wanted()) held_ = Held::Unknown;
    Settle(now);
}

// Empty whenever not Published, even while a value is still held, as while Redis is unreachable.
std::string PoolKeeper::PublishedValue() const { return state_ == PoolState::Published ? heldValue_ : std::string(); }

void PoolKeeper::Settle(PoolMilliseconds now)
{
    // Starting from the present state lets the branches that keep it leave stateSince_ untouched.
    PoolState state = state_;
    if (failing_) {
        state = PoolState::RedisUnreachable;
    } else if (!Wanted()) {
        // Until the HDEL is done, the pool holds what it held.
        if (held_ == Held::Absent) state = lineFoundDown_ ? PoolState::LineDown : PoolState::Removed;
    } else if (held_ == Held::Ours && heldValue_ == PoolEntryValue(entry_, *lineUpAt_)) {
        // Only the exact value for the present address counts; a value held for an old address
        // falls through.
        state = PoolState::Published;
    } else if (proxyAnsweredAt_ != lineUpAt_) {
        state = PoolState::WaitingForProxy;
    } else {
        // The proxy answered and the write is on its way.
        state = state_ == PoolState::Published ? PoolState::WaitingForProxy : state_;
    }
    if (state != state_) {
        state_ = state;
        stateSince_ = now;
    }
}
