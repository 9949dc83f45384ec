// The keep-up schedule as a table of events with the dial each one asks for
// and the next look it sets, and what a finished task tells it.
#include "keepup/keep_up_schedule.h"
#include "keepup/dial_outcome.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Refused: a dial that failed with exit status 691. Edit and Click: the
// person's.
enum class Event { Look, DialEnded, Refused, Edit, Click };

// One event at a time in seconds after the start: a look that finds the
// line up or down, the end of a dial that succeeded or failed, or what the
// person did; the next look is marked kStopped while the looks have stopped
// (kStopped | 3605: stopped, the hourly look due at 3605 s).
struct ScheduleStep {
    // Which schedule call the step makes; Refused is a DialEnded with status 691.
    Event event;
    // Seconds after kStart; the test turns them into milliseconds, the unit of DueAt.
    std::uint64_t atSeconds;
    // For a Look, whether the line was found up; for a DialEnded, whether the dial succeeded. The
    // Refused, Edit and Click branches ignore it.
    bool upOrSucceeded;
    // Whether LineLookedAt should report a dial; only Look steps can set it, so every other step
    // must carry kNoDial.
    bool dials;
    // The seconds after kStart of DueAt once the step is done, with kStopped or-ed in when Stopped
    // should be true.
    std::uint64_t nextLookAtSeconds;
};

struct ScheduleCase {
    const char* name;
    // The period handed to the constructor; the first look is due one period after the start.
    std::uint32_t periodSeconds;
    std::vector<ScheduleStep> steps;
};

// Names for a step's booleans, so a row reads as words; kUp and kOk are both true and only tell
// the reader which meaning applies.
constexpr bool kUp = true, kDown = false, kOk = true, kFailed = false;
constexpr bool kDials = true, kNoDial = false;
// A flag bit far above any seconds value in the table, the largest being 176400, so the test can
// mask it off: kStopped | 3617 means stopped, with the look due 3617 s after the start.
constexpr std::uint64_t kStopped = std::uint64_t{1} << 62;

