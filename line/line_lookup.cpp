// The entry's adapter name, and the line among the adapters.
#include "line/line_lookup.h"

#include "text/ascii_text.h"
#include "text/program_arguments.h"
#include "text/text_conversions.h"

std::u16string AdapterNameOfEntry(const AnsiText& entryField)
{
    // An empty field gives no arguments, and so an empty name.
    std::vector<std::u16string> arguments = ProgramArguments(TextToUtf16(entryField));
    return arguments.empty() ? std::u16string() : std::move(arguments.front());
}

LineState FindLine(std::span<const AdapterView> adapters, std::u16string_view adapterName)
{
    // An empty name matches no adapter, not even one whose own name is empty.
    if (adapterName.empty()) return {};
    for (const AdapterView& adapter : adapters) {
        if (!SameFoldingAscii(adapter.name, adapterName)) continue;
        // A name match that is not operational or has no IPv4 address still ends the search as
        // found but down; later adapters of the same name are not looked at.
        if (!adapter.operational || adapter.addresses.empty()) return {true, false, 0};
        return {true, true, adapter.addresses.front()};
    }
    return {};
}

std::string LineAddressText(const std::optional<LineState>& line, std::string_view whenNot)
{
    // Both a missing state and a line that is not up give whenNot.
    return line && line->up ? Ipv4Text(line->address) : std::string(whenNot);
}
