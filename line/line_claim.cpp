// The claim name of a line.
#include "line/line_claim.h"

#include "text/ascii_text.h"

#include <cstdint>

namespace {

constexpr std::u16string_view kClaimPrefix = u"Local\\DialServer-line-";
// Room for the cut name, its mark and the hash within the system's limit.
constexpr std::size_t kLongestKeptName = 200;

void AppendHex(std::u16string& text, std::uint64_t value, int digits)
{
    for (const char digit : HexDigits(value, digits)) text += static_cast<char16_t>(digit);
}

// FNV-1a over the code units: stable across builds and runs, which the name
// must be for every copy to find it.
std::uint64_t NameHash(std::u16string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char16_t unit : name) {
        hash = (hash ^ static_cast<std::uint8_t>(unit & 0xFF)) * 0x100000001b3ULL;
        hash = (hash ^ static_cast<std::uint8_t>(unit >> 8)) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::u16string LineClaimName(std::u16string_view adapterName)
{
    if (adapterName.empty()) return {};
    std::u16string folded;
    for (const char16_t unit : adapterName) folded += FoldAscii(unit);
    std::u16string kept;
    for (const char16_t unit : folded) {
        if (unit == u'\\' || unit == u'%') {
            kept += u'%';
            AppendHex(kept, unit, 4);
        } else {
            kept += unit;
        }
    }
    if (kept.size() > kLongestKeptName) {
        kept.resize(kLongestKeptName - 17);
        kept += u'#';
        AppendHex(kept, NameHash(folded), 16);
    }
    return std::u16string(kClaimPrefix) + kept;
}
