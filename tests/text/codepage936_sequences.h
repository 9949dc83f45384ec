// The code page 936 byte sequences on which our converter must read as
// Windows does: every single byte, and every lead byte before every byte.
#pragma once

#include "text/text_types.h"

#include <cstdint>
#include <vector>

inline std::vector<ByteBuffer> Codepage936Sequences()
{
    std::vector<ByteBuffer> sequences;
    for (unsigned byte = 0x01; byte <= 0xFF; ++byte) {
        sequences.push_back({static_cast<std::uint8_t>(byte)});
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
            sequences.push_back({static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)});
        }
    }
    return sequences;
}
