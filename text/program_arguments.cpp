// The C runtime's splitting of a command line.
#include "text/program_arguments.h"

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

}  // namespace

std::vector<std::u16string> ProgramArguments(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        // Blanks at the end produce no argument, but a pair of quotes still yields an empty one.
        if (at == line.size()) return arguments;
        std::u16string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsBlank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                // Backslashes before a quote halve. Three and then a quote give one backslash and
                // a literal quote; two give one backslash, and the quote switches quoting.
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                // Backslashes not before a quote stay as written, so a\\b keeps both.
                argument.append(backslashes, u'\\');
                // Inside quotes, blanks join the argument; outside, a blank ends it.
                if (at < line.size() && (quoted || !IsBlank(line[at]))) argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}
