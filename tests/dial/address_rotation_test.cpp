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

TEST(AddressMemory, ReadsTheWindowsTimeStamps)
{
    const std::int64_t day = DaysFromCivil(2024, 3, 7) * 86400 * 1000;
    const struct {
        const char* stamp;
        std::optional<std::int64_t> local;
    } cases[] = {
        {"2024年3月7日14时5分9秒", day + ((14 * 60 + 5) * 60 + 9) * 1000},
        {"2024年3月7日14时5分", day + (14 * 60 + 5) * 60 * 1000},
        {"2024年3月7日14时", day + 14 * kHourMs},
        {"2024年3月7日", day},
        {"2024年3月7日0时0分9秒", day + 9000},
        {"2024年3月", std::nullopt},
        {"2024年13月7日", std::nullopt},
        {"2024年3月7日14时5分9秒 ", std::nullopt},
        {"2024-03-07T14:05:09+08:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalMillisecondsOfStamp(c.stamp), c.local) << c.stamp;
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

// A Reconnect against a scripted line: each dial brings the line up with the
// next address of the script (or leaves it down for a 0); each look reads the
// line as the last dial left it, unless `looks` says otherwise for the next
// looks.
struct ScriptedLine {
    Steps log;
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
                    line = {true, false, 0};
                    return CommandResult{"down\r\n", 0u};
                }
                CommandResult result = dials.front();
                dials.pop_front();
                if (result.exitStatus == 0u) {
                    const AddressV4 next = addresses.front();
                    addresses.pop_front();
                    line = {true, next != 0, next};
                }
                return result;
            },
            [] {
                return DateTimeFromCivil({2024, 3, 7, 14, 5, 9});
            },
        };
        services.recordTask = [this](const TaskRecord& record) { recorded = record; };
        services.readLine = [this](const AnsiText&) {
            if (looks.empty()) return line;
            const LineState look = looks.front();
            looks.pop_front();
            return look;
        };
        services.wallNow = [this] { return WallTime{clock, 480}; };
        services.addresses = &memory;
        services.newAddressTries = tries;
        services.pause = [this](std::uint64_t milliseconds) {
            pauses.push_back(milliseconds);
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
