// The local clock for the portable build, through a 64-bit time_t.
#include "clock/timestamp.h"
#include "clock/wall_time.h"

#include <ctime>

// A 32-bit time_t overflows after 2038-01-19, so the build refuses it.
static_assert(sizeof(std::time_t) >= 8, "readings after 2038-01-19 need a 64-bit time_t");

DateTime CurrentDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return DateTimeFromCivil(
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

std::uint64_t MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole milliseconds.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

WallTime CurrentWallTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_gmtoff is in seconds east of UTC; e.g. 28800 gives an offset of 480 minutes.
    return {std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000, static_cast<std::int32_t>(local.tm_gmtoff / 60)};
}
