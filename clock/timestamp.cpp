// OLE Automation dates: built from a clock reading, split and written as a
// time stamp with Chinese unit characters.
#include "clock/timestamp.h"

#include "clock/civil_days.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The unit characters, year to second: in code page 936 as the window writes
// them, and in UTF-8 as the task log holds them; as bytes so that the source
// file's own encoding cannot change them.
struct StampUnit {
    std::string_view cp936;
    std::string_view utf8;
};
constexpr std::array<StampUnit, 6> kUnits = {{
    {"\xC4\xEA", "\xE5\xB9\xB4"},  // 年
    {"\xD4\xC2", "\xE6\x9C\x88"},  // 月
    {"\xC8\xD5", "\xE6\x97\xA5"},  // 日
    {"\xCA\xB1", "\xE6\x97\xB6"},  // 时
    {"\xB7\xD6", "\xE5\x88\x86"},  // 分
    {"\xC3\xEB", "\xE7\xA7\x92"},  // 秒
}};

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

void AppendNumber(AnsiText& text, std::int64_t number, std::size_t unit)
{
    text += std::to_string(number);
    text += kUnits[unit].cp936;
}

// Reads a whole number of at most 4 digits at the front of text.
std::optional<int> TakeNumber(std::string_view& text)
{
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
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
    AppendNumber(text, date.year, 0);
    AppendNumber(text, date.month, 1);
    AppendNumber(text, date.day, 2);
    if (second != 0 || minute != 0 || hour != 0) AppendNumber(text, hour, 3);
    if (second != 0 || minute != 0) AppendNumber(text, minute, 4);
    if (second != 0) AppendNumber(text, second, 5);
    return text;
}

std::optional<std::int64_t> LocalMillisecondsOfStamp(std::string_view stamp)
{
    // Year, month and day always; then hour, minute, second down to the last
    // that is not zero.
    std::array<int, 6> parts{};
    std::size_t taken = 0;
    while (taken < kUnits.size() && !stamp.empty()) {
        const std::optional<int> number = TakeNumber(stamp);
        if (!number || !stamp.starts_with(kUnits[taken].utf8)) return std::nullopt;
        stamp.remove_prefix(kUnits[taken].utf8.size());
        parts[taken++] = *number;
    }
    if (!stamp.empty() || taken < 3) return std::nullopt;
    const auto [year, month, day, hour, minute, second] = parts;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000;
}
