// The order of every step of the three dial actions, against a form that
// records each field operation and a runner and clock that play a script.
#include "dial/dial_actions.h"
#include "tests/support/recording_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// ResultText holds something beforehand, so that a replaced output shows.
const RecordingForm::Texts kEarlierOutput = {{FormField::ResultText, "earlier output"}};

// Each clock reading is one second after the one before.
DateTime Reading(int index)
{
    // The index fills the seconds place, so Reading(1) and Reading(2) are one second apart on the
    // same day; the actions here read this clock twice, at indices 1 and 2.
    return DateTimeFromCivil({2040, 7, 1, 8, 9, index});
}

// The text expected in StartTime or FinishTime for that reading, built with TimestampText so the
// expected steps follow its format rather than a fixed literal.
std::string Stamp(int index)
{
    return TimestampText(Reading(index));
}

// Plays one action's runner and steady clock. Each command run and clock read is appended to log,
// and the RecordingForm is given the same vector, so one list shows form operations, runs and
// readings in the order they happened.
struct Script {
    Steps log;
    // What each command gives, in order: its output and, where a case
    // names it, the shell's exit status.
    std::vector<CommandResult> outputs;
    // Index of the next scripted result; it advances only while outputs remain.
    std::size_t nextOutput = 0;
    // Starts at 1 so the first clock read returns Reading(1), the task's StartTime, and the second
    // returns Reading(2), its FinishTime.
    int nextReading = 1;
    // Called from inside the first command's run, so a test can change the form while that command
    // is in progress.
    std::function<void()> duringFirstCommand;

    DialServices Services()
    {
        return {
            [this](const AnsiText& command) {
                log.push_back("run " + command);
                // The check is on nextOutput, not on a count of runs: with outputs left empty, as
                // in the hang-up test below, nextOutput stays 0 and the hook runs again at the
                // dial, after that dial's fields were already read.
                if (nextOutput == 0 && duringFirstCommand) duringFirstCommand();
                // Past the script's end a default CommandResult is returned; the test with no
                // outputs relies on this for both of Reconnect's commands.
                return nextOutput < outputs.size() ? outputs[nextOutput++] : CommandResult();
            },
            [this] {
                log.push_back("now");
                return Reading(nextReading++);
            },
        };
    }
};

using Action = void (*)(DialForm&, const DialServices&);

