// Text and buffer conversions: texts to UTF-16LE for the platform, buffers
// cut at their terminators, captured bytes back to text, UTF-16 to text and
// text to UTF-8.
#include "text/text_conversions.h"

#include "process/process_values.h"
#include "text/codepage_converter.h"

#include <algorithm>
#include <string>

ByteBuffer TextToWide(const AnsiText& text, bool withoutTerminator)
{
    ByteBuffer wide = AnsiToWide(ByteBuffer(text.begin(), text.end()), TextCodePage);
    // WideTextBytes stops at the first zero code unit, so the trimmed buffer keeps only the text's
    // units: a terminator the converter added, and anything after it, are dropped.
    if (withoutTerminator) return TrimAtWideTerminator(wide);
    return wide;
}

ByteBuffer AnsiToWide(const ByteBuffer& bytes, std::int32_t codePage)
{
    // The string's own terminator is the zero byte that ends the run; what
    // follows an inner zero byte never reaches the converter.
    const std::string run(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    // An empty run skips the converter and gives the empty buffer, so the empty text yields no
    // terminator either.
    if (run.empty()) return {};
    return CodePageToWide(run.c_str(), codePage);
}

std::size_t WideTextBytes(const ByteBuffer& wide)
{
    std::size_t end = 0;
    while (end + 2 <= wide.size() && (wide[end] != 0 || wide[end + 1] != 0)) end += 2;
    return end;
}

ByteBuffer TrimAtWideTerminator(const ByteBuffer& wide)
{
    // The offset never exceeds wide.size(), so the end iterator stays inside the buffer.
    return ByteBuffer(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(WideTextBytes(wide)));
}

AnsiText BytesToText(const ByteBuffer& bytes)
{
    // Like AnsiToWide, the text ends at the first zero byte: bytes 'a' 'b' 0 'c' give "ab".
    return AnsiText(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

std::optional<AnsiText> WideToText(std::u16string_view text)
{
    // AnsiText holds no zero byte, so a zero unit anywhere refuses the whole text before the code
    // page is consulted.
    if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return WideToCodePage(text, TextCodePage);
}

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The lead byte's high bits give the sequence length, and each following byte carries 6 bits. For
// example, U+00E9 becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& utf8, char32_t code)
{
    const auto put = [&utf8](char32_t value) { utf8.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | code >> 6);
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3F));
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::u16string TextToUtf16(const AnsiText& text)
{
    const ByteBuffer wide = TextToWide(text, true);
    std::u16string units;
    units.reserve(wide.size() / 2);
    for (std::size_t at = 0; at + 1 < wide.size(); at += 2) {
        // The low byte comes first: bytes 0x41 0x00 give u'A'.
        units += static_cast<char16_t>(wide[at] | wide[at + 1] << 8);
    }
    return units;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string utf8;
    // One unit gives at most 3 bytes, and a surrogate pair gives 4 for two units, so three per
    // unit always suffices.
    utf8.reserve(text.size() * 3);
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t code = text[at];
        if (IsHighSurrogate(code) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++at also
            // consumes the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++at] - 0xDC00);
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            // A lone surrogate has no UTF-8 form.
            code = kReplacementCharacter;
        }
        AppendUtf8(utf8, code);
    }
    return utf8;
}

std::string TextToUtf8(const AnsiText& text)
{
    return Utf16ToUtf8(TextToUtf16(text));
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8)
{
    std::u16string text;
    // Each byte yields at most one unit, since four bytes give two, so utf8.size() units are
    // enough.
    text.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The number of bytes that follow the lead, and the least code point
        // that needs them (a smaller one is an overlong form).
        std::size_t following = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            following = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            following = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            following = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        // at < size here, so the subtraction cannot wrap; it counts the bytes left after the lead.
        if (utf8.size() - at - 1 < following) return std::nullopt;
        for (std::size_t next = 1; next <= following; ++next) {
            const auto byte = static_cast<unsigned char>(utf8[at + next]);
            if ((byte & 0xC0) != 0x80) return std::nullopt;
            code = code << 6 | (byte & 0x3F);
        }
        if (code < least || code > 0x10FFFF || IsHighSurrogate(code) || IsLowSurrogate(code)) return std::nullopt;
        if (code >= 0x10000) {
            // For 0x1F600, the value less 0x10000 is 0xF600; its top ten bits 0x3D give D83D and
            // its low ten bits 0x200 give DE00.
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        at += 1 + following;
    }
    return text;
}

ByteBuffer BlankBuffer(std::int32_t count)
{
    // Zero or a negative count gives the empty buffer instead of a huge size_t after the cast.
    if (count <= 0) return {};
    return ByteBuffer(static_cast<std::size_t>(count), 0);
}

bool ContinuesUtf8Character(char byte)
{
    // Continuation bytes have the form 10xxxxxx.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t Utf8BoundaryBefore(std::string_view utf8, std::size_t offset)
{
    std::size_t at = std::min(offset, utf8.size());
    while (at > 0 && at < utf8.size() && ContinuesUtf8Character(utf8[at])) --at;
    return at;
}
