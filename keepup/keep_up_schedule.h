// When the line is looked at to keep it up, and whether a look dials: every
// period while all is well, and after a failed dial a wait that doubles up
// to a bound, so that a dead line is not dialed without pause. A look waits
// while the person is typing, and dials that the provider refused for the
// account's sake stop the looks until the person acts or a dial succeeds;
// while stopped, one look an hour still dials a line that is down.
#pragma once

#include <cstdint>
#include <optional>

// Milliseconds of a clock that only goes forward (GetTickCount64).
using SteadyMilliseconds = std::uint64_t;

// The longest wait after failed dials, unless the period itself is longer.
inline constexpr std::uint32_t kLongestBackoffSeconds = 300;
// A field changed this recently is being typed into, whether or not it has
// the focus now (the person may have gone to a password manager for the
// rest): a look then would dial with half an entry or half a password.
inline constexpr std::uint32_t kTypingPauseMilliseconds = 5000;
// Dials in a row refused for the account after which the looks stop: each
// one is a failed logon, and providers lock accounts for a run of them.
inline constexpr std::uint32_t kAuthenticationFailuresToStop = 3;
// While stopped, the wait between looks: a refusal that came while the
// provider still held an old session passes, and an unattended server then
// comes back by itself; one failed logon an hour locks no account.
inline constexpr std::uint32_t kStoppedRetrySeconds = 3600;

class KeepUpSchedule {
public:
    // The first look is due one period after the start.
    KeepUpSchedule(std::uint32_t periodSeconds, SteadyMilliseconds start);

    // While stopped, an hour after the last look or dial.
    bool LookDue(SteadyMilliseconds now) const { return now >= dueAt_; }
    // The line as a look found it; true when it is down and the Connect task
    // is to run now. A look that comes while a field was changed within the
    // typing pause is put off until the typing has paused; otherwise the
    // next look is due after the current wait in any case: a dial that ends
    // sets it anew from its own end.
    bool LineLookedAt(SteadyMilliseconds now, bool lineUp);
    // A task whose last command dialed has ended, whoever started it. A
    // success brings the wait back to the period; a failure doubles it. The
    // dial's exit status (none when its shell did not start) counts the
    // authentication failures in a row. A success lifts a stop; a refusal
    // while stopped keeps it.
    void DialEnded(SteadyMilliseconds now, bool succeeded, std::optional<std::uint32_t> exitStatus = std::nullopt);
    // The person changed a field of the form: the typing pause starts again,
    // and the account's refusals are forgotten (the entry may be mended).
    void FieldEdited(SteadyMilliseconds now);
    // The person clicked a button: looks that had stopped start again.
    void ButtonClicked(SteadyMilliseconds now);

    SteadyMilliseconds DueAt() const { return dueAt_; }
    // The wait after the dials that failed in a row so far.
    std::uint64_t WaitMilliseconds() const;
    std::uint32_t FailedDials() const { return failedDials_; }
    std::uint32_t AuthenticationFailures() const { return authenticationFailures_; }
    // Set while the looks have stopped: the exit status of the last refused
    // dial, and how many refusals in a row had come by then (the count
    // itself starts again at any dial that was not refused).
    bool Stopped() const { return stoppedBy_.has_value(); }
    std::optional<std::uint32_t> StoppedBy() const { return stoppedBy_; }
    std::uint32_t StopFailures() const { return stopFailures_; }

private:
    void Restart(SteadyMilliseconds now);
    // Until the next look: the current wait, or the retry's while stopped.
    std::uint64_t NextWaitMilliseconds() const;

    std::uint64_t periodMilliseconds_;
    std::uint64_t longestMilliseconds_;
    std::uint32_t failedDials_ = 0;
    std::uint32_t authenticationFailures_ = 0;
    std::optional<std::uint32_t> stoppedBy_;
    std::uint32_t stopFailures_ = 0;
    std::optional<SteadyMilliseconds> lastEdit_;
    SteadyMilliseconds dueAt_;
};
