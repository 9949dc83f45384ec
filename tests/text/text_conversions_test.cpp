// The text and buffer conversions and concatenations on their examples.
#include "text/text_conversions.h"

#include "process/process_values.h"
#include "tests/text/hex_dump.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

ByteBuffer Bytes(std::initializer_list<int> values)
{
    ByteBuffer bytes;
    for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

ByteBuffer TextBytes(const AnsiText& text)
{
    return ByteBuffer(text.begin(), text.end());
}

struct Case {
    const char* what;
    std::function<ByteBuffer()> run;
    ByteBuffer expected;
};

}  // namespace

TEST(TextConversions, GiveTheDocumentedResults)
{
    ASSERT_EQ(TextCodePage, kChineseCodePage);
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
