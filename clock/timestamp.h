// Local date and time as an OLE Automation date, and the text of a time stamp.
#pragma once

#include "text/text_types.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Days since 1899-12-30 00:00; the fraction is the time of day. Before that
// day the integer part counts back and the fraction's absolute value is still
// the time of day (-1.25 is 1899-12-29 06:00).
using DateTime = double;

// A local wall-clock reading, whole seconds.
struct CivilTime {
    int year;
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
};

inline constexpr DateTime kEarliestDateTime = -657434.0;  // 0100-01-01 00:00:00
inline constexpr DateTime kLatestDateTime = 2958465.0;    // 9999-12-31 00:00:00

// The DateTime of a reading on the proleptic Gregorian calendar.
DateTime DateTimeFromCivil(const CivilTime& time);

// The local clock now, whole seconds, the milliseconds dropped.
DateTime CurrentDateTime();

// For instance 2024年3月7日14时5分9秒: the date, then the time down to its last
// non-zero unit (nothing at midnight), in TextCodePage. Never empty.
AnsiText TimestampText(DateTime value);

// The time stamp as TimestampText writes it, in UTF-8 (as the task log holds
// it), read back as milliseconds of local time since 1970; none for any
// other text.
std::optional<std::int64_t> LocalMillisecondsOfStamp(std::string_view stamp);
