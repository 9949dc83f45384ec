// Time stamps: the OLE date of a clock reading and the text of a stamp.
#include "clock/timestamp.h"
#include "clock/civil_days.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

// The table below is written in UTF-8 for reading; stamps are code page 936.
std::string InCodePage936(std::string text)
{
    const std::pair<const char*, const char*> units[] = {
        {"年", "\xC4\xEA"}, {"月", "\xD4\xC2"}, {"日", "\xC8\xD5"},
        {"时", "\xCA\xB1"}, {"分", "\xB7\xD6"}, {"秒", "\xC3\xEB"},
    };
    // Each unit character is replaced wherever it occurs; all other bytes, digits included, are
    // left as they are.
    for (const auto& [utf8, gbk] : units) {
        // The search resumes at the position just replaced. The two replacement bytes are shorter
        // than the three-byte UTF-8 unit, so they cannot match it again.
        for (auto at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at)) {
            text.replace(at, std::string(utf8).size(), gbk);
        }
    }
    return text;
}

// DateTime counts days, so half a second is 0.5 of the 86400 seconds in one day; the rounding
// cases add it to land exactly on the round-up boundary.
constexpr double kHalfSecond = 0.5 / 86400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Builds a DateTime from civil fields, with the time of day defaulting to midnight so that
// date-only cases need only three arguments.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return DateTimeFromCivil({year, month, day, hour, minute, second});
}

// The whole part counts days from 1899-12-30 and the fraction is hours over 24; for example,
// 2024-03-07 18:00 is day 45358 plus 18/24, which is 45358.75.
TEST(DateTimeFromCivil, CountsDaysFromTheEndOf1899WithTheTimeOfDayAsFraction)
{
    const struct {
        CivilTime time;
        DateTime expected;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1899, 12, 30, 12, 0, 0}, 0.5},
        {{1900, 2, 28, 0, 0, 0}, 60.0},
        {{1900, 3, 1, 0, 0, 0}, 61.0},  // 1900 has no leap day
        {{2024, 3, 7, 18, 0, 0}, 45358.75},
        {{2038, 1, 19, 3, 14, 8}, 50424.0 + (3 * 3600 + 14 * 60 + 8) / 86400.0},
        {{2040, 7, 1, 6, 0, 0}, 51318.25},
        // Before the epoch the day counts back and the time still counts forward.
        {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{1800, 1, 1, 18, 0, 0}, -36522.75},
        {{100, 1, 1, 0, 0, 0}, kEarliestDateTime},
        {{9999, 12, 31, 0, 0, 0}, kLatestDateTime},
    };
    for (const auto& c : cases) {
        // The trace labels each failure with the civil time being converted, since the table rows
        // have no names.
        SCOPED_TRACE(testing::Message() << c.time.year << '-' << c.time.month << '-' << c.time.day << ' ' << c.time.hour
                                        << ':' << c.time.minute << ':' << c.time.second);
        EXPECT_DOUBLE_EQ(DateTimeFromCivil(c.time), c.expected);
    }
}

