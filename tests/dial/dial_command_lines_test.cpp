// The rasdial command lines: field texts go in exactly as they stand.
#include "dial/dial_command_lines.h"

#include "process/process_values.h"
#include "text/hidden_secret.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// The password's texts that its dial can print, as two shells and a C
// runtime make them (seen with Wine's cmd and a dialer that prints its
// arguments and its command line).
TEST(PasswordSecrets, AreThePasswordAsTheShellsAndTheDialerMakeIt)
{
    TextCodePage = kChineseCodePage;
    const struct {
        const char* field;
        std::set<std::string> secrets;
    } cases[] = {
        {"Pw-7Xq2", {"Pw-7Xq2"}},
        // & ends rasdial's command; the first shell runs 4dor3 itself.
        {"Tr0ub&4dor3", {"Tr0ub&4dor3", "Tr0ub", "4dor3"}},
        // Quotes keep everything; rasdial receives it without them.
        {"\"p&ss|w<o>r^d\"", {"\"p&ss|w<o>r^d\"", "p&ss|w<o>r^d"}},
        // Each shell takes one ^ away.
        {"p^^^&ss", {"p^^^&ss", "p^&ss", "p&ss"}},
        {"\"Pw-s3cret!\"", {"\"Pw-s3cret!\"", "Pw-s3cret!"}},
        {"Pw^s3cret9", {"Pw^s3cret9", "Pws3cret9", "s3cret9"}},
        // Unquoted blanks: rasdial receives two arguments.
        {"pass word1", {"pass word1", "pass", "word1"}},
        {"\"ab cd efgh\"", {"\"ab cd efgh\"", "ab cd efgh", "efgh"}},
        {"x|more>file1", {"x|more>file1", "more", "file1"}},
        // 密码 ("password") and 拨号 in code page 936: four characters.
        {"\xC3\xDC\xC2\xEB&\xB2\xA6\xBA\xC5\xC3\xDC\xC2\xEB", {"密码&拨号密码", "拨号密码"}},
        {"abc", {}},
        // The shell runs bcd"e" as it reads it: its pieces are short.
        {"a&bc^d\"e\"", {"a&bc^d\"e\"", "bcd\"e\""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::vector<std::string> secrets = PasswordSecrets(c.field);
        EXPECT_EQ(std::set<std::string>(secrets.begin(), secrets.end()), c.secrets);
        EXPECT_EQ(secrets.size(), c.secrets.size()) << "each once";
    }
}

// Every 4 characters in a row of a text's pieces between the shells'
// characters: none may be left in what leaves the program.
std::vector<std::string> FourCharacterPieces(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string run;
    for (const char c : std::string(text) + ' ') {
        if (std::string_view("&|<>^\" \t").find(c) == std::string_view::npos) {
            run += c;
            continue;
        }
        for (std::size_t at = 0; at + 4 <= run.size(); ++at) pieces.push_back(run.substr(at, 4));
        run.clear();
    }
    return pieces;
}

TEST(PasswordSecrets, NoPieceOfThePasswordIsLeftInWhatTheDialPrinted)
{
    const struct {
        const char* field;
        // As a dialer that prints its arguments and its command line, and
        // the shell that runs what & split off, printed it.
        const char* printed;
        const char* shown;
    } cases[] = {
        {"Tr0ub&4dor3",
         "[Velstrom]\r\n[dsl-user]\r\n[Tr0ub]\r\ncommand line: rasdial  Velstrom dsl-user Tr0ub\r\n"
         "'4dor3' is not recognized as an internal or external command,\r\n",
         "[Velstrom]\r\n[dsl-user]\r\n[***]\r\ncommand line: rasdial  Velstrom dsl-user ***\r\n"
         "'***' is not recognized as an internal or external command,\r\n"},
        {"\"p&ss|w<o>r^d\"", "[p&ss|w<o>r^d]\r\ncommand line: rasdial e u \"p&ss|w<o>r^d\"\r\n",
         "[***]\r\ncommand line: rasdial e u ***\r\n"},
        {"p^^^&ss", "[p&ss]\r\ncommand line: rasdial e u p&ss\r\n", "[***]\r\ncommand line: rasdial e u ***\r\n"},
        {"\"Pw-s3cret!\"", "[Pw-s3cret!]\r\ncommand line: rasdial e u \"Pw-s3cret!\"\r\n",
         "[***]\r\ncommand line: rasdial e u ***\r\n"},
        // A line broken where the console's width ends.
        {"Pw^s3cret9", "[Pws3cret9]\r\ncommand line: rasdial e u Pws\r\n3cret9\r\n",
         "[***]\r\ncommand line: rasdial e u ***\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string shown = HideSecrets(c.printed, PasswordSecrets(c.field));
        EXPECT_EQ(shown, c.shown);
        for (const std::string& secret : PasswordSecrets(c.field)) {
            for (const std::string& piece : FourCharacterPieces(secret)) {
                EXPECT_EQ(shown.find(piece), std::string::npos) << piece;
            }
        }
    }
}

}  // namespace
