// OLE Automation dates: built from a clock reading, split and written as a
// time stamp with Chinese unit characters.
#include "clock/timestamp.h"

#include "clock/civil_days.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The unit characters in code page 936, as bytes so that the source file's
// own encoding cannot change them.
constexpr const char* kYear = "\xC4\xEA";
constexpr const char* kMonth = "\xD4\xC2";
constexpr const char* kDay = "\xC8\xD5";
constexpr const char* kHour = "\xCA\xB1";
constexpr const char* kMinute = "\xB7\xD6";
constexpr const char* kSecond = "\xC3\xEB";

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kOleEpochToUnixEpochDays = 25569;

// Seconds since 1899-12-30 00:00, rounded to the nearest second with a half
// second counting upward. The binary fraction of a day is off by up to some
// tens of microseconds near the top of the range; the millisecond of slack
// keeps a reading of exactly h:m:s.5 on the upper side.
std::int64_t RoundedSecondsSinceEpoch(DateTime value)
{
    const double dayPart = std::trunc(value);
    // Before the epoch the fraction is negative but still counts forward
    // from the start of its day.
    const double timeOfDay = std::fabs(value - dayPart);
    const auto seconds = static_cast<std::int64_t>(std::floor(timeOfDay * kSecondsPerDay + 0.5 + 1e-3));
    return static_cast<std::int64_t>(dayPart) * kSecondsPerDay + seconds;
}

void AppendNumber(AnsiText& text, std::int64_t number, const char* unit)
{
    text += std::to_string(number);
    text += unit;
}

}  // namespace

DateTime DateTimeFromCivil(const CivilTime& time)
{
    const auto day = static_cast<double>(DaysFromCivil(time.year, time.month, time.day) + kOleEpochToUnixEpochDays);
    const double timeOfDay = (time.hour * 3600.0 + time.minute * 60.0 + time.second) / kSecondsPerDay;
    return day < 0 ? day - timeOfDay : day + timeOfDay;
}

AnsiText TimestampText(DateTime value)
{
    // Written this way round so that not-a-number also takes the upper end.
    if (!(value <= kLatestDateTime)) {
        value = kLatestDateTime;
    } else if (value < kEarliestDateTime) {
        value = kEarliestDateTime;
    }

    const std::int64_t total = RoundedSecondsSinceEpoch(value);
    const std::int64_t days = FloorDiv(total, kSecondsPerDay);
    const std::int64_t secondOfDay = total - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days - kOleEpochToUnixEpochDays);
    const std::int64_t hour = secondOfDay / 3600;
    const std::int64_t minute = secondOfDay / 60 % 60;
    const std::int64_t second = secondOfDay % 60;

    AnsiText text;
    AppendNumber(text, date.year, kYear);
    AppendNumber(text, date.month, kMonth);
    AppendNumber(text, date.day, kDay);
    if (second != 0 || minute != 0 || hour != 0) AppendNumber(text, hour, kHour);
    if (second != 0 || minute != 0) AppendNumber(text, minute, kMinute);
    if (second != 0) AppendNumber(text, second, kSecond);
    return text;
}
