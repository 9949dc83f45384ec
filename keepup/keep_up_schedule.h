// When the line is looked at to keep it up, and whether a look dials: every
// period while all is well, and after a failed dial a wait that doubles up
// to a bound, so that a dead line is not dialed without pause.
#pragma once

#include <cstdint>

// Milliseconds of a clock that only goes forward (GetTickCount64).
using SteadyMilliseconds = std::uint64_t;

// The longest wait after failed dials, unless the period itself is longer.
inline constexpr std::uint32_t kLongestBackoffSeconds = 300;

class KeepUpSchedule {
public:
    // The first look is due one period after the start.
    KeepUpSchedule(std::uint32_t periodSeconds, SteadyMilliseconds start);

    bool LookDue(SteadyMilliseconds now) const { return now >= dueAt_; }
    // The line as a look found it; true when it is down and the Connect task
    // is to run now. The next look is due after the current wait in any
    // case: a dial that ends sets it anew from its own end.
    bool LineLookedAt(SteadyMilliseconds now, bool lineUp);
    // A task whose last command dialed has ended, whoever started it. A
    // success brings the wait back to the period; a failure doubles it.
    void DialEnded(SteadyMilliseconds now, bool succeeded);

    SteadyMilliseconds DueAt() const { return dueAt_; }
    // The wait after the dials that failed in a row so far.
    std::uint64_t WaitMilliseconds() const;
    std::uint32_t FailedDials() const { return failedDials_; }

private:
    std::uint64_t periodMilliseconds_;
    std::uint64_t longestMilliseconds_;
    std::uint32_t failedDials_ = 0;
    SteadyMilliseconds dueAt_;
};
