// Windows' own code page 936 characters beyond GBK, and its replacements.
#include "text/codepage_converter_cp936.h"

#include <cstdint>
#include <optional>

namespace {

constexpr char16_t kReplacement = u'?';
constexpr char16_t kByteFF = 0xF8F5;
constexpr char16_t kFirstPrivateUse = 0xE000;
constexpr char16_t kLastPrivateUse = 0xE864;
constexpr unsigned kNeverTrail = 0x7F;

// Double-byte codes row by row: leads first..last, each with the trails
// first..last except 0x7F, which never follows a lead byte.
struct CodeBlock {
    unsigned leadFirst, leadLast, trailFirst, trailLast;

    constexpr bool SkipsNeverTrail() const { return trailFirst < kNeverTrail && kNeverTrail <= trailLast; }
    constexpr unsigned PerRow() const { return trailLast - trailFirst + 1 - (SkipsNeverTrail() ? 1 : 0); }
    constexpr unsigned Size() const { return (leadLast - leadFirst + 1) * PerRow(); }
    constexpr bool Holds(unsigned lead, unsigned trail) const
    {
        return lead >= leadFirst && lead <= leadLast && trail >= trailFirst && trail <= trailLast &&
               trail != kNeverTrail;
    }
    constexpr unsigned IndexOf(unsigned lead, unsigned trail) const
    {
        const unsigned column = trail - trailFirst - (SkipsNeverTrail() && trail > kNeverTrail ? 1 : 0);
        return (lead - leadFirst) * PerRow() + column;
    }
    constexpr WindowsCp936Bytes CodeAt(unsigned index) const
    {
        const unsigned column = index % PerRow();
        unsigned trail = trailFirst + column;
        if (SkipsNeverTrail() && trail >= kNeverTrail) ++trail;
        return {{static_cast<unsigned char>(leadFirst + index / PerRow()), static_cast<unsigned char>(trail)}, 2};
    }
};

// Windows hands out the private-use characters from U+E000 in this order:
// the three user-defined areas, then every code of the double-byte area
// that GBK leaves empty, in byte order.
constexpr CodeBlock kPrivateUseBlocks[] = {
    {0xAA, 0xAF, 0xA1, 0xFE}, {0xF8, 0xFE, 0xA1, 0xFE}, {0xA1, 0xA7, 0x40, 0xA0}, {0xA2, 0xA2, 0xAB, 0xB0},
    {0xA2, 0xA2, 0xE3, 0xE4}, {0xA2, 0xA2, 0xEF, 0xF0}, {0xA2, 0xA2, 0xFD, 0xFE}, {0xA4, 0xA4, 0xF4, 0xFE},
    {0xA5, 0xA5, 0xF7, 0xFE}, {0xA6, 0xA6, 0xB9, 0xC0}, {0xA6, 0xA6, 0xD9, 0xDF}, {0xA6, 0xA6, 0xEC, 0xED},
    {0xA6, 0xA6, 0xF3, 0xF3}, {0xA6, 0xA6, 0xF6, 0xFE}, {0xA7, 0xA7, 0xC2, 0xD0}, {0xA7, 0xA7, 0xF2, 0xFE},
    {0xA8, 0xA8, 0x96, 0xA0}, {0xA8, 0xA8, 0xBC, 0xBC}, {0xA8, 0xA8, 0xBF, 0xBF}, {0xA8, 0xA8, 0xC1, 0xC4},
    {0xA8, 0xA8, 0xEA, 0xFE}, {0xA9, 0xA9, 0x58, 0x58}, {0xA9, 0xA9, 0x5B, 0x5B}, {0xA9, 0xA9, 0x5D, 0x5F},
    {0xA9, 0xA9, 0x89, 0x95}, {0xA9, 0xA9, 0x97, 0xA3}, {0xA9, 0xA9, 0xF0, 0xFE}, {0xD7, 0xD7, 0xFA, 0xFE},
    {0xFE, 0xFE, 0x50, 0xA0},
};

constexpr unsigned PrivateUseCount()
{
    unsigned count = 0;
    for (const CodeBlock& block : kPrivateUseBlocks) count += block.Size();
    return count;
}
static_assert(PrivateUseCount() == kLastPrivateUse - kFirstPrivateUse + 1u,
              "the blocks must cover U+E000..U+E864 exactly");

std::optional<char16_t> PrivateUseUnit(unsigned lead, unsigned trail)
{
    unsigned offset = 0;
    for (const CodeBlock& block : kPrivateUseBlocks) {
        if (block.Holds(lead, trail)) {
            return static_cast<char16_t>(kFirstPrivateUse + offset + block.IndexOf(lead, trail));
        }
        offset += block.Size();
    }
    return std::nullopt;
}

bool IsLeadByte(unsigned byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

WindowsCp936Char ReadWindowsCp936Char(const unsigned char* bytes)
{
    const unsigned lead = bytes[0];
    if (lead == 0xFF) return {kByteFF, 1};
    if (!IsLeadByte(lead)) return {kReplacement, 1};
    const unsigned trail = bytes[1];
    // A lead byte at the end of the run stands alone; before any other byte
    // Windows reads the two as one character, even when that byte cannot
    // follow a lead byte.
    if (trail == 0) return {kReplacement, 1};
    return {PrivateUseUnit(lead, trail).value_or(kReplacement), 2};
}

std::optional<WindowsCp936Bytes> WriteWindowsCp936Char(char16_t unit)
{
    if (unit == kByteFF) return WindowsCp936Bytes{{0xFF, 0}, 1};
    if (unit < kFirstPrivateUse || unit > kLastPrivateUse) return std::nullopt;
    unsigned index = unit - kFirstPrivateUse;
    for (const CodeBlock& block : kPrivateUseBlocks) {
        if (index < block.Size()) return block.CodeAt(index);
        index -= block.Size();
    }
    return std::nullopt;
}
