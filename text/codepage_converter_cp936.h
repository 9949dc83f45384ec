// Windows' reading of code page 936 where a plain GBK table has no answer:
// its private-use characters and its replacement for broken sequences.
#pragma once

#include <cstddef>
#include <optional>

// One character as Windows reads it, and the bytes it takes.
struct WindowsCp936Char {
    char16_t unit;
    std::size_t length;
};

// bytes points into a zero-terminated run, at a sequence that a GBK table
// refused.
WindowsCp936Char ReadWindowsCp936Char(const unsigned char* bytes);

// The bytes of one character in Windows' code page 936 (one or two).
struct WindowsCp936Bytes {
    unsigned char bytes[2];
    std::size_t length;
};

// Windows' bytes for a character that a plain GBK table lacks (a private-use
// character, or the one byte 0xFF reads as); nothing for any other.
std::optional<WindowsCp936Bytes> WriteWindowsCp936Char(char16_t unit);
