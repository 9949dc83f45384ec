// Our code page 936 converters against what Windows' MultiByteToWideChar
// gives, sequence by sequence. Natively this checks iconv with Windows' own
// additions; under Wine it checks that the fixture is the platform's answer,
// so both builds agree with each other.
//
// The fixture comes from the Windows build, run under Wine:
//   cmake --build build/windows --target codepage936_fixture
#include "tests/text/codepage936_sequences.h"
#include "tests/text/hex_dump.h"
#include "text/codepage_converter.h"
#include "text/text_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kCodePage936 = 936;
constexpr std::size_t kMismatchesShown = 10;

std::string FixturePath()
{
#ifdef _WIN32
    return DIAL_WIN_SOURCE_DIR "\\tests\\text\\fixtures\\codepage936_to_utf16le.bin";
#else
    return DIAL_SOURCE_DIR "/tests/text/fixtures/codepage936_to_utf16le.bin";
#endif
}

ByteBuffer ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteBuffer(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One conversion per sequence, each ending in its zero code unit.
std::vector<ByteBuffer> SplitAfterTerminators(const ByteBuffer& fixture)
{
    std::vector<ByteBuffer> conversions(1);
    for (std::size_t at = 0; at + 1 < fixture.size(); at += 2) {
        conversions.back().push_back(fixture[at]);
        conversions.back().push_back(fixture[at + 1]);
        if (fixture[at] == 0 && fixture[at + 1] == 0) conversions.emplace_back();
    }
    conversions.pop_back();
    return conversions;
}

ByteBuffer WithoutTerminator(const ByteBuffer& wide)
{
    return ByteBuffer(wide.begin(), wide.end() - 2);
}

class Codepage936 : public testing::Test {
protected:
    void SetUp() override
    {
        sequences_ = Codepage936Sequences();
        windows_ = SplitAfterTerminators(ReadWholeFile(FixturePath()));
        ASSERT_EQ(windows_.size(), sequences_.size()) << FixturePath() << " does not hold one conversion per sequence";
    }

    std::vector<ByteBuffer> sequences_;
    std::vector<ByteBuffer> windows_;
};

}  // namespace

TEST_F(Codepage936, ReadsEverySequenceAsWindowsDoes)
{
    std::size_t mismatches = 0;
    std::ostringstream shown;
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        const ByteBuffer here = AnsiToWide(sequences_[i], kCodePage936);
        if (here == windows_[i]) continue;
        if (++mismatches <= kMismatchesShown) {
            shown << "  bytes " << HexBytes(sequences_[i]) << " -> Windows " << HexUnits(windows_[i]) << ", here "
                  << HexUnits(here) << "\n";
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first differences:\n" << shown.str();
}

// Windows reads a long text as the characters of its pieces, so the
// fixture's two-byte table tells what any text becomes. Lone lead bytes are
// left out: in a text they would pair with the next piece.
TEST_F(Codepage936, ReadsALongTextAsItsPieces)
{
    ByteBuffer text;
    ByteBuffer expected;
    struct Piece {
        std::size_t end;
        std::size_t sequence;
    };  // end in bytes of expected
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        const ByteBuffer& piece = sequences_[i];
        if (piece.size() == 1 && piece[0] >= 0x81 && piece[0] <= 0xFE) continue;
        text.insert(text.end(), piece.begin(), piece.end());
        const ByteBuffer units = WithoutTerminator(windows_[i]);
        expected.insert(expected.end(), units.begin(), units.end());
        pieces.push_back({expected.size(), i});
    }
    expected.push_back(0);
    expected.push_back(0);

    const ByteBuffer here = AnsiToWide(text, kCodePage936);
    if (here == expected) return;
    std::size_t differs = 0;
    while (differs < here.size() && differs < expected.size() && here[differs] == expected[differs]) ++differs;
    differs -= differs % 2;  // the start of the code unit
    const std::size_t from = differs < 16 ? 0 : differs - 16;
    auto window = [&](const ByteBuffer& wide) {
        const std::size_t to = std::min(wide.size(), differs + 16);
        return HexUnits(ByteBuffer(wide.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                   wide.begin() + static_cast<std::ptrdiff_t>(to)));
    };
    auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.end > differs; });
    const std::string bytes = piece == pieces.end() ? "the terminator" : HexBytes(sequences_[piece->sequence]);
    ADD_FAILURE() << "the long text first differs at UTF-16 byte " << differs << ", near the piece " << bytes
                  << "\n  Windows " << window(expected) << "\n  here    " << window(here);
}

// Writing is reading backwards: a character has bytes in code page 936
// exactly when Windows reads some sequence as that one character, and those
// bytes read back as it. Natively this checks iconv with Windows' own
// additions; under Wine, the platform's converter without best fit.
TEST_F(Codepage936, WritesExactlyTheCharactersThatItReads)
{
    std::vector<bool> read(0x10000, false);
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        const ByteBuffer units = WithoutTerminator(windows_[i]);
        // A broken pair of bytes reads as one question mark too.
        const bool replaced = sequences_[i].size() == 2 && units == ByteBuffer{'?', 0};
        if (units.size() == 2 && !replaced) read[units[0] | units[1] << 8] = true;
    }

    std::size_t mismatches = 0;
    std::ostringstream shown;
    for (char32_t unit = 1; unit < 0x10000; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const std::optional<AnsiText> bytes = WideToCodePage(std::u16string(1, static_cast<char16_t>(unit)), 936);
        const ByteBuffer wide{static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8), 0, 0};
        const bool agrees =
            bytes ? read[unit] && AnsiToWide(ByteBuffer(bytes->begin(), bytes->end()), kCodePage936) == wide
                  : !read[unit];
        if (agrees) continue;
        if (++mismatches <= kMismatchesShown) {
            shown << "  U+" << HexUnits({wide[0], wide[1]}) << (read[unit] ? " is read" : " is never read")
                  << ", written as "
                  << (bytes ? HexBytes(ByteBuffer(bytes->begin(), bytes->end())) : std::string("nothing")) << "\n";
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first differences:\n" << shown.str();
}