// clang-format off
const ScheduleCase kScheduleCases[] = {
    {"line up: one look each period, no dial", 60,
     {{Event::Look, 60, kUp, kNoDial, 120},
      {Event::Look, 120, kUp, kNoDial, 180},
      {Event::Look, 185, kUp, kNoDial, 245}}},
    {"line down: a dial; its success brings back the period from its end", 60,
     {{Event::Look, 60, kDown, kDials, 120},
      {Event::DialEnded, 65, kOk, kNoDial, 125},
      {Event::Look, 125, kUp, kNoDial, 185}}},
    {"failed dials double the wait up to five minutes", 60,
     {{Event::Look, 60, kDown, kDials, 120},
      {Event::DialEnded, 62, kFailed, kNoDial, 182},
      {Event::Look, 182, kDown, kDials, 302},
      {Event::DialEnded, 184, kFailed, kNoDial, 424},
      {Event::Look, 424, kDown, kDials, 664},
      {Event::DialEnded, 426, kFailed, kNoDial, 726},
      {Event::Look, 726, kDown, kDials, 1026},
      {Event::DialEnded, 728, kFailed, kNoDial, 1028},
      {Event::Look, 1028, kDown, kDials, 1328},
      {Event::DialEnded, 1030, kOk, kNoDial, 1090}}},
    {"three failures then a success: three waits that grow, then the period", 5,
     {{Event::Look, 5, kDown, kDials, 10},
      {Event::DialEnded, 6, kFailed, kNoDial, 16},
      {Event::Look, 16, kDown, kDials, 26},
      {Event::DialEnded, 17, kFailed, kNoDial, 37},
      {Event::Look, 37, kDown, kDials, 57},
      {Event::DialEnded, 38, kFailed, kNoDial, 78},
      {Event::Look, 78, kDown, kDials, 118},
      {Event::DialEnded, 79, kOk, kNoDial, 84},
      {Event::Look, 84, kUp, kNoDial, 89}}},
    {"the line found up ends the backoff", 10,
     {{Event::Look, 10, kDown, kDials, 20},
      {Event::DialEnded, 11, kFailed, kNoDial, 31},
      {Event::Look, 31, kDown, kDials, 51},
      {Event::DialEnded, 32, kFailed, kNoDial, 72},
      {Event::Look, 72, kUp, kNoDial, 82},
      {Event::Look, 82, kDown, kDials, 92}}},
    {"a dial that nobody asked for feeds it too (a click, a trigger, --connect)", 30,
     {{Event::DialEnded, 2, kFailed, kNoDial, 62},
      {Event::DialEnded, 10, kFailed, kNoDial, 130},
      {Event::DialEnded, 20, kOk, kNoDial, 50},
      {Event::Look, 50, kUp, kNoDial, 80}}},
    {"a period above five minutes is itself the bound", 600,
     {{Event::Look, 600, kDown, kDials, 1200},
      {Event::DialEnded, 610, kFailed, kNoDial, 1210},
      {Event::DialEnded, 1220, kFailed, kNoDial, 1820}}},
    {"a one-second period doubles to five minutes and stays", 1,
     {{Event::DialEnded, 0, kFailed, kNoDial, 2},
      {Event::DialEnded, 0, kFailed, kNoDial, 4},
      {Event::DialEnded, 0, kFailed, kNoDial, 8},
      {Event::DialEnded, 0, kFailed, kNoDial, 16},
      {Event::DialEnded, 0, kFailed, kNoDial, 32},
      {Event::DialEnded, 0, kFailed, kNoDial, 64},
      {Event::DialEnded, 0, kFailed, kNoDial, 128},
      {Event::DialEnded, 0, kFailed, kNoDial, 256},
      {Event::DialEnded, 0, kFailed, kNoDial, 300},
      {Event::DialEnded, 0, kFailed, kNoDial, 300}}},
    {"the longest period: a look a day", 86400,
     {{Event::Look, 86400, kUp, kNoDial, 172800},
      {Event::DialEnded, 90000, kFailed, kNoDial, 176400}}},
    {"a look just after an edit waits for the typing pause", 10,
     {{Event::Edit, 8, kDown, kNoDial, 10},
      {Event::Look, 10, kDown, kNoDial, 13},
      {Event::Edit, 12, kDown, kNoDial, 13},
      {Event::Look, 13, kDown, kNoDial, 17},
      {Event::Look, 17, kDown, kDials, 27}}},
    // The edit alone holds the look: the person who typed half a password
    // and went to a password manager for the rest has left no field with
    // the focus.
    {"an edit holds a look by itself; one long enough ago does not", 10,
     {{Event::Edit, 2, kDown, kNoDial, 10},
      {Event::Look, 10, kDown, kDials, 20},
      {Event::Edit, 19, kDown, kNoDial, 20},
      {Event::Look, 20, kDown, kNoDial, 24},
      {Event::Look, 24, kDown, kDials, 34}}},
    {"three refusals in a row stop the looks; a click starts them again", 2,
     {{Event::Look, 2, kDown, kDials, 4},
      {Event::Refused, 3, kFailed, kNoDial, 7},
      {Event::Look, 7, kDown, kDials, 11},
      {Event::Refused, 8, kFailed, kNoDial, 16},
      {Event::Look, 16, kDown, kDials, 24},
      {Event::Refused, 17, kFailed, kNoDial, kStopped | 3617},
      {Event::Click, 200, kDown, kNoDial, 202},
      {Event::Look, 202, kDown, kDials, 204},
      {Event::Refused, 203, kFailed, kNoDial, 207}}},
    {"stopped, a look an hour dials; a refusal keeps the stop, a success lifts it", 2,
     {{Event::Refused, 1, kFailed, kNoDial, 5},
      {Event::Refused, 2, kFailed, kNoDial, 10},
      {Event::Refused, 3, kFailed, kNoDial, kStopped | 3603},
      {Event::Look, 3603, kUp, kNoDial, kStopped | 7203},
      {Event::Look, 7203, kDown, kDials, kStopped | 10803},
      {Event::Refused, 7204, kFailed, kNoDial, kStopped | 10804},
      {Event::Look, 10804, kDown, kDials, kStopped | 14404},
      {Event::DialEnded, 10805, kOk, kNoDial, 10807},
      {Event::Look, 10807, kDown, kDials, 10809}}},
    {"a success after a stop, from a trigger or a click, lifts it", 2,
     {{Event::Refused, 1, kFailed, kNoDial, 5},
      {Event::Refused, 2, kFailed, kNoDial, 10},
      {Event::Refused, 3, kFailed, kNoDial, kStopped | 3603},
      {Event::DialEnded, 50, kOk, kNoDial, 52},
      {Event::Look, 52, kDown, kDials, 54},
      {Event::Refused, 53, kFailed, kNoDial, 57}}},
    {"an edit starts stopped looks again, with the typing pause", 2,
     {{Event::Refused, 1, kFailed, kNoDial, 5},
      {Event::Refused, 2, kFailed, kNoDial, 10},
      {Event::Refused, 3, kFailed, kNoDial, kStopped | 3603},
      {Event::Edit, 50, kDown, kNoDial, 52},
      {Event::Look, 52, kDown, kNoDial, 55},
      {Event::Look, 55, kDown, kDials, 57}}},
    {"another failure or a success breaks the row of refusals", 2,
     {{Event::Refused, 1, kFailed, kNoDial, 5},
      {Event::Refused, 2, kFailed, kNoDial, 10},
      {Event::DialEnded, 3, kFailed, kNoDial, 19},
      {Event::Refused, 4, kFailed, kNoDial, 36},
      {Event::Refused, 5, kFailed, kNoDial, 69},
      {Event::DialEnded, 6, kOk, kNoDial, 8},
      {Event::Refused, 7, kFailed, kNoDial, 11},
      {Event::Refused, 8, kFailed, kNoDial, 16},
      {Event::Refused, 9, kFailed, kNoDial, kStopped | 3609}}},
    {"an edit forgets refusals; a click while running does not", 2,
     {{Event::Refused, 1, kFailed, kNoDial, 5},
      {Event::Refused, 2, kFailed, kNoDial, 10},
      {Event::Edit, 3, kDown, kNoDial, 10},
      {Event::Refused, 4, kFailed, kNoDial, 20},
      {Event::Click, 5, kDown, kNoDial, 20},
      {Event::Refused, 6, kFailed, kNoDial, 38},
      {Event::Refused, 7, kFailed, kNoDial, kStopped | 3607}}},
};
// clang-format on

