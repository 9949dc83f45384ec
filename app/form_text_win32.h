// Field texts between the window's UTF-16 and AnsiText in TextCodePage.
#pragma once

#include "text/text_types.h"

#include <string>
#include <string_view>

// Always TextCodePage, never the system's ANSI code page, so the texts read
// the same on a Windows of any language. Every byte and line break is kept.
std::wstring WindowTextOf(const AnsiText& text);
AnsiText AnsiTextOf(std::wstring_view text);

// The layout table's texts as the window takes them.
std::wstring WindowTextOf(std::u16string_view text);
