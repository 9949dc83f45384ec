// Plain decimal numbers.
#include "text/decimal_text.h"

std::optional<std::uint32_t> ParsePlainDecimal(std::string_view text, std::size_t maxDigits)
{
    // "07" and empty text are rejected before any digit is read. "0" alone passes because the
    // leading-zero test needs two characters or more.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}
