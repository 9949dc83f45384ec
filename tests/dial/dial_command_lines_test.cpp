// The rasdial command lines: field texts go in exactly as they stand.
#include "dial/dial_command_lines.h"

#include <gtest/gtest.h>

namespace {

// 宽带连接 ("broadband connection") in code page 936.
constexpr const char* kChineseEntry = "\xBF\xED\xB4\xF8\xC1\xAC\xBD\xD3";

TEST(DialCommandLines, JoinTheFieldTextsUnchanged)
{
    const struct {
        const char* what;
        AnsiText entryName, userName, password;
        AnsiText dial, hangUp;
    } cases[] = {
        {"the window's start texts", "Velstrom", "QRZT4827", "502937", "cmd /c rasdial Velstrom QRZT4827 502937",
         "cmd /c rasdial Velstrom /disconnect"},
        {"all fields empty keep their blanks", "", "", "", "cmd /c rasdial   ", "cmd /c rasdial  /disconnect"},
        {"only the password empty", "Velstrom", "QRZT4827", "", "cmd /c rasdial Velstrom QRZT4827 ",
         "cmd /c rasdial Velstrom /disconnect"},
        {"a blank in the entry name is not quoted", "My Line", "QRZT4827", "502937",
         "cmd /c rasdial My Line QRZT4827 502937", "cmd /c rasdial My Line /disconnect"},
        {"a Chinese entry name stays in code page 936", kChineseEntry, "QRZT4827", "502937",
         AnsiText("cmd /c rasdial ") + kChineseEntry + " QRZT4827 502937",
         AnsiText("cmd /c rasdial ") + kChineseEntry + " /disconnect"},
        {"shell characters are not escaped", "a&b", "u|v", "\"p w\"", "cmd /c rasdial a&b u|v \"p w\"",
         "cmd /c rasdial a&b /disconnect"},
        {"blanks around the texts are not trimmed", " e ", " u", "p ", "cmd /c rasdial  e   u p ",
         "cmd /c rasdial  e  /disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DialCommandLine(c.entryName, c.userName, c.password), c.dial);
        EXPECT_EQ(HangUpCommandLine(c.entryName), c.hangUp);
    }
}

}  // namespace
