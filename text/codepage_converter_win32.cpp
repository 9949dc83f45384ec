// The code-page converters on Windows: MultiByteToWideChar and
// WideCharToMultiByte, each measured first.
#include "text/codepage_converter.h"

#include "text/text_conversions.h"

#include <windows.h>

#include <climits>

ByteBuffer CodePageToWide(const char* run, std::int32_t codePage)
{
    const UINT page = static_cast<UINT>(codePage);
    const int units = MultiByteToWideChar(page, 0, run, -1, nullptr, 0);
    ByteBuffer wide = BlankBuffer(units * 2);
    if (wide.empty()) return {};
    const int written = MultiByteToWideChar(page, 0, run, -1, reinterpret_cast<LPWSTR>(wide.data()), units);
    // A conversion that fails after the measure must not pass for a text of
    // zero code units.
    if (written <= 0) return {};
    wide.resize(static_cast<std::size_t>(written) * 2);
    return wide;
}

std::optional<AnsiText> WideToCodePage(std::u16string_view text, std::int32_t codePage)
{
    if (text.empty()) return AnsiText{};
    if (text.size() > INT_MAX) return std::nullopt;
    const UINT page = static_cast<UINT>(codePage);
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // Without best fit, a character that the code page lacks becomes the
    // default character, and the flag tells it from a real question mark.
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault) return std::nullopt;
    AnsiText bytes(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), needed, nullptr, &usedDefault);
    if (written != needed || usedDefault) return std::nullopt;
    return bytes;
}
