// Which command lines make a copy that a second copy of its line refuses,
// the entry it starts with, and the refused copy's box.
#include "app/second_copy.h"

#include "process/process_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::u16string>;

StartOptions Parsed(const Arguments& arguments)
{
    const ParsedStartOptions parsed = ParseStartOptions(arguments);
    EXPECT_FALSE(parsed.problem.has_value());
    return parsed.options;
}

TEST(SecondCopy, OnlyOptionsThatDialByThemselvesCount)
{
    const struct {
        Arguments arguments;
        std::vector<std::u16string_view> given;
    } cases[] = {
        {{}, {}},
        {{u"--entry", u"宽带连接", u"--user", u"u", u"--password", u"p"}, {}},
        {{u"--log", u"dial.log", u"--status", u"127.0.0.1:19731", u"--listen", u"127.0.0.1", u"--allow", u"127.0.0.1"},
         {}},
        {{u"--connect"}, {u"--connect"}},
        {{u"--keep-up", u"60"}, {u"--keep-up"}},
        {{u"--keep-up=5", u"--connect", u"--log", u"x.log"}, {u"--connect", u"--keep-up"}},
        {{u"--new-address", u"3"}, {u"--new-address"}},
        {{u"--new-address=2", u"--keep-up", u"60"}, {u"--keep-up", u"--new-address"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DialingOptionsGiven(Parsed(c.arguments)), c.given);
    }
}

TEST(SecondCopy, TheEntryIsTheOneGivenOrTheWindowsOwn)
{
    TextCodePage = kChineseCodePage;
    EXPECT_EQ(EntryAtStart(Parsed({})), "Velstrom");
    EXPECT_EQ(EntryAtStart(Parsed({u"--user", u"u"})), "Velstrom");
    EXPECT_EQ(EntryAtStart(Parsed({u"--entry", u"\"Broadband Connection\""})), "\"Broadband Connection\"");
    // In code page 936, as the field holds it.
    EXPECT_EQ(EntryAtStart(Parsed({u"--entry=宽带连接"})), "\xbf\xed\xb4\xf8\xc1\xac\xbd\xd3");
    EXPECT_EQ(EntryAtStart(Parsed({u"--entry="})), "");
}

TEST(SecondCopy, TheBoxNamesTheHolderTheLineAndTheOptionsInBothLanguages)
{
    const std::vector<std::u16string_view> given = {u"--connect", u"--keep-up"};
    const std::u16string text = SecondCopyText(u"宽带连接", 4294967295u, given);
    for (const std::u16string_view part :
         {u"进程号 4294967295", u"“宽带连接”", u"--connect、--keep-up", u"process id 4294967295", u"\"宽带连接\"",
          u"--connect, --keep-up", u"Close process 4294967295"}) {
        EXPECT_NE(text.find(part), std::u16string::npos) << std::string(part.begin(), part.end());
    }
    EXPECT_NE(SecondCopyText(u"x", 0, given).find(u"(process id 0)"), std::u16string::npos);
}

}  // namespace
