// Bytes and UTF-16LE code units written as hex, for readable test failures.
#pragma once

#include "text/text_types.h"

#include <cstdio>
#include <string>

inline std::string HexBytes(const ByteBuffer& bytes)
{
    std::string hex;
    // Room for a space, two digits and the null.
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, hex.empty() ? "%02x" : " %02x", byte);
        hex += digits;
    }
    // An empty buffer gives "(empty)", so a failure message never shows a blank.
    return hex.empty() ? "(empty)" : hex;
}

inline std::string HexUnits(const ByteBuffer& wide)
{
    std::string hex;
    // Six characters are needed: a space, four digits and the null.
    char digits[8];
    // A trailing odd byte is left out.
    for (std::size_t at = 0; at + 1 < wide.size(); at += 2) {
        // Little-endian: the bytes 41 00 print as 0041.
        std::snprintf(digits, sizeof digits, hex.empty() ? "%04x" : " %04x", wide[at] | wide[at + 1] << 8);
        hex += digits;
    }
    return hex.empty() ? "(empty)" : hex;
}
