// IPv4 texts: strict readers for what an operator types, and writers.
#include "ipv4/ipv4_text.h"

#include "text/decimal_text.h"

namespace {

// Keeps the top `bits` bits: 8 gives 0xFF000000 and 24 gives 0xFFFFFF00. Zero is handled apart
// because shifting a 32-bit value by 32 is undefined.
AddressV4 PrefixMask(int bits)
{
    return bits == 0 ? 0 : ~AddressV4{0} << (32 - bits);
}

}  // namespace

bool Ipv4Range::Contains(AddressV4 address) const
{
    // This holds only when `network` has no bits beyond the prefix, as ParseIpv4Range leaves it.
    return (address & PrefixMask(bits)) == network;
}

std::optional<AddressV4> ParseIpv4(std::string_view text)
{
    AddressV4 address = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth number runs to the end of the text, so anything after it counts as part of
        // that number.
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint32_t> value = ParsePlainDecimal(text.substr(0, dot), 3);
        if (!value || *value > 255) return std::nullopt;
        // Each number goes in as the next lower byte: 192, 168, 1, 20 build 0xC0A80114.
        address = address << 8 | *value;
        // Skips the dot after each of the first three numbers.
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return address;
}

std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text)
{
    // The last colon is the split, so the port is whatever follows it.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<AddressV4> address = ParseIpv4(text.substr(0, colon));
    const std::optional<std::uint32_t> port = ParsePlainDecimal(text.substr(colon + 1), 5);
    // Port 0 is refused, and after these checks the cast to 16 bits loses nothing.
    if (!address || !port || *port == 0 || *port > 65535) return std::nullopt;
    return Ipv4Endpoint{*address, static_cast<std::uint16_t>(*port)};
}

std::optional<Ipv4Range> ParseIpv4Range(std::string_view text)
{
    const std::size_t slash = text.find('/');
    // With no slash, substr(0, npos) takes the whole text as the address.
    const std::optional<AddressV4> address = ParseIpv4(text.substr(0, slash));
    if (!address) return std::nullopt;
    int bits = 32;
    if (slash != std::string_view::npos) {
        const std::optional<std::uint32_t> given = ParsePlainDecimal(text.substr(slash + 1), 2);
        if (!given || *given > 32) return std::nullopt;
        bits = static_cast<int>(*given);
    }
    return Ipv4Range{*address & PrefixMask(bits), bits};
}

std::optional<std::vector<Ipv4Range>> ParseIpv4Ranges(std::string_view text)
{
    std::vector<Ipv4Range> ranges;
    for (;;) {
        const std::size_t comma = text.find(',');
        // An empty piece, as from a trailing comma or two commas in a row, has no dot, so
        // ParseIpv4 refuses it and the whole list fails.
        const std::optional<Ipv4Range> range = ParseIpv4Range(text.substr(0, comma));
        if (!range) return std::nullopt;
        ranges.push_back(*range);
        if (comma == std::string_view::npos) return ranges;
        text.remove_prefix(comma + 1);
    }
}

std::string Ipv4Text(AddressV4 address)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        // Shift binds before &, so this is the byte at `shift`, taken from the highest byte down.
        text += std::to_string(address >> shift & 0xFF);
    }
    return text;
}

std::string Ipv4EndpointText(const Ipv4Endpoint& endpoint)
{
    return Ipv4Text(endpoint.address) + ":" + std::to_string(endpoint.port);
}

std::string Ipv4RangeText(const Ipv4Range& range)
{
    const std::string address = Ipv4Text(range.network);
    // A /32 range is written as the bare address, which ParseIpv4Range reads back as bits 32.
    return range.bits == 32 ? address : address + "/" + std::to_string(range.bits);
}
