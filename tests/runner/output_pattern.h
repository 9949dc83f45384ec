// The bytes the output writer produces for a long output, known to the test
// that checks them: lines of letters, no zero byte.
#pragma once

#include <cstddef>

inline char LongOutputByte(std::size_t at)
{
    return at % 64 == 63 ? '\n' : static_cast<char>('A' + at % 23);
}
