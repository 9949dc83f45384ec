// ASCII within texts: letters compared without regard to case, and numbers
// written in hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A to Z as a to z; every other code unit as it is.
char16_t FoldAscii(char16_t unit);

// The texts are equal with letters A to Z compared without regard to case.
bool SameFoldingAscii(std::u16string_view a, std::u16string_view b);

enum class HexCase { Lower, Upper };

// The value's lowest digits * 4 bits as that many hexadecimal digits,
// leading zeros kept.
std::string HexDigits(std::uint64_t value, int digits, HexCase letters = HexCase::Lower);
