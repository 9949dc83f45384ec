// Whole numbers as an operator writes them in an option or an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Plain decimal digits, at most maxDigits (9 or fewer, so the value fits),
// without a leading zero (which some readers take for octal), a sign or
// blanks; "0" alone is zero.
std::optional<std::uint32_t> ParsePlainDecimal(std::string_view text, std::size_t maxDigits);
