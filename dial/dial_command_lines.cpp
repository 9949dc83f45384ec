// The two rasdial command lines.
#include "dial/dial_command_lines.h"

#include "text/hidden_secret.h"
#include "text/program_arguments.h"
#include "text/text_conversions.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kRasdialPrefix = "cmd /c rasdial ";

bool EndsShellCommand(char16_t c)
{
    return c == u'&' || c == u'|' || c == u'<' || c == u'>';
}

// One shell's reading of a text: the commands it splits the text into at
// & | < > outside quotes (a redirection's file name taken for a command:
// it too can be printed), each with the carets outside quotes taken away
// and the character after each kept as it is; quotes stay for the next
// reader. %'s variables are not replaced.
std::vector<std::u16string> ShellCommands(std::u16string_view text)
{
    std::vector<std::u16string> commands(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (!quoted && c == u'^') {
            if (++at < text.size()) commands.back() += text[at];
        } else if (!quoted && EndsShellCommand(c)) {
            commands.emplace_back();
        } else {
            if (c == u'"') quoted = !quoted;
            commands.back() += c;
        }
    }
    return commands;
}

// The stretches of the text between & | < > ^ " and blanks.
std::vector<std::u16string> ShellPieces(std::u16string_view text)
{
    std::vector<std::u16string> pieces(1);
    for (const char16_t c : text) {
        if (EndsShellCommand(c) || c == u'^' || c == u'"' || c == u' ' || c == u'\t') {
            if (!pieces.back().empty()) pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

}  // namespace

AnsiText DialCommandLine(const AnsiText& entryName, const AnsiText& userName, const AnsiText& password)
{
    return ConcatTexts(kRasdialPrefix, entryName, " ", userName, " ", password);
}

AnsiText HangUpCommandLine(const AnsiText& entryName)
{
    return ConcatTexts(kRasdialPrefix, entryName, " /disconnect");
}

std::vector<std::string> PasswordSecrets(const AnsiText& passwordField)
{
    const std::u16string field = TextToUtf16(passwordField);
    std::vector<std::u16string> texts = {field};
    // The first shell runs what follows the first & (or | < >) itself; the
    // second, started by the first with what precedes it, does the same.
    // What each passes on is kept too: a wrapper may print its command line.
    const std::vector<std::u16string> outer = ShellCommands(field);
    texts.insert(texts.end(), outer.begin(), outer.end());
    const std::vector<std::u16string> inner = ShellCommands(outer.front());
    texts.insert(texts.end(), inner.begin(), inner.end());
    const std::vector<std::u16string> received = ProgramArguments(inner.front());
    texts.insert(texts.end(), received.begin(), received.end());
    std::u16string joined;
    for (const std::u16string& argument : received) joined += (joined.empty() ? u"" : u" ") + argument;
    texts.push_back(joined);

    const std::size_t whole = texts.size();
    for (std::size_t index = 0; index < whole; ++index) {
        for (std::u16string& piece : ShellPieces(texts[index])) texts.push_back(std::move(piece));
    }
    std::vector<std::string> secrets;
    for (const std::u16string& text : texts) {
        std::string utf8 = Utf16ToUtf8(text);
        if (Utf8Characters(utf8) < kShortestHiddenSecret) continue;
        if (std::ranges::find(secrets, utf8) == secrets.end()) secrets.push_back(std::move(utf8));
    }
    return secrets;
}
