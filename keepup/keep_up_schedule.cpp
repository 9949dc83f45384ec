// When the line is looked at to keep it up, and whether a look dials.
#include "keepup/keep_up_schedule.h"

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
    if (lineUp) failedDials_ = 0;
    dueAt_ = now + WaitMilliseconds();
    return !lineUp;
}

void KeepUpSchedule::DialEnded(SteadyMilliseconds now, bool succeeded)
{
    failedDials_ = succeeded ? 0 : failedDials_ + 1;
    dueAt_ = now + WaitMilliseconds();
}
