// The text and buffer conversions and concatenations on their examples.
#include "text/text_conversions.h"

#include "process/process_values.h"
#include "tests/text/hex_dump.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace {

// Builds a buffer from int literals so each case can list its bytes as hex without casts; every
// value is narrowed by static_cast to uint8_t, so only 0 to 255 keep their value.
ByteBuffer Bytes(std::initializer_list<int> values)
{
    ByteBuffer bytes;
    for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Copies the characters of a text result into a ByteBuffer, so text and buffer results go through
// the same HexBytes comparison and a mismatch shows byte by byte.
ByteBuffer TextBytes(const AnsiText& text)
{
    return ByteBuffer(text.begin(), text.end());
}

// One row of the table: a label streamed with a failed expectation, the call held in a
// std::function so that it runs only inside the checking loop, and the bytes it must give; results
// of other types are turned into a ByteBuffer inside the lambda.
struct Case {
    const char* what;
    std::function<ByteBuffer()> run;
    ByteBuffer expected;
};

}  // namespace

// The rows state the rules by example: TextToWide with false ends in two zero bytes and with true
// has none, yet empty text gives no bytes either way; AnsiToWide stops at the first zero byte and
// ends its result with a wide zero, but gives nothing for empty input, a leading zero or a code
// page it cannot use; TrimAtWideTerminator cuts at the first zero unit and drops an odd last byte,
// and keeps 41 01 00 42 whole because neither of its units is zero; BlankBuffer gives nothing for
// zero or any negative count, down to the lowest int32.
TEST(TextConversions, GiveTheDocumentedResults)
{
    // The byte expectations hold only for this text code page, so ASSERT stops the test at once
    // instead of reporting every row as wrong.
    ASSERT_EQ(TextCodePage, kChineseCodePage);
    // Captured by reference in the [&] lambdas; it outlives them, since every lambda runs in the
    // loop at the end of this test.
    const AnsiText dialNumber = "\xb2\xa6\xba\xc5";  // 拨号
    // One case a line, its call beside its bytes.
    // clang-format off
    const Case cases[] = {
        {"TextToWide empty", [] { return TextToWide("", false); }, {}},
        {"TextToWide empty, without terminator", [] { return TextToWide("", true); }, {}},
        {"TextToWide 拨号", [&] { return TextToWide(dialNumber, false); },
         Bytes({0xe8, 0x62, 0xf7, 0x53, 0x00, 0x00})},
        {"TextToWide 拨号, without terminator", [&] { return TextToWide(dialNumber, true); },
         Bytes({0xe8, 0x62, 0xf7, 0x53})},
        {"TextToWide \" /c \"", [] { return TextToWide(" /c ", false); },
         Bytes({0x20, 0x00, 0x2f, 0x00, 0x63, 0x00, 0x20, 0x00, 0x00, 0x00})},
        {"TextToWide \" /c \", without terminator", [] { return TextToWide(" /c ", true); },
         Bytes({0x20, 0x00, 0x2f, 0x00, 0x63, 0x00, 0x20, 0x00})},
        {"TextToWide A拨", [] { return TextToWide("A\xb2\xa6", false); },
         Bytes({0x41, 0x00, 0xe8, 0x62, 0x00, 0x00})},

        {"AnsiToWide 41 00 42", [] { return AnsiToWide(Bytes({0x41, 0x00, 0x42}), 936); },
         Bytes({0x41, 0x00, 0x00, 0x00})},
        {"AnsiToWide 00 41", [] { return AnsiToWide(Bytes({0x00, 0x41}), 936); }, {}},
        {"AnsiToWide empty", [] { return AnsiToWide({}, 936); }, {}},
        {"AnsiToWide 80 in code page 1252", [] { return AnsiToWide(Bytes({0x80}), 1252); },
         Bytes({0xac, 0x20, 0x00, 0x00})},
        {"AnsiToWide in a code page nobody knows", [] { return AnsiToWide(Bytes({0x41}), 12345); }, {}},

        {"TrimAtWideTerminator 41 00 00 00 42 00",
         [] { return TrimAtWideTerminator(Bytes({0x41, 0x00, 0x00, 0x00, 0x42, 0x00})); },
         Bytes({0x41, 0x00})},
        {"TrimAtWideTerminator 00 00 41 00", [] { return TrimAtWideTerminator(Bytes({0x00, 0x00, 0x41, 0x00})); },
         {}},
        {"TrimAtWideTerminator 41 00 42", [] { return TrimAtWideTerminator(Bytes({0x41, 0x00, 0x42})); },
         Bytes({0x41, 0x00})},
        {"TrimAtWideTerminator 41 01 00 42", [] { return TrimAtWideTerminator(Bytes({0x41, 0x01, 0x00, 0x42})); },
         Bytes({0x41, 0x01, 0x00, 0x42})},
        {"TrimAtWideTerminator 41", [] { return TrimAtWideTerminator(Bytes({0x41})); }, {}},
        {"TrimAtWideTerminator empty", [] { return TrimAtWideTerminator({}); }, {}},

        {"BytesToText 68 69 00 78", [] { return TextBytes(BytesToText(Bytes({0x68, 0x69, 0x00, 0x78}))); },
         Bytes({0x68, 0x69})},
        {"BytesToText 41 42", [] { return TextBytes(BytesToText(Bytes({0x41, 0x42}))); }, Bytes({0x41, 0x42})},
        {"BytesToText 00 41", [] { return TextBytes(BytesToText(Bytes({0x00, 0x41}))); }, {}},
        {"BytesToText empty", [] { return TextBytes(BytesToText({})); }, {}},
        {"BytesToText b2 a6, unconverted", [] { return TextBytes(BytesToText(Bytes({0xb2, 0xa6}))); },
         Bytes({0xb2, 0xa6})},

        {"ConcatBuffers of empties", [] { return ConcatBuffers(ByteBuffer{}, ByteBuffer{}); }, {}},
        {"ConcatBuffers keeps zero bytes",
         [] { return ConcatBuffers(Bytes({0x41, 0x00}), ByteBuffer{}, Bytes({0x00, 0x42})); },
         Bytes({0x41, 0x00, 0x00, 0x42})},
        {"ConcatTexts of absent parts", [] { return TextBytes(ConcatTexts(AnsiText{}, "", AnsiText{})); }, {}},
        {"ConcatTexts in order", [] { return TextBytes(ConcatTexts("ab", AnsiText{}, AnsiText("c"), "d")); },
         TextBytes("abcd")},

        {"BlankBuffer -1", [] { return BlankBuffer(-1); }, {}},
        {"BlankBuffer lowest count", [] { return BlankBuffer(std::numeric_limits<std::int32_t>::min()); }, {}},
        {"BlankBuffer 0", [] { return BlankBuffer(0); }, {}},
        {"BlankBuffer 3", [] { return BlankBuffer(3); }, Bytes({0x00, 0x00, 0x00})},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(HexBytes(c.run()), HexBytes(c.expected)) << c.what;
}

// WideToText gives a value only when every character has an exact mapping in the text code page: a
// character that only best fit would map, Hangul, a character beyond U+FFFF, a lone surrogate and
// an embedded zero each make it refuse the whole text, while empty input gives an empty text
// rather than nullopt.
TEST(TextConversions, WideToTextTakesOnlyCharactersThatTheCodePageHolds)
{
    ASSERT_EQ(TextCodePage, kChineseCodePage);
    const struct {
        const char* what;
        // Rows holding a zero or a lone surrogate build the string with an explicit count or
        // character, since a pointer to a literal with a zero would end at that zero.
        std::u16string text;
        // Empty means the conversion must refuse the text.
        std::optional<AnsiText> expected;
    } cases[] = {
        {"empty", u"", AnsiText()},
        {"ASCII with a real question mark", u"A?b c", AnsiText("A?b c")},
        {"拨号", u"拨号", AnsiText("\xb2\xa6\xba\xc5")},
        {"pinyin é, which code page 936 has", u"\u00e9", AnsiText("\xa8\xa6")},
        {"the euro sign, Windows' one-byte 80", u"\u20ac", AnsiText("\x80")},
        {"Windows' first private-use character", u"\ue000", AnsiText("\xaa\xa1")},
        {"À, which best fit would make A", u"\u00c0", std::nullopt},
        {"Hangul", u"\ud55c", std::nullopt},
        {"a character beyond the first 65536", u"x\U0001F600", std::nullopt},
        {"a lone high surrogate", std::u16string(1, u'\xd83d'), std::nullopt},
        {"a lone low surrogate after a letter", u"a" + std::u16string(1, u'\xde00'), std::nullopt},
        {"a zero", std::u16string(u"a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<AnsiText> text = WideToText(c.text);
        // ASSERT so that a row whose presence differs stops before the next lines dereference an
        // expected value that may be absent.
        ASSERT_EQ(text.has_value(), c.expected.has_value()) << c.what;
        if (text) {
            EXPECT_EQ(HexBytes(TextBytes(*text)), HexBytes(TextBytes(*c.expected))) << c.what;
        }
    }
}

// TextToUtf8 decodes the text in the text code page and encodes it as UTF-8; ASCII and control
// characters pass unchanged, and a lead byte with nothing after it at the end becomes a question
// mark instead of making the call fail.
TEST(TextConversions, TextToUtf8ReadsTheTextAsTheWindowDoes)
{
    ASSERT_EQ(TextCodePage, kChineseCodePage);
    const struct {
        const char* what;
        AnsiText text;
        // Held as std::string and compared through TextBytes, like the result.
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII and control characters unchanged", "a\\b\r\n\t\x1b", "a\\b\r\n\t\x1b"},
        {"拨号", "\xb2\xa6\xba\xc5", "\xe6\x8b\xa8\xe5\x8f\xb7"},
        {"2024年3月7日",
         "2024\xc4\xea"
         "3\xd4\xc2"
         "7\xc8\xd5",
         "2024\xe5\xb9\xb4"
         "3\xe6\x9c\x88"
         "7\xe6\x97\xa5"},
        {"pinyin é: two bytes of UTF-8", "\xa8\xa6", "\xc3\xa9"},
        {"the euro sign", "\x80", "\xe2\x82\xac"},
        {"Windows' private-use character", "\xaa\xa1", "\xee\x80\x80"},
        {"a lead byte at the end: Windows' question mark", "a\x81", "a?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexBytes(TextBytes(TextToUtf8(c.text))), HexBytes(TextBytes(c.expected))) << c.what;
    }
}

// Utf16ToUtf8 never refuses: a high surrogate followed by a low one becomes one four-byte
// sequence, while every surrogate outside such a pair, at the end, before a letter or a low one
// before a high one, becomes its own replacement sequence and the characters beside it are kept.
TEST(TextConversions, Utf16ToUtf8JoinsPairsAndReplacesLoneSurrogates)
{
    const struct {
        const char* what;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"PPP 1", "PPP 1"},
        {"宽带连接", u"宽带连接", "\xe5\xae\xbd\xe5\xb8\xa6\xe8\xbf\x9e\xe6\x8e\xa5"},
        {"a pair: four bytes", u"x\U0001F600", "x\xf0\x9f\x98\x80"},
        {"a lone high surrogate at the end", std::u16string{u'a', u'\xd83d'}, "a\xef\xbf\xbd"},
        {"a lone high surrogate before a letter", std::u16string{u'\xd83d', u'a'},
         "\xef\xbf\xbd"
         "a"},
        {"a lone low surrogate", std::u16string{u'\xde00'}, "\xef\xbf\xbd"},
        {"a low before a high: both alone", std::u16string{u'\xde00', u'\xd83d'}, "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexBytes(TextBytes(Utf16ToUtf8(c.text))), HexBytes(TextBytes(c.expected))) << c.what;
    }
}

// Utf8ToUtf16 returns nullopt for any input that is not well-formed UTF-8: stray continuation
// bytes, a lead cut short or followed by ASCII, overlong forms, encoded surrogates, values above
// U+10FFFF and five-byte leads; U+10FFFF itself is accepted, and a zero byte is ordinary data that
// carries through.
TEST(TextConversions, Utf8ToUtf16TakesOnlyUtf8)
{
    const struct {
        const char* what;
        // Built with a count in the row that holds a zero, so that the zero and the byte after it
        // stay in the input.
        std::string utf8;
        std::optional<std::u16string> expected;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII with a zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"宽带连接", "\xe5\xae\xbd\xe5\xb8\xa6\xe8\xbf\x9e\xe6\x8e\xa5", u"宽带连接"},
        {"two bytes", "\xc3\x80", u"À"},
        {"four bytes: a pair", "x\xf0\x9f\x98\x80", u"x\U0001F600"},
        {"the last code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        // 宽带 in code page 936: not UTF-8.
        {"code page 936 text", "\xbf\xed\xb4\xf8", std::nullopt},
        {"a lone continuation byte", "a\x80", std::nullopt},
        {"a lead without its continuation", "\xe5\xae", std::nullopt},
        {"a lead before ASCII",
         "\xc3"
         "a",
         std::nullopt},
        {"an overlong slash", "\xc0\xaf", std::nullopt},
        {"an overlong three-byte form", "\xe0\x80\xaf", std::nullopt},
        {"a surrogate", "\xed\xa0\x80", std::nullopt},
        {"above U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
        {"a five-byte lead", "\xf8\x88\x80\x80\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        // The optionals are compared whole: an absent result matches only an absent expectation,
        // and present ones must match unit for unit.
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.what;
    }
}
