// The two rasdial command lines.
#include "dial/dial_command_lines.h"

#include "text/text_conversions.h"

namespace {

constexpr const char* kRasdialPrefix = "cmd /c rasdial ";

}  // namespace

AnsiText DialCommandLine(const AnsiText& entryName, const AnsiText& userName, const AnsiText& password)
{
    return ConcatTexts(kRasdialPrefix, entryName, " ", userName, " ", password);
}

AnsiText HangUpCommandLine(const AnsiText& entryName)
{
    return ConcatTexts(kRasdialPrefix, entryName, " /disconnect");
}
