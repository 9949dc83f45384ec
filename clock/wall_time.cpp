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
    // Adding the offset turns the UTC count into a local one, so the date and clock fields below
    // show local wall time; +480 adds 28,800,000 ms.
    const std::int64_t local = time.unixMilliseconds + std::int64_t{time.offsetMinutes} * 60000;
    // FloorDiv rounds toward negative infinity, so a moment before 1970 falls in the day before
    // with a non-negative remainder: local -1 gives day -1 and second 86399.
    const std::int64_t days = FloorDiv(local, kMillisecondsPerDay);
    const std::int64_t secondOfDay = (local - days * kMillisecondsPerDay) / 1000;
    const CivilDate date = CivilFromDays(days);
    // The sign is printed apart from the magnitude, so -330 comes out as -05:30 rather than with a
    // sign on each part.
    const int offset = std::abs(time.offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), time.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::optional<std::int64_t> UnixMillisecondsOfIso(std::string_view text)
{
    // 2024-03-07T14:05:09+08:00: digits where IsoText writes them, its
    // punctuation everywhere else.
    constexpr std::string_view kShape = "0000-00-00T00:00:00+00:00";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t at = 0; at < kShape.size(); ++at) {
        const bool digit = text[at] >= '0' && text[at] <= '9';
        // Each '0' of the shape needs a digit, the '+' slot takes either sign, and every other
        // position must match the shape exactly.
        const bool wanted = kShape[at] == '0'   ? digit
                            : kShape[at] == '+' ? text[at] == '+' || text[at] == '-'
                                                : text[at] == kShape[at];
        if (!wanted) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - '0');
        return value;
    };
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The sign applies to hours and minutes together: -05:30 gives -330.
    const int offsetMinutes = (number(20, 2) * 60 + number(23, 2)) * (text[19] == '-' ? -1 : 1);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t local =
        (DaysFromCivil(number(0, 4), month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
    // Subtracting the offset turns the local reading back into UTC, so texts of one moment under
    // different offsets give the same value.
    return local - std::int64_t{offsetMinutes} * 60000;
}