void PrintTo(const ScheduleCase& c, std::ostream* out)
{
    *out << c.name;
}

// Runs DialsAndSetsTheNextLook once for each row of kScheduleCases.
class ScheduleTable : public testing::TestWithParam<ScheduleCase> {};

// Steps are applied in order to one schedule, each checked after it. In the backoff row, with a 60
// s period, a look at 60 sets 120, and a failure at 62 doubles the wait to 120 and sets 182.
// Failures at 184 and 426 give waits of 240 and 300 (480 held at five minutes), so 424 and 726. A
// success at 1030 brings back the period, giving 1090. A look sets now plus the current wait, so
// the look at 182 sets 302.
TEST_P(ScheduleTable, DialsAndSetsTheNextLook)
{
    const ScheduleCase& c = GetParam();
    // A start far from 0, as a machine's tick count is.
    constexpr std::uint64_t kStart = 123'456'789;
    KeepUpSchedule schedule(c.periodSeconds, kStart);
    // The due time is in milliseconds: with a 60 s period, DueAt is kStart + 60000.
    EXPECT_EQ(schedule.DueAt(), kStart + std::uint64_t{c.periodSeconds} * 1000);
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
        const ScheduleStep& step = c.steps[index];
        // Row seconds become milliseconds after kStart, so 62 s is kStart + 62000.
        const std::uint64_t at = kStart + step.atSeconds * 1000;
        // Only LineLookedAt reports whether it dialed; the other calls leave this false.
        bool dialed = false;
        switch (step.event) {
        // A look soon after an edit is held without a dial. With a 10 s period, edits at 8 and 12
        // push the looks at 10 and 13 to 13 and 17, each 5 s after its edit, and the look at 17
        // dials.
        case Event::Look: dialed = schedule.LineLookedAt(at, step.upOrSucceeded); break;
        case Event::DialEnded: schedule.DialEnded(at, step.upOrSucceeded); break;
        // 691 is one of the statuses that count toward the stop. With a 2 s period, refusals at 3
        // and 8 give waits of 4 and 8 s, and the third one, at 17, stops the looks with the next
        // due at 3617.
        case Event::Refused: schedule.DialEnded(at, false, 691u); break;
        // While running, an edit leaves DueAt alone. When stopped, it starts the looks again one
        // period on (an edit at 50 makes them due at 52). In both cases it forgets the refusals
        // counted so far.
        case Event::Edit: schedule.FieldEdited(at); break;
        // A click while stopped starts the looks one period on (a click at 200 makes them due at
        // 202); while running it changes neither DueAt nor the row of refusals.
        case Event::Click: schedule.ButtonClicked(at); break;
        }
        EXPECT_EQ(dialed, step.dials) << "step " << index;
        // Splits the row's value: the flag bit gives Stopped, and the rest gives the due seconds.
        const bool stopped = (step.nextLookAtSeconds & kStopped) != 0;
        EXPECT_EQ(schedule.Stopped(), stopped) << "step " << index;
        EXPECT_EQ(schedule.DueAt(), kStart + (step.nextLookAtSeconds & ~kStopped) * 1000) << "step " << index;
    }
}

