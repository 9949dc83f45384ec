// The address memory and its read-back from the log, the rotation's verdicts
// and pauses, and a Reconnect's rotation played against a scripted line.
#include "dial/address_rotation.h"
#include "clock/civil_days.h"
#include "dial/dial_actions.h"
#include "process/process_values.h"
#include "tests/support/recording_form.h"
#include "text/text_conversions.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kHourMs = 60 * 60 * 1000;
// 2024-03-07 14:05:09 in China (UTC+8).
constexpr WallTime kNow{1709791509000, 480};
constexpr AddressV4 kA = 0x0A400007;  // 10.64.0.7
constexpr AddressV4 kB = 0x0A400009;  // 10.64.0.9
constexpr AddressV4 kC = 0x0A40000B;  // 10.64.0.11

WallTime HoursBefore(double hours)
{
    return {kNow.unixMilliseconds - static_cast<std::int64_t>(hours * kHourMs), 480};
}

TEST(AddressMemory, AnAddressCountsAsUsedForADayAfterItWasLastSeen)
{
    AddressMemory memory;
    memory.Note(kA, HoursBefore(30));
    memory.Note(kA, HoursBefore(23.9));  // seen again: the day counts from here
    memory.Note(kB, HoursBefore(24));    // exactly a day ago: no longer
    memory.Note(kC, HoursBefore(1));
    EXPECT_TRUE(memory.HeldWithinDay(kA, kNow));
    EXPECT_FALSE(memory.HeldWithinDay(kB, kNow));
    EXPECT_TRUE(memory.HeldWithinDay(kC, kNow));
    EXPECT_FALSE(memory.HeldWithinDay(0x0A40000D, kNow));
    // The last seen first, each with its first sighting; the old one gone.
    EXPECT_EQ(memory.Held(kNow), (std::vector<HeldAddress>{{kC, HoursBefore(1), HoursBefore(1)},
                                                           {kA, HoursBefore(30), HoursBefore(23.9)}}));
    EXPECT_EQ(memory.Size(), 2u);
}

