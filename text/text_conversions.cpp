// Text and buffer conversions: texts to UTF-16LE for the platform, buffers
// cut at their terminators, captured bytes back to text.
#include "text/text_conversions.h"

#include "process/process_values.h"
#include "text/codepage_converter.h"

#include <algorithm>
#include <string>

ByteBuffer TextToWide(const AnsiText& text, bool withoutTerminator)
{
    ByteBuffer wide = AnsiToWide(ByteBuffer(text.begin(), text.end()), TextCodePage);
    if (withoutTerminator) return TrimAtWideTerminator(wide);
    return wide;
}

ByteBuffer AnsiToWide(const ByteBuffer& bytes, std::int32_t codePage)
{
    // The string's own terminator is the zero byte that ends the run; what
    // follows an inner zero byte never reaches the converter.
    const std::string run(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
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
    return ByteBuffer(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(WideTextBytes(wide)));
}

AnsiText BytesToText(const ByteBuffer& bytes)
{
    return AnsiText(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

ByteBuffer BlankBuffer(std::int32_t count)
{
    if (count <= 0) return {};
    return ByteBuffer(static_cast<std::size_t>(count), 0);
}
