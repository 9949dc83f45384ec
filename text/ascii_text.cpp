// Case folding of ASCII letters and hexadecimal digits.
#include "text/ascii_text.h"

#include <algorithm>

char16_t FoldAscii(char16_t unit)
{
    // Only the 26 letters A to Z fold; other letters, such as accented ones, stay as they are.
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool SameFoldingAscii(std::u16string_view a, std::u16string_view b)
{
    return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

std::string HexDigits(std::uint64_t value, int digits, HexCase letters)
{
    const char* const alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // Takes digits from the highest down: 0x1A3 with digits 2 uses shifts 4 and 0, giving "a3".
    // Higher bits are dropped, and digits 0 gives empty text.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += alphabet[(value >> shift) & 0xF];
    return text;
}
