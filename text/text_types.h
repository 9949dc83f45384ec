// The two value types that carry every text and every piece of data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes in TextCodePage without any zero byte; the empty string is also the
// "absent" text, so callers never have to tell the two apart.
using AnsiText = std::string;

// Owned, length-counted bytes that may hold zeros anywhere (UTF-16LE strings,
// captured console output). Empty and absent are the same value.
using ByteBuffer = std::vector<std::uint8_t>;
