// What the status answer tells: plain values that the window's thread takes
// from the window, its listener and its tasks, and publishes whole.
#pragma once

#include "clock/wall_time.h"
#include "dial/address_memory.h"
#include "line/line_lookup.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A task's output is kept up to this many bytes of UTF-8, so that an answer
// never grows with what the dialer printed.
inline constexpr std::size_t kMaxOutputBytes = 16 * 1024;

// The three task codes, in the order of their codes 1, 2, 3.
inline constexpr std::array<const char*, 3> kTaskNames = {"connect", "disconnect", "reconnect"};

// One task as the answer shows it; texts in UTF-8.
struct TaskView {
    // The task's number since the start, from 1.
    std::uint64_t seq = 0;
    // 1, 2 or 3; 0 for a code the window did not show as one of them.
    int code = 0;
    // The window's own time stamps, as its fields show them.
    std::string startText;
    std::string finishText;
    WallTime startedAt;
    WallTime finishedAt;
    // From the monotonic clock, not the difference of the two above.
    std::uint64_t durationMilliseconds = 0;
    // ip:port of the client whose bytes started it; empty for a button.
    std::string client;
    std::vector<std::optional<std::uint32_t>> exitStatuses;
    // What the dialer printed, cut to kMaxOutputBytes on a character's
    // boundary; outputCut says it was.
    std::string output;
    bool outputCut = false;
    std::optional<LineState> lineBefore;
    std::optional<LineState> lineAfter;
    bool finished = false;
    bool succeeded = false;
    // How many times it dialed; why it failed ("same_address", ...), empty
    // when it succeeded.
    std::uint32_t tries = 0;
    std::string failure;
    // Of the duration: the commands' time, and a rotation's pauses.
    std::uint64_t commandMilliseconds = 0;
    std::uint64_t pausedMilliseconds = 0;
};

// How many finished tasks /status lists, newest first.
inline constexpr std::size_t kRecentTasks = 20;

// The trigger listener as it stood after its last report.
struct ListenerView {
    // "0.0.0.0" while it listens on every address.
    std::string address = "0.0.0.0";
    std::int32_t port = 0;
    bool listening = false;
    std::uint64_t clients = 0;
    std::uint64_t connectionsAccepted = 0;
    std::uint64_t connectionsRefused = 0;
};

// Finished tasks by code (index code - 1) and result.
struct TaskCounts {
    std::array<std::uint64_t, 3> succeeded{};
    std::array<std::uint64_t, 3> failed{};
    // Of the failed, those whose tries ran out on used addresses.
    std::array<std::uint64_t, 3> sameAddress{};
    // The line seen on an address other than the one before it was seen on.
    std::uint64_t addressChanges = 0;
    // Dials repeated within rotations.
    std::uint64_t dialRepeats = 0;

    std::uint64_t Failed() const { return failed[0] + failed[1] + failed[2]; }
};

// Keep-up as it stood at the last publish.
struct KeepUpView {
    std::uint32_t periodSeconds = 0;
    // The wait it uses now: the period, or longer after failed dials.
    std::uint64_t waitMilliseconds = 0;
    // When the next look is due (while stopped, the hourly one).
    std::optional<WallTime> nextLook;
    // Dials refused for the account in a row so far.
    std::uint32_t authenticationFailures = 0;
    // The exit status of the refusal that stopped the looks; none while
    // they go on.
    std::optional<std::uint32_t> stoppedBy;
    // The refusals in a row that had come when the looks stopped.
    std::uint32_t stopFailures = 0;
};

// This server's entry in the pool, as the pool's thread last reported it;
// no secret in it.
struct PoolStatusView {
    // The Redis URL without its password.
    std::string redis;
    std::string key;
    std::string name;
    // The value written while it is in the pool, with the proxy login's
    // password hidden; empty while it is not.
    std::string value;
    // published, removed, waiting_for_proxy, line_down, redis_unreachable.
    std::string state;
    std::string lastError;
    WallTime stateChanged;
    std::uint64_t errors = 0;
    std::uint64_t adds = 0;
    std::uint64_t removes = 0;
};

// The proxy on this server, for GET /proxy.
struct ProxyView {
    std::uint16_t port = 0;
    // The line's address on which the proxy last accepted a connection;
    // none since the line went down, changed address or is to hang up.
    std::optional<std::uint32_t> answeredAt;
};

struct StatusSnapshot {
    std::string version;
    WallTime startedAt;
    // The entry and user fields' texts; the password is never taken, and
    // its text is taken out of these and of the tasks' outputs.
    std::string entry;
    std::string user;
    // The adapter the line shows up as, from the entry field: as the line
    // is looked up by, and as the answers show it (UTF-8, the password's
    // texts taken out, as they are from the entry).
    std::u16string adapterName;
    std::string adapter;
    ListenerView listener;
    std::optional<TaskView> running;
    std::optional<TaskView> last;
    // The last kRecentTasks finished, newest first, without their output.
    std::vector<TaskView> recent;
    TaskCounts counts;
    // The line's addresses of the last day, the last seen first.
    std::vector<HeldAddress> addresses;
    // They were read back from the task log at start; or why they could not
    // be (the memory then began empty).
    bool addressesFromLog = false;
    std::optional<std::string> addressesNotRead;
    // Task log lines lost since the start (no room to wait, or not written);
    // 0 without a log. The board reads it afresh for every answer.
    std::uint64_t logLinesLost = 0;
    // None without --keep-up.
    std::optional<KeepUpView> keepUp;
    // The line as the last task found it at its start or end, and when
    // (monotonic milliseconds): an answer soon after a task's end tells
    // what the task saw, not an older reading of the responder's.
    std::optional<LineState> lineSeen;
    std::uint64_t lineSeenAtMs = 0;
    // None without --redis.
    std::optional<PoolStatusView> pool;
    // None without --proxy-port.
    std::optional<ProxyView> proxy;
};
