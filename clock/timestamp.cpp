// OLE Automation dates: built from a clock reading, split and written as a
// time stamp with Chinese unit characters.
#include "clock/timestamp.h"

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

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years
// starting on March 1st, so that the leap day ends a year).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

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

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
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