// Trailing zero units are dropped, but zeros ahead of a non-zero unit are kept, as 0:00:07 shows.
// A round-up that carries past 23:59:59 moves to the next midnight, so the whole time part
// disappears.
TEST(TimestampText, WritesDateAndTimeDownToTheLastNonZeroUnit)
{
    const struct {
        DateTime value;
        const char* expected;
    } cases[] = {
        {At(2024, 3, 7, 14, 5, 9), "2024年3月7日14时5分9秒"},
        {At(2024, 3, 7, 14, 5, 0), "2024年3月7日14时5分"},
        {At(2024, 3, 7, 14, 0, 0), "2024年3月7日14时"},
        {At(2024, 3, 7, 0, 0, 0), "2024年3月7日"},
        {At(2024, 3, 7, 0, 0, 7), "2024年3月7日0时0分7秒"},
        {At(2024, 3, 7, 0, 5, 0), "2024年3月7日0时5分"},
        {At(2024, 11, 23, 9, 30, 0), "2024年11月23日9时30分"},
        {At(2024, 3, 7, 23, 59, 59), "2024年3月7日23时59分59秒"},
        {At(2000, 2, 29, 12, 0, 1), "2000年2月29日12时0分1秒"},
        // Rounded to the nearest second, a half second upward.
        {At(2024, 3, 7, 14, 5, 9) + 0.49 / 86400, "2024年3月7日14时5分9秒"},
        {At(2024, 3, 7, 14, 5, 9) + kHalfSecond, "2024年3月7日14时5分10秒"},
        {At(2024, 3, 7, 23, 59, 59) + kHalfSecond, "2024年3月8日"},
        {At(2024, 12, 31, 23, 59, 59) + kHalfSecond, "2025年1月1日"},
        // Past the end of the 32-bit seconds count.
        {At(2038, 1, 19, 3, 14, 8), "2038年1月19日3时14分8秒"},
        {At(2040, 7, 1, 8, 9, 10), "2040年7月1日8时9分10秒"},
        // Before 1899-12-30, where the fraction is the time of day however signed.
        {-1.25, "1899年12月29日6时"},
        {-1.0, "1899年12月29日"},
        {At(1800, 1, 1, 18, 30, 15), "1800年1月1日18时30分15秒"},
        {At(1899, 12, 29, 23, 59, 59) - kHalfSecond, "1899年12月30日"},
        {At(1899, 12, 28, 23, 59, 59) - kHalfSecond, "1899年12月29日"},
        {-0.5, "1899年12月30日12时"},
        // Clamped to 0100-01-01 .. 9999-12-31 00:00; not-a-number takes the upper end.
        {kLatestDateTime, "9999年12月31日"},
        {kLatestDateTime + 0.75, "9999年12月31日"},
        {1e300, "9999年12月31日"},
        {kInfinity, "9999年12月31日"},
        {kNaN, "9999年12月31日"},
        {kEarliestDateTime, "100年1月1日"},
        {kEarliestDateTime - 0.5, "100年1月1日"},
        {-kInfinity, "100年1月1日"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", expected " << c.expected);
        // The expected text is converted before comparing, because TimestampText returns code page
        // 936 bytes while the table is written in UTF-8.
        EXPECT_EQ(TimestampText(c.value), InCodePage936(c.expected));
    }
}

// The stamps as the task log holds them, in UTF-8, read back.
TEST(LocalMillisecondsOfStamp, ReadsTheWindowsStamps)
{
    // Milliseconds at midnight of 2024-03-07, on the day count of DaysFromCivil; the expected
    // values add the time of day to it.
    const std::int64_t day = DaysFromCivil(2024, 3, 7) * 86400 * 1000;
    // A stamp must end at a day, hour, minute or second unit with nothing after it. An unfinished
    // date, month 13, a trailing space, ISO text and an empty string all give nullopt.
    const struct {
        const char* stamp;
        std::optional<std::int64_t> local;
    } cases[] = {
        {"2024年3月7日14时5分9秒", day + ((14 * 60 + 5) * 60 + 9) * 1000},
        {"2024年3月7日14时5分", day + (14 * 60 + 5) * 60 * 1000},
        {"2024年3月7日14时", day + 14 * 3600 * 1000},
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

TEST(CurrentDateTime, ReadsTheLocalClockInWholeSeconds)
{
    // Retried so that a tick of the seconds between the two readings cannot
    // make it fail.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // CurrentDateTime is bracketed by two readings of the whole-second clock. If they agree,
        // the second cannot have changed during the call.
        const std::time_t before = std::time(nullptr);
        const DateTime now = CurrentDateTime();
        const std::time_t after = std::time(nullptr);
        if (before != after) continue;

        // Converted to seconds, the reading must sit within a millisecond of a whole number, which
        // shows the clock is truncated to seconds.
        const double seconds = now * 86400;
        EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
        std::tm local{};
#ifdef _WIN32
        // The reentrant local-time call differs by platform; both fill the caller's std::tm.
        localtime_s(&local, &before);
#else
        localtime_r(&before, &local);
#endif
        // Comparing the stamp text, which is rounded to the second, avoids comparing two doubles
        // computed by different routes.
        EXPECT_EQ(TimestampText(now), TimestampText(At(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                       local.tm_hour, local.tm_min, local.tm_sec)));
        return;
    }
    // Five ticks in a row would mean the check never got a stable second, so the test is skipped
    // rather than failed.
    GTEST_SKIP() << "the clock ticked during every attempt";
}

}  // namespace