// One test instance per schedule row, named through CaseName.
INSTANTIATE_TEST_SUITE_P(KeepUp, ScheduleTable, testing::ValuesIn(kScheduleCases), CaseName<ScheduleCase>);

// LookDue is true from DueAt on, inclusive. A start of 1000 ms with a 10 s period makes 11000 the
// first due time, so 10999 is too early.
TEST(KeepUp, ALookIsDueOnlyFromItsTimeOn)
{
    KeepUpSchedule schedule(10, 1000);
    EXPECT_FALSE(schedule.LookDue(1000));
    EXPECT_FALSE(schedule.LookDue(10'999));
    EXPECT_TRUE(schedule.LookDue(11'000));
    EXPECT_TRUE(schedule.LookDue(50'000));
    // A failure at 12000 doubles the 10 s wait to 20000 ms, so the next look is due at 32000.
    schedule.DialEnded(12'000, false);
    EXPECT_FALSE(schedule.LookDue(31'999));
    EXPECT_TRUE(schedule.LookDue(32'000));
    EXPECT_EQ(schedule.FailedDials(), 1u);
    EXPECT_EQ(schedule.WaitMilliseconds(), 20'000u);
}

// Only the account's refusals stop the looks; the count is of the dial's
// own exit status, so a failure of another kind breaks the row.
TEST(KeepUp, StopsOnlyOnTheAccountsRefusals)
{
    // Each status is fed for kAuthenticationFailuresToStop failed dials in a row. Only 647, 648,
    // 649 and 691 stop the looks; a missing status counts as a failure of another kind.
    const struct {
        std::optional<std::uint32_t> status;
        bool stops;
    } cases[] = {{647u, true}, {648u, true}, {649u, true},  {691u, true},  {646u, false},        {718u, false},
                 {1u, false},  {0u, false},  {651u, false}, {678u, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        KeepUpSchedule schedule(5, 0);
        // Stopped is checked before each dial, so a stop may only come on the last one.
        for (std::uint32_t dial = 0; dial < kAuthenticationFailuresToStop; ++dial) {
            // 99999 only labels a missing status in the failure message.
            EXPECT_FALSE(schedule.Stopped()) << c.status.value_or(99999);
            schedule.DialEnded(1000 * dial, false, c.status);
        }
        EXPECT_EQ(schedule.Stopped(), c.stops) << c.status.value_or(99999);
        // StoppedBy gives the status that made the stop, and nothing when the looks have not
        // stopped.
        EXPECT_EQ(schedule.StoppedBy(), c.stops ? c.status : std::nullopt) << c.status.value_or(99999);
    }
}

// The stop's own count stays for its text, whatever comes after it; the
// count of refusals in a row starts again at any other dial.
TEST(KeepUp, ASuccessLiftsAStopAndTheStopKeepsItsCount)
{
    KeepUpSchedule schedule(5, 0);
    // Reaches the stop with refusals one millisecond apart.
    for (std::uint32_t dial = 0; dial < kAuthenticationFailuresToStop; ++dial) schedule.DialEnded(dial, false, 691u);
    ASSERT_TRUE(schedule.Stopped());
    // A failure of another kind keeps the stop but empties the row of refusals; StopFailures keeps
    // the count that stopped, and StoppedBy keeps its status.
    schedule.DialEnded(10, false, 678u);
    EXPECT_TRUE(schedule.Stopped());
    EXPECT_EQ(schedule.AuthenticationFailures(), 0u);
    EXPECT_EQ(schedule.StopFailures(), kAuthenticationFailuresToStop);
    EXPECT_EQ(schedule.StoppedBy(), 691u);
    // A trigger's Reconnect succeeds: the account works.
    schedule.DialEnded(20, true, 0u);
    EXPECT_FALSE(schedule.Stopped());
    // The period comes back from the success: 20 ms plus 5000 ms gives 5020.
    EXPECT_TRUE(schedule.LookDue(5020));
}

// A finished task as the window records it.
struct OutcomeCase {
    const char* name;
    // Which task ran; in these rows "1" connects, "2" disconnects and "3" reconnects.
    const char* taskCode;
    // One exit status per command the task ran, a reconnect's hang-up first; an empty one marks a
    // command whose shell did not start.
    std::vector<std::optional<std::uint32_t>> exitStatuses;
    std::optional<bool> upAfter;  // none: the line was not looked at
    // Whether EndedWithDial should be true: here, for every connect and reconnect whatever their
    // statuses, and not for a disconnect.
    bool endedWithDial;
    // Whether DialBroughtLineUp should be true: in these rows only when the last status is 0 and
    // the line was found up, so a reconnect whose hang-up failed still counts.
    bool broughtLineUp;
};

const OutcomeCase kOutcomeCases[] = {
    {"connect exited 0, line up", "1", {0u}, true, true, true},
    {"connect exited 0, line not seen: another adapter name", "1", {0u}, false, true, false},
    {"connect exited 691", "1", {691u}, false, true, false},
    {"connect whose shell did not start", "1", {std::nullopt}, false, true, false},
    {"connect without a look at the line", "1", {0u}, std::nullopt, true, false},
    {"reconnect whose dial exited 0, line up", "3", {0u, 0u}, true, true, true},
    {"reconnect whose dial failed after the hang-up", "3", {0u, 691u}, false, true, false},
    {"reconnect whose hang-up failed but whose dial held", "3", {1u, 0u}, true, true, true},
    {"disconnect is no dial", "2", {0u}, false, false, false},
};

void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutcomeTable : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTable, TellsADialAndWhetherItBroughtTheLineUp)
{
    const OutcomeCase& c = GetParam();
    TaskRecord record;
    record.taskCode = c.taskCode;
    record.exitStatuses = c.exitStatuses;
    // With a look, the line is found, up as the row says, and given an address only when up;
    // without a look, lineAfter stays unset.
    if (c.upAfter) record.lineAfter = LineState{true, *c.upAfter, *c.upAfter ? 0x0A400009u : 0u};
    EXPECT_EQ(EndedWithDial(record), c.endedWithDial);
    EXPECT_EQ(DialBroughtLineUp(record), c.broughtLineUp);
}

INSTANTIATE_TEST_SUITE_P(KeepUp, OutcomeTable, testing::ValuesIn(kOutcomeCases), CaseName<OutcomeCase>);

}  // namespace
