// IPv4 addresses, endpoints and address ranges as an operator writes them on
// a command line, and the dotted text of an address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An address in host byte order: 192.168.1.20 is 0xC0A80114.
using AddressV4 = std::uint32_t;

struct Ipv4Endpoint {
    AddressV4 address = 0;
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

// Every address whose first `bits` bits are those of `network`.
struct Ipv4Range {
    AddressV4 network = 0;
    int bits = 32;

    bool Contains(AddressV4 address) const;
    bool operator==(const Ipv4Range&) const = default;
};

// Four decimal numbers from 0 to 255 between dots, each without a leading
// zero (which some readers take for octal) and without blanks or signs.
std::optional<AddressV4> ParseIpv4(std::string_view text);
// ADDRESS:PORT, the port a decimal number from 1 to 65535.
std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text);
// ADDRESS or ADDRESS/BITS (0 to 32); address bits beyond the prefix are
// dropped, so 10.1.2.3/8 is 10.0.0.0/8.
std::optional<Ipv4Range> ParseIpv4Range(std::string_view text);
// One range or more separated by commas; nothing when any is not one.
std::optional<std::vector<Ipv4Range>> ParseIpv4Ranges(std::string_view text);

// Dotted decimal: "192.168.1.20".
std::string Ipv4Text(AddressV4 address);
// "192.168.1.20:19731".
std::string Ipv4EndpointText(const Ipv4Endpoint& endpoint);
// "10.0.0.0/8"; a single address without "/32".
std::string Ipv4RangeText(const Ipv4Range& range);
