// A moment as a machine elsewhere reads it: UTC milliseconds with the local
// offset of that moment, and its ISO 8601 text; and the monotonic clock that
// measures how long something took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct WallTime {
    // Milliseconds since 1970-01-01 00:00 UTC.
    std::int64_t unixMilliseconds = 0;
    // Local time minus UTC at that moment, in minutes (+480 in China).
    std::int32_t offsetMinutes = 0;

    bool operator==(const WallTime&) const = default;
};

// The clock now, with the offset in force now.
WallTime CurrentWallTime();

// Milliseconds since some fixed moment (the system's start), from a clock
// that only goes forward: a time sync or a change of the wall clock does not
// move it, so the difference of two readings is the time that passed.
std::uint64_t MonotonicMilliseconds();

// Local time with its offset, whole seconds: 2024-03-07T14:05:09+08:00
// (Z is not used, so a reader always sees the offset the machine used).
std::string IsoText(const WallTime& time);
// IsoText's text read back: the moment in UTC milliseconds, whatever the
// offset; none for any other text.
std::optional<std::int64_t> UnixMillisecondsOfIso(std::string_view text);
