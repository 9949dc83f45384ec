// Conversions and concatenations of texts and byte buffers. Every operation
// returns a new value and leaves its inputs unchanged; empty and absent are
// one value throughout.
#pragma once

#include "text/text_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text in TextCodePage as UTF-16LE, with one zero code unit at the end
// unless withoutTerminator is set. The empty text gives the empty buffer.
ByteBuffer TextToWide(const AnsiText& text, bool withoutTerminator);

// The bytes before the first zero byte, converted from the code page to
// UTF-16LE with one zero code unit at the end; empty when that run is empty.
ByteBuffer AnsiToWide(const ByteBuffer& bytes, std::int32_t codePage);

// A UTF-16LE buffer cut before its first zero code unit (a trailing odd
// byte dropped); empty when it begins with one or is shorter than 2 bytes.
ByteBuffer TrimAtWideTerminator(const ByteBuffer& wide);

// Byte length of a UTF-16LE buffer's text: the offset of its first zero code
// unit, or the end of its last whole unit when it has none.
std::size_t WideTextBytes(const ByteBuffer& wide);

// The bytes up to the first zero byte, taken over unchanged as text.
AnsiText BytesToText(const ByteBuffer& bytes);

// UTF-16 text as a text in TextCodePage, every character exactly; nothing
// when one has no form of its own there or is a zero.
std::optional<AnsiText> WideToText(std::u16string_view text);

// The text in TextCodePage as UTF-16 code units, read as TextToWide reads
// it, without a terminator.
std::u16string TextToUtf16(const AnsiText& text);

// UTF-16 as UTF-8; a surrogate that is not half of a pair becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The text in TextCodePage as UTF-8, read as TextToWide reads it.
std::string TextToUtf8(const AnsiText& text);

// UTF-8 as UTF-16; nothing when the bytes are not UTF-8 (a byte out of
// place, an overlong form, a surrogate or a code point above U+10FFFF).
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);

// A byte that continues a UTF-8 character, not one that begins one.
bool ContinuesUtf8Character(char byte);

// The last character boundary of a UTF-8 text at or before the byte offset
// (which may lie beyond its end): a cut there leaves whole characters.
std::size_t Utf8BoundaryBefore(std::string_view utf8, std::size_t offset);

// The texts joined in order (anything that views as text: AnsiText, literals).
template <typename... Texts>
AnsiText ConcatTexts(const Texts&... parts)
{
    AnsiText joined;
    joined.reserve((std::string_view(parts).size() + ... + 0));
    (joined.append(std::string_view(parts)), ...);
    return joined;
}

// The buffers joined in order.
template <typename... Buffers>
ByteBuffer ConcatBuffers(const Buffers&... parts)
{
    ByteBuffer joined;
    joined.reserve((parts.size() + ... + 0));
    (joined.insert(joined.end(), parts.begin(), parts.end()), ...);
    return joined;
}

// count zero bytes; empty for a count of 0 or less.
ByteBuffer BlankBuffer(std::int32_t count);
