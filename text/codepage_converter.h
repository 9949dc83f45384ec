// The platform's code-page converters behind AnsiToWide and WideToText:
// MultiByteToWideChar and WideCharToMultiByte on Windows, iconv (with
// Windows' own code page 936 rules) elsewhere.
#pragma once

#include "text/text_types.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The zero-terminated bytes at run, read in the code page, as UTF-16LE with
// the terminator's zero code unit at the end. Sequences that form no
// character get a replacement; a code page the converter refuses gives the
// empty buffer.
ByteBuffer CodePageToWide(const char* run, std::int32_t codePage);

// The UTF-16 text in the code page, every character exactly: no best fit and
// no replacement. Nothing when a character has no form of its own there.
std::optional<AnsiText> WideToCodePage(std::u16string_view text, std::int32_t codePage);
