// IPv4 texts read from what an operator may type, and written back.
#include "ipv4/ipv4_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4Text, ReadsOnlyFourPlainDecimalParts)
{
    const struct {
        const char* text;
        std::optional<AddressV4> expected;
    } cases[] = {
        {"0.0.0.0", 0},
        {"127.0.0.1", 0x7F000001},
        {"192.168.1.20", 0xC0A80114},
        {"255.255.255.255", 0xFFFFFFFF},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.1000", std::nullopt},
        // A leading zero is octal to some readers and decimal to others.
        {"010.1.1.1", std::nullopt},
        {"1.2.3.04", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"localhost", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing text in the report, since EXPECT_EQ alone shows only the two
        // optionals.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4(c.text), c.expected);
    }
}

// A port must be plain decimal from 1 to 65535 after exactly one colon. A port of 0 or 65536, a
// leading zero, a blank, a letter, an empty or missing port, a missing address and a second colon
// are all refused.
TEST(Ipv4Text, ReadsAnEndpointWithAPortFrom1To65535)
{
    const struct {
        const char* text;
        std::optional<Ipv4Endpoint> expected;
    } cases[] = {
        {"127.0.0.1:19731", Ipv4Endpoint{0x7F000001, 19731}},
        {"0.0.0.0:1", Ipv4Endpoint{0, 1}},
        {"10.0.0.1:65535", Ipv4Endpoint{0x0A000001, 65535}},
        {"10.0.0.1:0", std::nullopt},
        {"10.0.0.1:65536", std::nullopt},
        {"10.0.0.1:099", std::nullopt},
        {"10.0.0.1:", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {":80", std::nullopt},
        {"10.0.0.1:80:80", std::nullopt},
        {"10.0.0.1:8a", std::nullopt},
        {"10.0.0.1: 80", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4Endpoint(c.text), c.expected);
    }
}

TEST(Ipv4Text, ReadsRangesAndListsOfThem)
{
    using Ranges = std::vector<Ipv4Range>;
    const struct {
        const char* text;
        std::optional<Ranges> expected;
    } cases[] = {
        {"192.168.1.10", Ranges{{0xC0A8010A, 32}}},
        {"10.1.2.3/8", Ranges{{0x0A000000, 8}}},
        {"0.0.0.0/0", Ranges{{0, 0}}},
        {"192.168.1.10,10.0.0.0/8,203.0.113.7/32", Ranges{{0xC0A8010A, 32}, {0x0A000000, 8}, {0xCB007107, 32}}},
        {"", std::nullopt},
        {",", std::nullopt},
        {"10.0.0.1,", std::nullopt},
        {",10.0.0.1", std::nullopt},
        {"10.0.0.1, 10.0.0.2", std::nullopt},
        {"10.0.0.0/33", std::nullopt},
        {"10.0.0.0/", std::nullopt},
        {"10.0.0.0/08", std::nullopt},
        {"10.0.0.0/8/8", std::nullopt},
        {"10.0.0.0/-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4Ranges(c.text), c.expected);
    }
}

// A /24 at 0xC0A80100 holds 0xC0A80100 through 0xC0A801FF and neither neighbour; /0 holds every
// address, and /32 holds only its own.
TEST(Ipv4Text, ARangeHoldsTheAddressesOfItsPrefix)
{
    const Ipv4Range lan{0xC0A80100, 24};
    EXPECT_TRUE(lan.Contains(0xC0A80100));
    EXPECT_TRUE(lan.Contains(0xC0A801FF));
    EXPECT_FALSE(lan.Contains(0xC0A80200));
    EXPECT_FALSE(lan.Contains(0xC0A800FF));
    EXPECT_TRUE((Ipv4Range{0, 0}).Contains(0xFFFFFFFF));
    EXPECT_TRUE((Ipv4Range{0x0A000001, 32}).Contains(0x0A000001));
    EXPECT_FALSE((Ipv4Range{0x0A000001, 32}).Contains(0x0A000002));
}

TEST(Ipv4Text, WritesWhatItReads)
{
    for (const char* text : {"0.0.0.0", "127.0.0.1", "192.168.1.20", "255.255.255.255"}) {
        EXPECT_EQ(Ipv4Text(*ParseIpv4(text)), text);
    }
    EXPECT_EQ(Ipv4EndpointText(*ParseIpv4Endpoint("10.0.0.2:19731")), "10.0.0.2:19731");
    EXPECT_EQ(Ipv4RangeText(*ParseIpv4Range("10.9.8.7/16")), "10.9.0.0/16");
    EXPECT_EQ(Ipv4RangeText(*ParseIpv4Range("10.9.8.7")), "10.9.8.7");
}

}  // namespace