TEST(AddressMemory, TheLogsLastDayIsReadBack)
{
    // Lines of today's ten fields and of the nine before; the before
    // address goes with the start, the after one with the finish.
    const std::string log =
        // Two days ago: forgotten.
        "2024年3月5日10时\t2024年3月5日10时0分5秒\t3\t\tout\t0\t0,0\t10.64.0.1\t10.64.0.2\r\n"
        // An hour ago, a Reconnect from A to B (nine fields).
        "2024年3月7日13时5分\t2024年3月7日13时5分8秒\t3\t1.2.3.4:5\tout\\r\\n\t0\t0,0\t10.64.0.7\t10.64.0.9\r\n"
        // Another program's line, and one with no address: passed over.
        "writer 17\r\n"
        "2024年3月7日13时6分\t2024年3月7日13时6分1秒\t2\t\tout\t0\t0\t\t\t4\r\n"
        // Half an hour ago, a Connect that brought up C (ten fields).
        "2024年3月7日13时35分\t2024年3月7日13时35分9秒\t1\t\tout\t0\t0\t\t10.64.0.11\t5\r\n"
        // A line cut short at the end: may still be being written.
        "2024年3月7日14时\t2024年3月7日14时0分1秒\t1\t\tout\t0\t0\t\t10.64.0.13";
    AddressMemory memory;
    EXPECT_EQ(ReadBackAddresses(log, kNow, memory), 3u);
    const auto at = [](int hour, int minute, int second) {
        const std::int64_t local = (DaysFromCivil(2024, 3, 7) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
        return WallTime{local - 480 * 60 * 1000, 480};
    };
    EXPECT_EQ(memory.Held(kNow), (std::vector<HeldAddress>{{kC, at(13, 35, 9), at(13, 35, 9)},
                                                           {kB, at(13, 5, 8), at(13, 5, 8)},
                                                           {kA, at(13, 5, 0), at(13, 5, 0)}}));
}

// A clock that ran ahead and was corrected: what was stamped "in the future"
// counts from now, not from that future, and goes a day after now.
TEST(AddressMemory, ASightingInTheFutureCountsFromNow)
{
    AddressMemory memory;
    memory.Note(kA, HoursBefore(-72));  // stamped three days ahead
    memory.Note(kB, HoursBefore(1));
    memory.Forget(kNow);
    EXPECT_EQ(memory.Held(kNow), (std::vector<HeldAddress>{{kA, kNow, kNow}, {kB, HoursBefore(1), HoursBefore(1)}}));
    const WallTime dayLater{kNow.unixMilliseconds + 24 * kHourMs, 480};
    EXPECT_FALSE(memory.HeldWithinDay(kA, dayLater));
    EXPECT_EQ(memory.Held(dayLater), std::vector<HeldAddress>{});
}

// Each moment from the field written with its offset where the line has
// one; a zone that changed its offset since (here from +08:00 to +09:00)
// moves nothing. Moments later than now are passed over.
TEST(AddressMemory, TheLogsMomentsAreReadWithTheirOwnOffsets)
{
    const std::string log =
        // Written at +08:00, read at +09:00: the ISO fields tell the moment.
        "2024年3月7日13时5分\t2024年3月7日13时5分8秒\t3\t\tout\t0\t0,0\t10.64.0.7\t10.64.0.9\t1"
        "\t2024-03-07T13:05:00+08:00\t2024-03-07T13:05:08+08:00\r\n"
        // An older line without them: its local stamps, with now's offset.
        "2024年3月7日14时0分\t2024年3月7日14时0分1秒\t1\t\tout\t0\t0\t\t10.64.0.11\t2\r\n"
        // Stamped while the clock ran a day ahead: passed over.
        "2024年3月8日15时\t2024年3月8日15时0分1秒\t1\t\tout\t0\t0\t\t10.64.0.13\t3"
        "\t2024-03-08T15:00:00+09:00\t2024-03-08T15:00:01+09:00\r\n";
    // 2024-03-07 15:05:09 at +09:00: the same moment as kNow.
    const WallTime now{kNow.unixMilliseconds, 540};
    AddressMemory memory;
    EXPECT_EQ(ReadBackAddresses(log, now, memory), 3u);
    const auto at = [](int hour, int minute, int second, int offsetMinutes) {
        const std::int64_t local = (DaysFromCivil(2024, 3, 7) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
        return WallTime{local - offsetMinutes * 60 * 1000, 540};
    };
    // Read with now's offset, B and A would be an hour earlier than C.
    EXPECT_EQ(memory.Held(now), (std::vector<HeldAddress>{{kB, at(13, 5, 8, 480), at(13, 5, 8, 480)},
                                                          {kA, at(13, 5, 0, 480), at(13, 5, 0, 480)},
                                                          {kC, at(14, 0, 1, 540), at(14, 0, 1, 540)}}));
}

TEST(AddressRotation, EachTryIsJudgedOnItsDialAndTheLinesAddress)
{
    AddressMemory memory;
    memory.Note(kB, HoursBefore(1));
    const LineState down{true, false, 0};
    const auto up = [](AddressV4 address) { return LineState{true, true, address}; };
    const struct {
        const char* what;
        TryResult result;
        std::uint32_t tryNumber;
        TaskFailure failure;
        bool again;
    } cases[] = {
        {"a new address", {0u, up(kC)}, 1, TaskFailure::None, false},
        {"the address before the task", {0u, up(kA)}, 1, TaskFailure::SameAddress, true},
        {"an address held an hour ago", {0u, up(kB)}, 1, TaskFailure::SameAddress, true},
        {"the last try, on the same address", {0u, up(kA)}, 3, TaskFailure::SameAddress, false},
        {"a failed dial", {619u, up(kA)}, 2, TaskFailure::DialFailed, true},
        {"a shell that did not start", {std::nullopt, std::nullopt}, 1, TaskFailure::DialFailed, true},
        {"a refusal of the account is not tried again", {691u, down}, 1, TaskFailure::DialFailed, false},
        {"an expired password neither", {648u, down}, 1, TaskFailure::DialFailed, false},
        {"exit 0 and the line down", {0u, down}, 1, TaskFailure::LineDown, true},
        {"the line not looked at", {0u, std::nullopt}, 1, TaskFailure::None, false},
    };
    for (const auto& c : cases) {
        const TryVerdict verdict = JudgeTry(c.result, kA, memory, kNow, c.tryNumber, 2);
        EXPECT_EQ(verdict.failure, c.failure) << c.what;
        EXPECT_EQ(verdict.again, c.again) << c.what;
    }
    // A line that was down before the task: any address not held is new.
    EXPECT_EQ(JudgeTry({0u, up(kA)}, std::nullopt, memory, kNow, 1, 2).failure, TaskFailure::None);
}

TEST(AddressRotation, PausesDoubleFromTwoSecondsUpToThirty)
{
    std::vector<std::uint64_t> pauses;
    for (std::uint32_t tryNumber = 2; tryNumber <= 11; ++tryNumber) {
        pauses.push_back(PauseBeforeTryMilliseconds(tryNumber));
    }
    EXPECT_EQ(pauses, (std::vector<std::uint64_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000, 30000}));
}

// A dial that exits 0 and leaves no adapter of the entry's name.
constexpr AddressV4 kNoAdapter = 0xFFFFFFFF;

// A Reconnect against a scripted line: each dial brings the line up with the
// next address of the script (or leaves it down for a 0, without its adapter
// for kNoAdapter); each look reads the line as the last dial left it, unless
// `looks` says otherwise for the next looks. Commands, looks and pauses go
// into steps, in the order they came.
struct ScriptedLine {
    Steps log;
    Steps steps;
    std::deque<CommandResult> dials;
    std::deque<AddressV4> addresses;
    std::deque<LineState> looks;
    LineState line{true, true, kA};
    std::vector<std::uint64_t> pauses;
    // How many pauses go by before one says to stop; none: never.
    std::optional<std::size_t> stopAtPause;
    std::int64_t clock = kNow.unixMilliseconds;
    std::optional<TaskRecord> recorded;
    AddressMemory memory;

    DialServices Services(std::uint32_t tries)
    {
        DialServices services{
            [this](const AnsiText& command) {
                log.push_back(command);
                if (command.ends_with("/disconnect")) {
                    steps.push_back("hang up");
                    line = {true, false, 0};
                    return CommandResult{"down\r\n", 0u};
                }
                CommandResult result = dials.front();
                dials.pop_front();
                steps.push_back("dial " + (result.exitStatus ? std::to_string(*result.exitStatus) : "-"));
                if (result.exitStatus == 0u) {
                    const AddressV4 next = addresses.front();
                    addresses.pop_front();
                    line = next == kNoAdapter ? LineState{} : LineState{true, next != 0, next};
                }
                return result;
            },
            [] {
                return DateTimeFromCivil({2024, 3, 7, 14, 5, 9});
            },
        };
        services.recordTask = [this](const TaskRecord& record) { recorded = record; };
        services.readLine = [this](const AnsiText&) {
            LineState look = line;
            if (!looks.empty()) {
                look = looks.front();
                looks.pop_front();
            }
            steps.push_back(!look.found ? "look: no adapter"
                            : look.up   ? "look: " + Ipv4Text(look.address)
                                        : "look: down");
            return look;
        };
        services.wallNow = [this] { return WallTime{clock, 480}; };
        services.addresses = &memory;
        services.newAddressTries = tries;
        services.pause = [this](std::uint64_t milliseconds) {
            pauses.push_back(milliseconds);
            steps.push_back("pause " + std::to_string(milliseconds));
            clock += static_cast<std::int64_t>(milliseconds);
            return !stopAtPause || pauses.size() <= *stopAtPause;
        };
        return services;
    }
};

std::string Utf8Of(const AnsiText& text)
{
    return TextToUtf8(text);
}

TEST(AddressRotation, AReconnectDialsAgainUntilTheAddressIsNew)
{
    TextCodePage = kChineseCodePage;
    ScriptedLine script;
    script.dials = {{"dialed 1\r\n", 0u}, {"dialed 2\r\n", 0u}, {"dialed 3\r\n", 0u}};
    // Same, held an hour ago, new.
    script.addresses = {kA, kB, kC};
    script.memory.Note(kB, HoursBefore(1));
    Steps formLog;
    RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
    Reconnect(form, script.Services(3), "192.168.1.20:50000");

    ASSERT_TRUE(script.recorded);
    const TaskRecord& record = *script.recorded;
    EXPECT_EQ(record.tries, 3u);
    EXPECT_EQ(record.failure, TaskFailure::None);
    EXPECT_TRUE(TaskSucceeded(record));
    EXPECT_EQ(record.exitStatuses, (std::vector<std::optional<std::uint32_t>>{0u, 0u, 0u, 0u, 0u, 0u}));
    EXPECT_EQ(record.lineAfter, (LineState{true, true, kC}));
    EXPECT_EQ(script.pauses, (std::vector<std::uint64_t>{2000, 4000}));
    const std::string expected =
        "down\r\ndialed 1\r\n"
        "--- 第2次拨号 (try 2 of 4): 地址 10.64.0.7 已用过 (address used), 等 2 秒 (wait 2 s) ---\r\n"
        "down\r\ndialed 2\r\n"
        "--- 第3次拨号 (try 3 of 4): 地址 10.64.0.9 已用过 (address used), 等 4 秒 (wait 4 s) ---\r\n"
        "down\r\ndialed 3\r\n";
    EXPECT_EQ(Utf8Of(record.output), expected);
    // The window shows what the record holds.
    EXPECT_EQ(Utf8Of(form.Text(FormField::ResultText)), expected);
    EXPECT_TRUE(script.memory.HeldWithinDay(kC, WallTime{script.clock, 480}));
}

TEST(AddressRotation, WhatComesBeforeAHangUpComesBeforeEachOne)
{
    // The pool takes the line's entry out there: before Disconnect's and
    // Reconnect's hang-up, and before every further try's.
    for (const bool rotation : {false, true}) {
        SCOPED_TRACE(rotation ? "rotation" : "Disconnect");
        ScriptedLine script;
        script.dials = {{"dialed 1\r\n", 0u}, {"dialed 2\r\n", 0u}, {"dialed 3\r\n", 0u}};
        script.addresses = {kA, kA, kC};
        DialServices services = script.Services(3);
        std::vector<std::string> commands;
        std::vector<std::size_t> hooks;
        services.runCommand = [&commands, inner = services.runCommand](const AnsiText& command) {
            commands.push_back(TextToUtf8(command));
            return inner(command);
        };
        services.beforeHangUp = [&] { hooks.push_back(commands.size()); };
        Steps formLog;
        RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
        if (rotation) {
            Reconnect(form, services, "192.168.1.20:50000");
        } else {
            Disconnect(form, services);
        }
        std::vector<std::size_t> hangUps;
        for (std::size_t index = 0; index < commands.size(); ++index) {
            if (commands[index].ends_with("/disconnect")) hangUps.push_back(index);
        }
        EXPECT_EQ(hooks, hangUps);
        EXPECT_EQ(hooks.size(), rotation ? 3u : 1u);
    }
}

// Looks 250 ms apart, then one pause before a try.
std::vector<std::uint64_t> LooksThenPause(std::size_t looks, std::uint64_t pause)
{
    std::vector<std::uint64_t> pauses(looks, kAddressSettleStepMilliseconds);
    pauses.push_back(pause);
    return pauses;
}

TEST(AddressRotation, ARotationEndsAsItsTriesOrTheWindowDo)
{
    TextCodePage = kChineseCodePage;
    const LineState down{true, false, 0};
    const struct {
        const char* what;
        std::deque<CommandResult> dials;
        std::deque<AddressV4> addresses;
        std::deque<LineState> looks;
        std::optional<std::size_t> stopAtPause;
        std::uint32_t tries;
        std::uint32_t dialed;
        TaskFailure failure;
        std::vector<std::uint64_t> pauses;
    } cases[] = {
        {"the tries run out on used addresses",
         {{"", 0u}, {"", 0u}, {"", 0u}},
         {kA, kA, kA},
         {},
         {},
         2,
         3,
         TaskFailure::SameAddress,
         {2000, 4000}},
        {"the last dial fails", {{"", 0u}, {"", 619u}}, {kA}, {}, {}, 1, 2, TaskFailure::DialFailed, {2000}},
        {"a refused account ends it at once", {{"", 691u}}, {}, {}, {}, 3, 1, TaskFailure::DialFailed, {}},
        {"the window closes in the first pause", {{"", 0u}}, {kA}, {}, 0, 3, 1, TaskFailure::Closed, {2000}},
        // The adapter shows its address only at the third look after the
        // dial: looked at again every 250 ms, not dialed again.
        {"an address that comes a moment late",
         {{"", 0u}},
         {kC},
         {{true, true, kA}, down, down},
         {},
         3,
         1,
         TaskFailure::None,
         {250, 250}},
        // Looked at for 5 s, then hung up and dialed again.
        {"a line that stays down after its dial",
         {{"", 0u}, {"", 0u}},
         {0, kC},
         {},
         {},
         1,
         2,
         TaskFailure::None,
         LooksThenPause(20, 2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine script;
        script.dials = c.dials;
        script.addresses = c.addresses;
        script.looks = c.looks;
        script.stopAtPause = c.stopAtPause;
        Steps formLog;
        RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
        Reconnect(form, script.Services(c.tries));
        ASSERT_TRUE(script.recorded);
        EXPECT_EQ(script.recorded->tries, c.dialed);
        EXPECT_EQ(TaskFailureOf(*script.recorded), c.failure);
        EXPECT_EQ(script.pauses, c.pauses);
    }
}

// Each further try hangs up, pauses, then dials: the pause comes after the
// hang-up, never between a hang-up and its dial.
TEST(AddressRotation, EveryStepOfARotationInOneSequence)
{
    TextCodePage = kChineseCodePage;
    // The first look and the Reconnect's own hang-up and dial.
    const Steps start = {"look: 10.64.0.7", "hang up", "dial 0"};
    const auto then = [&](Steps more) {
        Steps all = start;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    Steps settling;
    for (std::uint64_t waited = 0; waited < kAddressSettleMilliseconds; waited += kAddressSettleStepMilliseconds) {
        settling.insert(settling.end(), {"pause 250", "look: no adapter"});
    }
    Steps noAdapter = {"look: 10.64.0.7", "hang up", "dial 0", "look: no adapter"};
    noAdapter.insert(noAdapter.end(), settling.begin(), settling.end());
    const struct {
        const char* what;
        std::deque<CommandResult> dials;
        std::deque<AddressV4> addresses;
        std::optional<std::size_t> stopAtPause;
        TaskFailure failure;
        Steps steps;
        // The result field's last line.
        std::string lastLine;
    } cases[] = {
        {"the same address, then a new one",
         {{"", 0u}, {"", 0u}},
         {kA, kC},
         {},
         TaskFailure::None,
         then({"look: 10.64.0.7", "hang up", "pause 2000", "dial 0", "look: 10.64.0.11"}),
         ""},
        {"a 619 after the first pause, then a new address",
         {{"", 0u}, {"", 619u}, {"", 0u}},
         {kA, kC},
         {},
         TaskFailure::None,
         then({"look: 10.64.0.7", "hang up", "pause 2000", "dial 619", "look: down", "hang up", "pause 4000", "dial 0",
               "look: 10.64.0.11"}),
         ""},
        {"a refused account is not dialed again",
         {{"", 0u}, {"", 691u}},
         {kA},
         {},
         TaskFailure::DialFailed,
         then({"look: 10.64.0.7", "hang up", "pause 2000", "dial 691", "look: down"}),
         "--- 没有换到新地址 (no new address): 拨号失败 (dial failed: 691) ---"},
        {"a close in the first pause leaves the line down, looked at",
         {{"", 0u}},
         {kA},
         0,
         TaskFailure::Closed,
         then({"look: 10.64.0.7", "hang up", "pause 2000", "look: down"}),
         "--- 窗口已关闭, 线路已挂断, 未再拨号 (window closed: the line was hung up and is left down) ---"},
        {"no adapter of the entry's name: not dialed again",
         {{"", 0u}},
         {kNoAdapter},
         {},
         TaskFailure::AdapterNotFound,
         noAdapter,
         "--- 没有换到新地址 (no new address): 找不到与拨号连接同名的网络连接, 不再拨号 (no adapter of the entry's "
         "name: not dialed again) ---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine script;
        script.dials = c.dials;
        script.addresses = c.addresses;
        script.stopAtPause = c.stopAtPause;
        Steps formLog;
        RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
        Reconnect(form, script.Services(3));
        EXPECT_EQ(script.steps, c.steps);
        ASSERT_TRUE(script.recorded);
        EXPECT_EQ(TaskFailureOf(*script.recorded), c.failure);
        // The record's line after is the last look's.
        ASSERT_TRUE(script.recorded->lineAfter);
        EXPECT_EQ(script.recorded->lineAfter, script.line);
        const std::string shown = Utf8Of(form.Text(FormField::ResultText));
        if (c.lastLine.empty()) {
            EXPECT_FALSE(shown.ends_with("---\r\n")) << shown;
        } else {
            EXPECT_TRUE(shown.ends_with(c.lastLine + "\r\n")) << shown;
        }
    }
}

// The rotation forgets at every note: without anyone reading the memory, it
// holds only the day's addresses.
TEST(AddressMemory, ARotationKeepsTheMemoryToTheDay)
{
    TextCodePage = kChineseCodePage;
    ScriptedLine script;
    for (AddressV4 old = 1; old <= 50; ++old) script.memory.Note(old, HoursBefore(30));
    script.memory.Note(kB, HoursBefore(-5));
    script.dials = {{"dialed\r\n", 0u}};
    script.addresses = {kC};
    Steps formLog;
    RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
    Reconnect(form, script.Services(1));
    // A (before), B (clamped to now), C (after).
    EXPECT_EQ(script.memory.Size(), 3u);
    EXPECT_TRUE(script.memory.HeldWithinDay(kB, kNow));
    EXPECT_FALSE(script.memory.HeldWithinDay(kB, WallTime{kNow.unixMilliseconds + 24 * kHourMs + 1, 480}));
}

TEST(AddressRotation, WithoutTriesAReconnectDialsOnceAsAlways)
{
    ScriptedLine script;
    script.dials = {{"dialed\r\n", 0u}};
    script.addresses = {kA};
    Steps formLog;
    RecordingForm form(formLog, RecordingForm::Reads::NotLogged);
    Reconnect(form, script.Services(0));
    ASSERT_TRUE(script.recorded);
    EXPECT_EQ(script.recorded->tries, 1u);
    EXPECT_TRUE(TaskSucceeded(*script.recorded));
    EXPECT_TRUE(script.pauses.empty());
    EXPECT_EQ(script.recorded->output, "down\r\ndialed\r\n");
}

}  // namespace
