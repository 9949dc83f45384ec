// The pool's thread: the keeper's steps carried out against Redis and the
// proxy, one at a time, each within its bound.
#include "pool/pool_worker_win32.h"

#include "clock/wall_time.h"

#include <chrono>

namespace {

std::uint64_t Now() { return MonotonicMilliseconds(); }

std::optional<std::string> HeldValue(const Reply& reply)
{
    // Only a bulk string is an entry's value; any other reply type counts as the pool holding
    // none.
    if (reply.type == ReplyType::BulkString) return reply.text;
    return std::nullopt;
}

// The first error reply among them, as Redis words it.
std::optional<std::string> ErrorOf(const std::vector<Reply>& replies)
{
    for (const Reply& reply : replies) {
        if (reply.type == ReplyType::Error) return reply.text;
    }
    return std::nullopt;
}

}  // namespace

PoolWorker::PoolWorker(std::optional<RedisUrl> url, PoolEntry entry)
    : url_(std::move(url)),
      seenKey_(SeenKey(entry)),
      connection_(url_.value_or(RedisUrl{})),
      keeper_(std::move(entry), Now())
{
    // Started in the body, once every member is built, since Run uses them at once.
    thread_ = std::thread([this] { Run(); });
}

PoolWorker::~PoolWorker()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so Run cannot miss it between checking stopping_ and starting its
        // wait.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PoolWorker::LineSeen(std::optional<AddressV4> upAt)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        keeper_.LineSeen(Now(), upAt);
    }
    changed_.notify_all();
}

bool PoolWorker::Removed() const
{
    // The caller holds lock_; a step still in flight may be the HDEL itself, so the entry does not
    // count as out until busy_ clears.
    const PoolStep step = keeper_.Next(Now());
    return step.kind != PoolStepKind::Remove && !busy_;
}

void PoolWorker::TakeOut(const std::function<void(std::uint32_t milliseconds)>& wait)
{
    // The bound of the HDEL, and of a step under way before it.
    const std::uint64_t deadline = Now() + 2 * kRedisBoundMilliseconds;
    std::unique_lock<std::mutex> hold(lock_);
    keeper_.HangUpComing(Now());
    // Redis is in its backoff wait: return at once rather than spend the bound on it.
    if (!keeper_.RedisWorthTrying(Now())) return;
    changed_.notify_all();
    // With a 4000 ms deadline, a step already in flight (up to 2000 ms) and the HDEL after it (up
    // to 2000 ms) both fit.
    while (!Removed() && keeper_.RedisWorthTrying(Now()) && Now() < deadline) {
        if (wait) {
            // The lock is released while wait serves the window, so the pool thread can record its
            // result meanwhile.
            hold.unlock();
            wait(20);
            hold.lock();
        } else {
            // wait_for drops the lock for up to 20 ms, so the loop re-checks the keeper at that
            // pace.
            changed_.wait_for(hold, std::chrono::milliseconds(20));
        }
    }
}

void PoolWorker::End()
{
    TakeOut();
    const std::lock_guard<std::mutex> hold(lock_);
    keeper_.Ending(Now());
}

void PoolWorker::OnChange(std::function<void()> changed)
{
    const std::lock_guard<std::mutex> hold(lock_);
    changedHook_ = std::move(changed);
}

PoolView PoolWorker::View() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    const PoolEntry& entry = keeper_.Entry();
    // Copied under one lock so the view is one consistent moment; without a URL the redis text is
    // empty.
    return {url_ ? ShownRedisUrl(*url_) : std::string(), entry.key,         entry.name,     keeper_.State(), keeper_.PublishedValue(),
            keeper_.LastError(), keeper_.StateSince(), keeper_.Errors(), keeper_.Adds(),  keeper_.Removes(),
            keeper_.ProxyAnsweredAt(), entry.proxyPort};
}

void PoolWorker::Run()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        const std::uint64_t now = Now();
        const PoolStep step = keeper_.Next(now);
        if (step.kind == PoolStepKind::Wait) {
            // Woken by news from the window's thread, or when the step is due.
            const std::uint64_t wait = step.at == kNever ? 60000 : step.at - now;
            changed_.wait_for(hold, std::chrono::milliseconds(wait));
            continue;
        }
        // busy_ tells TakeOut that a step is in flight while the lock is released for the network
        // call.
        busy_ = true;
        hold.unlock();
        Carry(step);
        hold.lock();
        busy_ = false;
        // The hook runs with lock_ held, so calling back into the worker, such as View, would
        // deadlock.
        if (changedHook_) changedHook_();
    }
}

void PoolWorker::Carry(const PoolStep& step)
{
    if (step.kind == PoolStepKind::CheckProxy) {
        // Runs without the lock and may take up to kProxyBoundMilliseconds.
        const bool answered = AcceptsConnection(step.address, keeper_.Entry().proxyPort, kProxyBoundMilliseconds);
        const std::lock_guard<std::mutex> hold(lock_);
        keeper_.ProxyChecked(Now(), step.address, answered);
        return;
    }
    if (!url_) {
        // No Redis: every write is taken at once, and the entry is as kept.
        const std::lock_guard<std::mutex> hold(lock_);
        // The read is answered with the keeper's own published value, so it matches what is held.
        if (step.kind == PoolStepKind::ReadEntry) {
            keeper_.EntryRead(Now(), keeper_.PublishedValue());
        } else {
            keeper_.Written(Now(), step);
        }
        return;
    }
    const PoolEntry& entry = keeper_.Entry();
    std::vector<std::string> commands;
    switch (step.kind) {
    case PoolStepKind::Add: commands.push_back(RespCommand({"HSET", entry.key, entry.name, step.value})); break;
    case PoolStepKind::Remove: commands.push_back(RespCommand({"HDEL", entry.key, entry.name})); break;
    case PoolStepKind::ReadEntry: commands.push_back(RespCommand({"HGET", entry.key, entry.name})); break;
    case PoolStepKind::RememberAddress: {
        // The score is wall-clock Unix seconds; "(" makes the trim's bound exclusive: at 1000000
        // s, scores below 913600 are removed.
        const std::int64_t seconds = CurrentWallTime().unixMilliseconds / 1000;
        commands.push_back(RespCommand({"ZADD", seenKey_, std::to_string(seconds), Ipv4Text(step.address)}));
        commands.push_back(
            RespCommand({"ZREMRANGEBYSCORE", seenKey_, "-inf", std::string("(").append(std::to_string(seconds - kSeenSeconds))}));
        break;
    }
    default: return;
    }
    std::string error;
    // Both RememberAddress commands go in one call; an error reply to either counts as a failure.
    const std::optional<std::vector<Reply>> replies = connection_.Call(commands, error);
    if (replies) {
        if (const std::optional<std::string> refused = ErrorOf(*replies)) error = *refused;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    if (!replies || !error.empty()) {
        keeper_.RedisFailed(Now(), error);
    } else if (step.kind == PoolStepKind::ReadEntry) {
        // HGET is the only command of a ReadEntry, so its reply is the first.
        keeper_.EntryRead(Now(), HeldValue(replies->front()));
    } else {
        keeper_.Written(Now(), step);
    }
}
