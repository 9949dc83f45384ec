// Process-wide values fixed once at start-up and only read afterwards.
#pragma once

#include <cstdint>

// Code page in which every AnsiText is written (simplified Chinese).
inline constexpr std::int32_t kChineseCodePage = 936;

extern std::int32_t TextCodePage;
// (major & 0xFF) << 8 | (minor & 0xFF) of the running operating system.
extern std::int32_t VersionWord;

std::int32_t MakeVersionWord(std::uint32_t major, std::uint32_t minor);
