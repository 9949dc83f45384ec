// The adapter name an entry field gives, and the line found by it.
#include "line/line_lookup.h"

#include <gtest/gtest.h>

namespace {

// 宽带连接 and 宽带 连接 in code page 936.
constexpr char kBroadband936[] = "\xbf\xed\xb4\xf8\xc1\xac\xbd\xd3";
// The same bytes as the previous constant, with an ASCII blank between the fourth and fifth.
constexpr char kBroadbandBlank936[] = "\xbf\xed\xb4\xf8 \xc1\xac\xbd\xd3";

// Blanks around the entry are trimmed, and unquoted text keeps its first word. Quotes are dropped
// and join what they span. A backslash escapes a quote, backslash pairs before a quote halve, and
// a lone backslash stays. The byte rows read as code page 936.
TEST(LineLookup, TheAdapterIsNamedByTheEntryAsTheDialerReceivesIt)
{
    const struct {
        AnsiText entry;
        std::u16string name;
    } cases[] = {
        {"Velstrom", u"Velstrom"},
        {"\"Broadband Connection\"", u"Broadband Connection"},
        // Unquoted, the dialer takes the first word for the entry.
        {"Broadband Connection", u"Broadband"},
        {"  Velstrom\t", u"Velstrom"},
        {kBroadband936, u"宽带连接"},
        {std::string("\"") + kBroadbandBlank936 + "\"", u"宽带 连接"},
        {"Broad\"band Conn\"ection", u"Broadband Connection"},
        {"\"Broadband", u"Broadband"},
        {"a\\\"b", u"a\"b"},
        {"a\\\\\"b c\"", u"a\\b c"},
        {"a\\b", u"a\\b"},
        {"\"\"", u""},
        {"", u""},
        {"   ", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(AdapterNameOfEntry(c.entry), c.name);
    }
}

// A line is up only when its adapter is up with at least one address, and it then takes the first
// address. Names match whole, in any letter case, so Broadband finds nothing. An adapter that is
// down or has no address is found but not up.
TEST(LineLookup, TheLineIsUpWhenItsAdapterIsUpWithAnAddress)
{
    const std::vector<AdapterView> adapters = {
        {u"lo", true, {0x7F000001}},         {u"Broadband Connection", true, {0x0A400002, 0x0A400003}},
        {u"Down Line", false, {0x0A400004}}, {u"Negotiating", true, {}},
        {u"宽带连接", true, {0x0A400009}},
    };
    const struct {
        std::u16string name;
        LineState expected;
    } cases[] = {
        {u"Broadband Connection", {true, true, 0x0A400002}},
        {u"broadband CONNECTION", {true, true, 0x0A400002}},
        {u"宽带连接", {true, true, 0x0A400009}},
        {u"Down Line", {true, false, 0}},
        {u"Negotiating", {true, false, 0}},
        {u"Broadband", {false, false, 0}},
        {u"", {false, false, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindLine(adapters, c.name), c.expected);
    }
    // An empty list finds nothing and gives the default LineState.
    EXPECT_EQ(FindLine({}, u"lo"), LineState{});
}

}  // namespace
