// Windows' reading of code page 936 where a plain GBK table has no answer:
// its private-use characters and its replacement for broken sequences.
#pragma once

#include <cstddef>

// One character as Windows reads it, and the bytes it takes.
struct WindowsCp936Char {
    char16_t unit;
    std::size_t length;
};

// bytes points into a zero-terminated run, at a sequence that a GBK table
// refused.
WindowsCp936Char ReadWindowsCp936Char(const unsigned char* bytes);
