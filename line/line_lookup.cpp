// The entry's adapter name, and the line among the adapters.
#include "line/line_lookup.h"

#include "text/text_conversions.h"

#include <algorithm>

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// The first argument of a command line's tail, by the C runtime's rules: a
// blank outside quotes ends it; 2n backslashes before a quote stand for n
// and the quote opens or closes a quoted stretch, 2n+1 for n and a quote of
// the text; other backslashes are themselves.
std::u16string FirstArgument(std::u16string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::u16string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == u'\\') {
            ++backslashes;
            ++at;
        }
        if (at < line.size() && line[at] == u'"') {
            argument.append(backslashes / 2, u'\\');
            if (backslashes % 2 == 1) {
                argument += u'"';
            } else {
                quoted = !quoted;
            }
            ++at;
        } else {
            argument.append(backslashes, u'\\');
            if (at < line.size() && (quoted || !IsBlank(line[at]))) argument += line[at++];
        }
    }
    return argument;
}

}  // namespace

std::u16string AdapterNameOfEntry(const AnsiText& entryField)
{
    return FirstArgument(TextToUtf16(entryField));
}

LineState FindLine(std::span<const AdapterView> adapters, std::u16string_view adapterName)
{
    if (adapterName.empty()) return {};
    for (const AdapterView& adapter : adapters) {
        if (!SameName(adapter.name, adapterName)) continue;
        if (!adapter.operational || adapter.addresses.empty()) return {true, false, 0};
        return {true, true, adapter.addresses.front()};
    }
    return {};
}
