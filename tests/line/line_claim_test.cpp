// The claim name of a line: one claim exactly for the names the line's
// lookup takes for one adapter, and a name the system accepts.
#include "line/line_claim.h"
#include "line/line_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether the lookup finds an adapter of name a when it looks for name b.
bool LookupTakesForOne(const std::u16string& a, const std::u16string& b)
{
    const std::vector<AdapterView> adapters = {{a, true, {0x0A400002}}};
    return FindLine(adapters, b).found;
}

TEST(LineClaim, NamesAreOneClaimExactlyWhenTheLookupTakesThemForOneAdapter)
{
    const struct {
        std::u16string a, b;
    } cases[] = {
        {u"Broadband Connection", u"broadband CONNECTION"},
        {u"Broadband Connection", u"Broadband  Connection"},
        {u"Broadband Connection", u"Broadband Connection "},
        {u"宽带连接", u"宽带连接"},
        {u"宽带连接", u"宽带 连接"},
        // Only A to Z fold: not letters beyond them, nor full-width ones.
        {u"Ärger", u"ärger"},
        {u"ＡＢ", u"ａｂ"},
        {u"x", u"X"},
        // Escapes cannot make two names one.
        {u"a\\b", u"a%005cb"},
        {u"a\\b", u"a%005Cb"},
        {u"a%b", u"a%0025b"},
        {u"a\\b", u"A\\B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " / " + std::string(c.b.begin(), c.b.end()));
        EXPECT_EQ(LineClaimName(c.a) == LineClaimName(c.b), LookupTakesForOne(c.a, c.b));
    }
}

TEST(LineClaim, TheEntryFieldNamesTheClaimAsItNamesTheAdapter)
{
    EXPECT_EQ(LineClaimName(AdapterNameOfEntry("\"Broadband Connection\"")),
              LineClaimName(AdapterNameOfEntry("\"broadband connection\"  ")));
    // Unquoted, the dialer takes the first word only.
    EXPECT_EQ(LineClaimName(AdapterNameOfEntry("Broadband Connection")), LineClaimName(u"BROADBAND"));
    EXPECT_NE(LineClaimName(AdapterNameOfEntry("Broadband Connection")),
              LineClaimName(AdapterNameOfEntry("\"Broadband Connection\"")));
}

TEST(LineClaim, ANameTheSystemTakes)
{
    EXPECT_EQ(LineClaimName(u""), u"");
    EXPECT_EQ(LineClaimName(u"Velstrom"), u"Local\\DialServer-line-velstrom");
    // The namespace's only separator is the one after Local.
    const std::u16string escaped = LineClaimName(u"a\\b\\c");
    EXPECT_EQ(escaped.find(u'\\', 6), std::u16string::npos) << std::string(escaped.begin(), escaped.end());
    // Entry names are up to 256 characters, many of them escaped.
    const std::u16string longest(256, u'\\');
    for (const std::u16string& name : {longest, std::u16string(256, u'x'), std::u16string(300, u'宽')}) {
        EXPECT_LE(LineClaimName(name).size(), kLongestClaimName);
    }
}

TEST(LineClaim, LongNamesThatDifferOnlyAtTheirEndsAreTwoClaims)
{
    const std::u16string stem(250, u'x');
    EXPECT_NE(LineClaimName(stem + u"1"), LineClaimName(stem + u"2"));
    EXPECT_EQ(LineClaimName(stem + u"A"), LineClaimName(stem + u"a"));
    EXPECT_NE(LineClaimName(std::u16string(256, u'\\')), LineClaimName(std::u16string(255, u'\\') + u"%"));
}

}  // namespace
