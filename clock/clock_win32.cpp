// The local clock read as a calendar reading, which holds past 2038.
#include "clock/timestamp.h"
#include "clock/wall_time.h"

#include <windows.h>

DateTime CurrentDateTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DateTimeFromCivil({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
}

std::uint64_t MonotonicMilliseconds()
{
    return GetTickCount64();
}

WallTime CurrentWallTime()
{
    // FILETIME counts 100 ns steps since 1601-01-01 UTC.
    constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;
    const auto count = [](const FILETIME& time) {
        return static_cast<std::int64_t>(ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart);
    };
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    // The bias in force now, daylight saving included.
    FILETIME local{};
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    const std::int64_t offset100ns = count(local) - count(utc);
    return {(count(utc) - kUnixEpochIn100ns) / 10000, static_cast<std::int32_t>(offset100ns / 600000000)};
}
