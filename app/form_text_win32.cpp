// Field text conversions through TextCodePage.
#include "app/form_text_win32.h"

#include "process/process_values.h"

#include <windows.h>

#include <climits>

std::wstring WindowTextOf(const AnsiText& text)
{
    // The conversion calls take int lengths, so text longer than INT_MAX yields empty text, just
    // as empty input does.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    // The first call, with no buffer, returns the needed length, and the second fills exactly that
    // many. Because an explicit length is passed, no terminator is counted or written.
    const int needed = MultiByteToWideChar(static_cast<UINT>(TextCodePage), 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(static_cast<UINT>(TextCodePage), 0, text.data(), length, wide.data(), needed);
    return wide;
}

AnsiText AnsiTextOf(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const UINT codePage = static_cast<UINT>(TextCodePage);
    // This is the same two-pass conversion in the other direction. No default character is given,
    // so the code page's own default replaces characters it cannot map.
    const int needed = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    AnsiText bytes(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

std::wstring WindowTextOf(std::u16string_view text)
{
    // wchar_t is UTF-16 on Windows: the code units carry over one to one.
    return std::wstring(text.begin(), text.end());
}
