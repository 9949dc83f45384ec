// When the line is looked at to keep it up, and whether a look dials.
#include "keepup/keep_up_schedule.h"

#include "dial/address_rotation.h"

#include <algorithm>

KeepUpSchedule::KeepUpSchedule(std::uint32_t periodSeconds, SteadyMilliseconds start)
    : periodMilliseconds_(std::uint64_t{periodSeconds} * 1000),
      longestMilliseconds_(std::max<std::uint64_t>(periodMilliseconds_, std::uint64_t{kLongestBackoffSeconds} * 1000)),
      dueAt_(start + periodMilliseconds_)
{
}

std::uint64_t KeepUpSchedule::WaitMilliseconds() const
{
    std::uint64_t wait = periodMilliseconds_;
    for (std::uint32_t failed = 0; failed < failedDials_ && wait < longestMilliseconds_; ++failed) wait *= 2;
    return std::min(wait, longestMilliseconds_);
}

bool KeepUpSchedule::LineLookedAt(SteadyMilliseconds now, bool lineUp)
{
    if (lastEdit_ && now < *lastEdit_ + kTypingPauseMilliseconds) {
        // Put off, not dropped: it comes once the typing has paused.
        dueAt_ = *lastEdit_ + kTypingPauseMilliseconds;
        return false;
    }
    if (lineUp) failedDials_ = 0;
    dueAt_ = now + NextWaitMilliseconds();
    return !lineUp;
}

void KeepUpSchedule::DialEnded(SteadyMilliseconds now, bool succeeded, std::optional<std::uint32_t> exitStatus)
{
    failedDials_ = succeeded ? 0 : failedDials_ + 1;
    const bool refused = !succeeded && exitStatus && IsAccountRefusal(*exitStatus);
    authenticationFailures_ = refused ? authenticationFailures_ + 1 : 0;
    // The account works, whoever dialed: the stop has no cause left.
    if (succeeded) stoppedBy_.reset();
    if (authenticationFailures_ >= kAuthenticationFailuresToStop) {
        stoppedBy_ = exitStatus;
        stopFailures_ = authenticationFailures_;
    }
    dueAt_ = now + NextWaitMilliseconds();
}

std::uint64_t KeepUpSchedule::NextWaitMilliseconds() const
{
    return Stopped() ? std::uint64_t{kStoppedRetrySeconds} * 1000 : WaitMilliseconds();
}

void KeepUpSchedule::FieldEdited(SteadyMilliseconds now)
{
    lastEdit_ = now;
    authenticationFailures_ = 0;
    if (Stopped()) Restart(now);
}

void KeepUpSchedule::ButtonClicked(SteadyMilliseconds now)
{
    // Only a stop is undone: the Connect task that keep-up asks for is a
    // click too, and must not clear the count of its own refusals.
    if (Stopped()) Restart(now);
}

void KeepUpSchedule::Restart(SteadyMilliseconds now)
{
    stoppedBy_.reset();
    authenticationFailures_ = 0;
    failedDials_ = 0;
    dueAt_ = now + periodMilliseconds_;
}
