// The ISO 8601 text of wall-clock moments.
#include "clock/wall_time.h"

#include <gtest/gtest.h>

namespace {

TEST(WallTime, IsoTextIsTheLocalTimeWithItsOffset)
{
    const struct {
        std::int64_t unixMilliseconds;
        std::int32_t offsetMinutes;
        const char* expected;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        // 2024-03-07 06:05:09.999 UTC: the milliseconds are dropped.
        {1709791509999, 480, "2024-03-07T14:05:09+08:00"},
        {1709791509000, -300, "2024-03-07T01:05:09-05:00"},
        {1709791509000, 330, "2024-03-07T11:35:09+05:30"},
        // The offset carries the date across midnight, both ways.
        {1709769600000, 480, "2024-03-07T08:00:00+08:00"},
        {1709769600000, -60, "2024-03-06T23:00:00-01:00"},
        {-1000, 0, "1969-12-31T23:59:59+00:00"},
        {2147483648000, 0, "2038-01-19T03:14:08+00:00"},
        {4102444800000, 0, "2100-01-01T00:00:00+00:00"},
        {951782400000, 0, "2000-02-29T00:00:00+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoText({c.unixMilliseconds, c.offsetMinutes}), c.expected);
        // Read back: the same moment, to the second, whatever the offset.
        const std::int64_t second = c.unixMilliseconds - ((c.unixMilliseconds % 1000) + 1000) % 1000;
        EXPECT_EQ(UnixMillisecondsOfIso(c.expected), second) << c.expected;
    }
    for (const char* other : {"2024-03-07T14:05:09Z", "2024-03-07 14:05:09+08:00", "2024-13-07T14:05:09+08:00",
                              "2024-03-07T24:05:09+08:00", "2024-03-07T14:05:09+0800", "2024-03-07T14:05:09*08:00",
                              "2024-03-07T14:05:9+08:00", "", "2024年3月7日14时5分9秒"}) {
        EXPECT_EQ(UnixMillisecondsOfIso(other), std::nullopt) << other;
    }
}

TEST(WallTime, TheClockReadsNowWithAnOffsetOfWholeQuarterHours)
{
    const WallTime now = CurrentWallTime();
    // After this was written, and before the year 2200.
    EXPECT_GT(now.unixMilliseconds, 1765000000000);
    EXPECT_LT(now.unixMilliseconds, 7258118400000);
    EXPECT_EQ(now.offsetMinutes % 15, 0);
    EXPECT_LE(std::abs(now.offsetMinutes), 14 * 60);
}

}  // namespace
