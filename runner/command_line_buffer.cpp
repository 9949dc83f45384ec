// The shell's application path and the command line it receives.
#include "runner/command_line_buffer.h"

#include "text/text_conversions.h"

#include <algorithm>
#include <cstddef>

namespace {

// Two bytes per UTF-16 unit, which gives 520 bytes.
constexpr std::size_t kApplicationPathBytes = 2 * kApplicationPathUnits;

}  // namespace

AnsiText ShellFileName(std::int32_t versionWord)
{
    return versionWord >= 0x501 ? "\\cmd.exe" : "\\command.com";
}

ByteBuffer ApplicationPath(const ByteBuffer& systemFolder, std::int32_t versionWord)
{
    ByteBuffer path(kApplicationPathBytes, 0);
    // The folder bytes are copied into a zeroed buffer, so every byte after the folder stays zero.
    const std::size_t folderBytes = std::min(WideTextBytes(systemFolder), kApplicationPathBytes);
    std::copy_n(systemFolder.begin(), folderBytes, path.begin());

    const ByteBuffer fileName = TextToWide(ShellFileName(versionWord), false);
    // A folder too long for the name would have it written past the buffer.
    if (folderBytes + fileName.size() > path.size()) return {};
    // The file name is placed directly after the folder. For example, a folder of 19 units ends at
    // byte 38, and "\cmd.exe" starts there.
    std::copy(fileName.begin(), fileName.end(), path.begin() + static_cast<std::ptrdiff_t>(folderBytes));
    return path;
}

ByteBuffer CommandLineBuffer(const ByteBuffer& wideCommand)
{
    ByteBuffer line = ConcatBuffers(TextToWide(" /c ", true), wideCommand);
    // A line already at or past the padded size is kept as it is, never cut.
    if (line.size() < static_cast<std::size_t>(kCommandLineBytes)) {
        line.resize(kCommandLineBytes, 0);
    }
    return line;
}

bool FitsProcessCommandLine(const ByteBuffer& commandLine)
{
    // The 2 bytes are the terminator unit; 65534 bytes is 32767 units.
    return WideTextBytes(commandLine) + 2 <= static_cast<std::size_t>(kCommandLineBytes);
}
