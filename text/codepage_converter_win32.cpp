// The code-page converter on Windows: MultiByteToWideChar, measured first.
#include "text/codepage_converter.h"

#include "text/text_conversions.h"

#include <windows.h>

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