// The whole log is compared, form gets and sets included (Reads::Logged), so any reordering, extra
// read or missing step fails. Reconnect reads EntryName again with the user and password for its
// dial, and its second output is appended, not set.
TEST(DialActions, RunTheirStepsInOrder)
{
    // One step a line, as the action takes them.
    // clang-format off
    const struct {
        const char* name;
        Action action;
        Steps expected;
    } cases[] = {
        {"Connect", &Connect,
         {"set TaskCode 1", "now", "set StartTime " + Stamp(1),
          "get EntryName", "get UserName", "get Password",
          "run cmd /c rasdial Velstrom QRZT4827 502937",
          "set ResultText first output",
          "now", "set FinishTime " + Stamp(2)}},
        {"Disconnect", &Disconnect,
         {"set TaskCode 2", "now", "set StartTime " + Stamp(1),
          "get EntryName",
          "run cmd /c rasdial Velstrom /disconnect",
          "set ResultText first output",
          "now", "set FinishTime " + Stamp(2)}},
        {"Reconnect", &Reconnect,
         {"set TaskCode 3", "now", "set StartTime " + Stamp(1),
          "get EntryName",
          "run cmd /c rasdial Velstrom /disconnect",
          "set ResultText first output",
          "get EntryName", "get UserName", "get Password",
          "run cmd /c rasdial Velstrom QRZT4827 502937",
          "append ResultText second output",
          "now", "set FinishTime " + Stamp(2)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        // Every case gets two outputs; Connect and Disconnect run one command, so the second goes
        // unused.
        script.outputs = {AnsiText("first output"), AnsiText("second output")};
        // ResultText starts with earlier text, so a first output appended instead of set would
        // leave that text showing.
        RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
        c.action(form, script.Services());
        EXPECT_EQ(script.log, c.expected);
    }
}

TEST(DialActions, ReconnectDialsWithTheFieldsAsTheyStandAfterTheHangUp)
{
    Script script;
    RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
    // The fields change while the hang-up runs; the dial's command has to show the new values, so
    // Reconnect must read the form again after the hang-up instead of reusing what it read for it.
    script.duringFirstCommand = [&form] {
        form.Type(FormField::EntryName, "Other");
        form.Type(FormField::UserName, "");
        form.Type(FormField::Password, "secret");
    };
    Reconnect(form, script.Services());

    Steps commands;
    for (const std::string& step : script.log) {
        if (step.starts_with("run ")) commands.push_back(step);
    }
    // The double space is the empty user name between entry and password.
    EXPECT_EQ(commands, (Steps{"run cmd /c rasdial Velstrom /disconnect", "run cmd /c rasdial Other  secret"}));
}

// An empty output that is set still clears the earlier text, while an empty output that is
// appended keeps what the hang-up wrote; the stamps come out the same in every case.
TEST(DialActions, EmptyOutputEmptiesResultTextWhenSetAndAddsNothingWhenAppended)
{
    const struct {
        const char* name;
        Action action;
        std::vector<AnsiText> outputs;
        AnsiText result;
    } cases[] = {
        {"Connect, nothing printed", &Connect, {""}, ""},
        {"Disconnect, nothing printed", &Disconnect, {""}, ""},
        {"Reconnect, dial printed nothing", &Reconnect, {"hang-up\r\n", ""}, "hang-up\r\n"},
        {"Reconnect, hang-up printed nothing", &Reconnect, {"", "dial\r\n"}, "dial\r\n"},
        {"Reconnect, neither printed", &Reconnect, {"", ""}, ""},
        {"Reconnect, both printed", &Reconnect, {"hang-up\r\n", "dial\r\n"}, "hang-up\r\ndial\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs.assign(c.outputs.begin(), c.outputs.end());
        RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
        c.action(form, script.Services());
        EXPECT_EQ(form.Text(FormField::ResultText), c.result);
        EXPECT_EQ(form.Text(FormField::StartTime), Stamp(1));
        EXPECT_EQ(form.Text(FormField::FinishTime), Stamp(2));
    }
}

// The record goes out exactly once, as the step right after FinishTime is written. It carries the
// stamps, task code, client (empty when Reconnect is pressed) and both outputs joined as the field
// shows them.
TEST(DialActions, HandTheirRecordOnOnceFinishTimeIsWritten)
{
    const struct {
        const char* name;
        std::function<void(DialForm&, const DialServices&)> action;
        std::string record;
    } cases[] = {
        {"Connect", [](DialForm& form, const DialServices& services) { Connect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|1||first output\r\n"},
        {"Disconnect", [](DialForm& form, const DialServices& services) { Disconnect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|2||first output\r\n"},
        {"Reconnect by its button", [](DialForm& form, const DialServices& services) { Reconnect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|3||first output\r\nsecond output"},
        {"Reconnect for a client",
         [](DialForm& form, const DialServices& services) { Reconnect(form, services, "10.0.0.7:50000"); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|3|10.0.0.7:50000|first output\r\nsecond output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs = {AnsiText("first output\r\n"), AnsiText("second output")};
        // NotLogged keeps form reads out of the log, so the record and FinishTime sit at fixed
        // places from its end.
        RecordingForm form(script.log, RecordingForm::Reads::NotLogged, kEarlierOutput);
        DialServices services = script.Services();
        services.recordTask = [&script](const TaskRecord& record) {
            script.log.push_back("record " + record.startTime + "|" + record.finishTime + "|" + record.taskCode + "|" +
                                 record.client + "|" + record.output);
        };
        c.action(form, services);

        // Three entries at least make both indices below valid before they are read.
        ASSERT_GE(script.log.size(), 3u);
        EXPECT_EQ(script.log[script.log.size() - 2], "set FinishTime " + Stamp(2));
        EXPECT_EQ(script.log.back(), c.record);
        EXPECT_EQ(std::count_if(script.log.begin(), script.log.end(),
                                [](const std::string& step) { return step.starts_with("record "); }),
                  1);
    }
}

// With watchers, a task also looks at the line just before its first command
// and just after its last, tells that it has started before the first
// command runs, and keeps each command's exit status and its wall times.
TEST(DialActions, WatchersSeeTheStartTheLineAroundAndEachExitStatus)
{
    // clang-format off
    const struct {
        const char* name;
        Action action;
        std::vector<CommandResult> results;
        Steps expected;
        std::vector<std::optional<std::uint32_t>> statuses;
        bool succeeded;
    } cases[] = {
        {"Connect that failed", &Connect, {{"dialed\r\n", 691u}},
         {"set TaskCode 1", "now", "wall", "set StartTime " + Stamp(1), "line Velstrom", "started 1 line 10.0.0.1",
          "run cmd /c rasdial Velstrom QRZT4827 502937", "set ResultText dialed\r\n", "line Velstrom", "now", "wall",
          "set FinishTime " + Stamp(2), "record 1 691 line 10.0.0.1 -> 10.0.0.2"},
         {691u}, false},
        {"Reconnect", &Reconnect, {{"down\r\n", 0u}, {"up\r\n", 0u}},
         {"set TaskCode 3", "now", "wall", "set StartTime " + Stamp(1), "line Velstrom", "started 3 line 10.0.0.1",
          "run cmd /c rasdial Velstrom /disconnect", "set ResultText down\r\n",
          "run cmd /c rasdial Velstrom QRZT4827 502937", "append ResultText up\r\n", "line Velstrom", "now", "wall",
          "set FinishTime " + Stamp(2), "record 3 0,0 line 10.0.0.1 -> 10.0.0.2"},
         {0u, 0u}, true},
        {"Reconnect whose hang-up shell did not start", &Reconnect, {{"", std::nullopt}, {"up\r\n", 0u}}, {},
         {std::nullopt, 0u}, true},
        {"Disconnect whose shell did not start", &Disconnect, {{"", std::nullopt}}, {}, {std::nullopt}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs = c.results;
        Steps& log = script.log;
        RecordingForm form(log, RecordingForm::Reads::NotLogged, kEarlierOutput);
        AddressV4 nextAddress = 0x0A000001;
        std::optional<TaskRecord> recorded;
        const auto lineText = [](const std::optional<LineState>& line) {
            return line ? Ipv4Text(line->address) : std::string("none");
        };
        DialServices services = script.Services();
        // Reads the Script's nextReading, which the steady clock has just advanced: the wall read
        // after Reading(1) sees 2 and gives 2000, the one after Reading(2) sees 3 and gives 3000,
        // as checked below.
        services.wallNow = [&] {
            log.push_back("wall");
            return WallTime{1000 * script.nextReading, 480};
        };
        services.readLine = [&](const AnsiText& entry) {
            log.push_back("line " + entry);
            return LineState{true, true, nextAddress++};
        };
        // Runs before the first command, so the record already has its start stamp and line before
        // but no exit statuses.
        services.taskStarted = [&](const TaskRecord& record) {
            log.push_back("started " + record.taskCode + " line " + lineText(record.lineBefore));
            EXPECT_TRUE(record.exitStatuses.empty());
            EXPECT_EQ(record.startTime, Stamp(1));
        };
        services.recordTask = [&](const TaskRecord& record) {
            std::string statuses;
            for (const auto& status : record.exitStatuses) {
                if (!statuses.empty()) statuses += ",";
                // A shell that did not start has no status and is shown as "-".
                statuses += status ? std::to_string(*status) : "-";
            }
            log.push_back("record " + record.taskCode + " " + statuses + " line " + lineText(record.lineBefore) +
                          " -> " + lineText(record.lineAfter));
            recorded = record;
        };
        c.action(form, services);

        // The two cases with unstarted shells list no steps; only their statuses and verdicts are
        // checked.
        if (!c.expected.empty()) {
            EXPECT_EQ(log, c.expected);
        }
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->exitStatuses, c.statuses);
        // A Reconnect whose hang-up shell did not start still succeeds on its dial's status 0,
        // while a Disconnect whose only status is missing does not.
        EXPECT_EQ(TaskSucceeded(*recorded), c.succeeded);
        // The wall clock is read with each stamp, after the clock of the stamp.
        EXPECT_EQ(recorded->startedAt, (WallTime{2000, 480}));
        EXPECT_EQ(recorded->finishedAt, (WallTime{3000, 480}));
    }
}

// The wall clock set an hour back between the two stamps (a time sync during
// the dial): the stamps keep what the wall clock said, and the duration is
// what the monotonic clock counted from one stamp to the other.
TEST(DialActions, TheDurationComesFromTheMonotonicClockNotTheWallClock)
{
    // Connect and Disconnect each stamp twice, so each two-reading queue below is used up exactly.
    for (const auto action : {&Connect, &Disconnect}) {
        Script script;
        script.outputs = {AnsiText("out")};
        RecordingForm form(script.log, RecordingForm::Reads::NotLogged, kEarlierOutput);
        DialServices services = script.Services();
        // The second wall reading is an hour back plus 1750 ms, so a duration taken from the wall
        // clock would come out negative.
        std::vector<WallTime> walls = {{1709791600250, 480}, {1709791600250 - 3600000 + 1750, 480}};
        // The difference, 5001750 - 5000000 = 1750, is the expected duration, so these ticks count
        // milliseconds.
        std::vector<std::uint64_t> ticks = {5000000, 5001750};
        services.wallNow = [&] {
            const WallTime wall = walls.front();
            walls.erase(walls.begin());
            return wall;
        };
        services.tickNow = [&] {
            const std::uint64_t tick = ticks.front();
            ticks.erase(ticks.begin());
            return tick;
        };
        std::optional<TaskRecord> recorded;
        services.recordTask = [&recorded](const TaskRecord& record) { recorded = record; };
        action(form, services);
        ASSERT_TRUE(recorded.has_value());
        // Empty queues show each clock was read at both stamps; fewer reads would leave entries
        // behind.
        EXPECT_TRUE(walls.empty() && ticks.empty()) << "each clock is read once at each stamp";
        EXPECT_EQ(recorded->startedAt, (WallTime{1709791600250, 480}));
        EXPECT_EQ(recorded->finishedAt, (WallTime{1709791600250 - 3600000 + 1750, 480}));
        EXPECT_EQ(recorded->durationMilliseconds, 1750u);
    }
}

// Without watchers nothing more is read than the steps above show, and the
// record has no line and no wall times.
TEST(DialActions, WithoutWatchersTheRecordHasNoLineAndNoWallTimes)
{
    Script script;
    script.outputs = {AnsiText("out")};
    RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
    // Only recordTask is added; no wall clock, line reader or start watcher is set.
    DialServices services = script.Services();
    std::optional<TaskRecord> recorded;
    services.recordTask = [&recorded](const TaskRecord& record) { recorded = record; };
    Connect(form, services);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_FALSE(recorded->lineBefore.has_value());
    EXPECT_FALSE(recorded->lineAfter.has_value());
    // With no wall clock set, startedAt stays a default WallTime.
    EXPECT_EQ(recorded->startedAt, WallTime{});
    // A runner that knows only the output gives no status.
    EXPECT_EQ(recorded->exitStatuses, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
    // For this Connect a single missing status is enough for the task not to count as succeeded.
    EXPECT_FALSE(TaskSucceeded(*recorded));
}

}  // namespace
