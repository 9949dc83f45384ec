// The ISO 8601 text of a wall-clock moment.
#include "clock/wall_time.h"

#include "clock/civil_days.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

}  // namespace

std::string IsoText(const WallTime& time)
{
    const std::int64_t local = time.unixMilliseconds + std::int64_t{time.offsetMinutes} * 60000;
    const std::int64_t days = FloorDiv(local, kMillisecondsPerDay);
    const std::int64_t secondOfDay = (local - days * kMillisecondsPerDay) / 1000;
    const CivilDate date = CivilFromDays(days);
    const int offset = std::abs(time.offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), time.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}
