// The platform's code-page converter behind AnsiToWide: MultiByteToWideChar
// on Windows, iconv (with Windows' own code page 936 rules) elsewhere.
#pragma once

#include "text/text_types.h"

#include <cstdint>

// The zero-terminated bytes at run, read in the code page, as UTF-16LE with
// the terminator's zero code unit at the end. Sequences that form no
// character get a replacement; a code page the converter refuses gives the
// empty buffer.
ByteBuffer CodePageToWide(const char* run, std::int32_t codePage);
