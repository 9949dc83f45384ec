// The shell's file name, its application path and the command-line buffer,
// checked byte for byte.
#include "runner/command_line_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// UTF-16LE bytes of an ASCII text, with or without a terminating zero unit.
ByteBuffer Wide(const std::string& ascii, bool terminated)
{
    // Each ASCII character becomes one UTF-16LE unit, its byte then a zero byte, so "ab" with its
    // terminator gives 6 bytes.
    ByteBuffer wide;
    for (const char c : ascii) {
        wide.push_back(static_cast<std::uint8_t>(c));
        wide.push_back(0);
    }
    // The terminating zero unit is two zero bytes.
    if (terminated) wide.insert(wide.end(), {0, 0});
    return wide;
}

ByteBuffer Padded(ByteBuffer bytes, std::size_t size)
{
    // resize pads with zero bytes, and it also cuts the buffer short when size is below its
    // current length.
    bytes.resize(size, 0);
    return bytes;
}

// Eight bytes, four UTF-16LE units, that the tests expect at the start of every command-line
// buffer, before the command's own bytes.
const ByteBuffer kPrefix = {0x20, 0x00, 0x2f, 0x00, 0x63, 0x00, 0x20, 0x00};

}  // namespace

TEST(ShellFileName, CommandComBeforeVersion5Point1)
{
    struct Case {
        std::int32_t versionWord;
        const char* name;
    };
    // The boundary lies between 0x0500 and 0x0501: every word up to 0x0500 gives command.com, and
    // every one from 0x0501 on gives cmd.exe.
    const Case cases[] = {
        {0x0000, "\\command.com"}, {0x0400, "\\command.com"}, {0x04FF, "\\command.com"},
        {0x0500, "\\command.com"}, {0x0501, "\\cmd.exe"},     {0x0502, "\\cmd.exe"},
        {0x0601, "\\cmd.exe"},     {0x0A00, "\\cmd.exe"},     {0xFFFF, "\\cmd.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellFileName(c.versionWord), c.name) << std::hex << c.versionWord;
}

TEST(ApplicationPath, FileNameFollowsTheFolderInsideTheBuffer)
{
    // The folder buffer and every path that comes back non-empty hold exactly
    // kApplicationPathUnits UTF-16 units, two bytes each.
    constexpr std::size_t kBytes = 2 * kApplicationPathUnits;
    const std::string longest(kApplicationPathUnits - 9, 'd');  // 9 units: "\cmd.exe" and its zero
    struct Case {
        const char* what;
        ByteBuffer folder;
        std::int32_t versionWord;
        ByteBuffer path;
    };
    // longest plus "\cmd.exe" and its zero fills the buffer exactly, with no padding left. One
    // more folder unit leaves no room, and a folder with no zero unit at all has no end; both give
    // an empty path.
    const Case cases[] = {
        {"system folder, 5.1", Padded(Wide("C:\\windows\\system32", true), kBytes), 0x0501,
         Padded(Wide("C:\\windows\\system32\\cmd.exe", true), kBytes)},
        {"system folder, 5.0", Padded(Wide("C:\\WINNT\\system32", true), kBytes), 0x0500,
         Padded(Wide("C:\\WINNT\\system32\\command.com", true), kBytes)},
        {"folder not found", ByteBuffer(kBytes, 0), 0x0A00, Padded(Wide("\\cmd.exe", true), kBytes)},
        {"exactly fills the buffer", Padded(Wide(longest, true), kBytes), 0x0A00, Wide(longest + "\\cmd.exe", true)},
        {"one unit too long", Padded(Wide(longest + "d", true), kBytes), 0x0A00, {}},
        {"no zero unit at all", Wide(std::string(kApplicationPathUnits, 'd'), false), 0x0A00, {}},
    };
    for (const Case& c : cases) {
        const ByteBuffer path = ApplicationPath(c.folder, c.versionWord);
        EXPECT_EQ(path, c.path) << c.what;
        // Only a failed path may differ from the full buffer size.
        if (!path.empty()) {
            EXPECT_EQ(path.size(), kBytes) << c.what;
        }
    }
}

TEST(CommandLineBuffer, PrefixThenCommandThenZerosUpTo65534Bytes)
{
    // Commands measured in bytes with their terminator; the 8-byte prefix
    // comes in front.
    struct Case {
        std::size_t commandBytes;
        std::size_t padding;
    };
    // Padding is 65534 minus the 8-byte prefix minus the command bytes while that is positive: 4
    // command bytes give 65534 - 8 - 4 = 65522. A longer command gets no padding.
    const Case cases[] = {
        {0, 65526},                   // empty command: the prefix alone
        {4, 65522},                   // "x" and its terminator
        {kCommandLineBytes - 8, 0},   // exactly 65534 with the prefix
        {kCommandLineBytes - 10, 2},  // 2 bytes short
        {kCommandLineBytes - 6, 0},   // longer: passed on unchanged
        {kCommandLineBytes + 2000, 0},
    };
    for (const Case& c : cases) {
        // commandBytes / 2 - 1 characters plus the two-byte terminator make commandBytes. Zero is
        // built apart, because 0 / 2 - 1 would wrap around in size_t.
        const ByteBuffer command =
            c.commandBytes == 0 ? ByteBuffer{} : Wide(std::string(c.commandBytes / 2 - 1, 'x'), true);
        ASSERT_EQ(command.size(), c.commandBytes);

        const ByteBuffer line = CommandLineBuffer(command);
        ASSERT_EQ(line.size(), 8 + c.commandBytes + c.padding) << c.commandBytes;
        EXPECT_TRUE(std::equal(kPrefix.begin(), kPrefix.end(), line.begin())) << c.commandBytes;
        EXPECT_TRUE(std::equal(command.begin(), command.end(), line.begin() + 8)) << c.commandBytes;
        // Every byte after the prefix and the command, which is the padding, must be zero.
        EXPECT_TRUE(std::all_of(line.begin() + 8 + static_cast<std::ptrdiff_t>(c.commandBytes), line.end(),
                                [](std::uint8_t b) { return b == 0; }))
            << c.commandBytes;
    }
}

TEST(CommandLineBuffer, CarriesTheCommandsCodeUnitsUnchanged)
{
    // 拨号 as UTF-16LE with terminator.
    const ByteBuffer command = {0xe8, 0x62, 0xf7, 0x53, 0x00, 0x00};
    ByteBuffer expected = kPrefix;
    expected.insert(expected.end(), command.begin(), command.end());
    // Non-ASCII units pass through byte for byte, and the result is still padded to
    // kCommandLineBytes.
    EXPECT_EQ(CommandLineBuffer(command), Padded(expected, kCommandLineBytes));
}

TEST(CommandLineBuffer, FitsTheProcessLimitUpTo32767UnitsWithTerminator)
{
    struct Case {
        std::size_t commandBytes;
        bool fits;
    };
    // kCommandLineBytes - 8 gives a 65534-byte buffer, 32767 units with the terminator. That is
    // the largest that fits, and two bytes more no longer do.
    const Case cases[] = {
        {0, true},
        {4, true},
        {kCommandLineBytes - 8, true},   // prefix + command + terminator = 32767 units
        {kCommandLineBytes - 6, false},  // one unit more
        {kCommandLineBytes + 2000, false},
    };
    for (const Case& c : cases) {
        const ByteBuffer command =
            c.commandBytes == 0 ? ByteBuffer{} : Wide(std::string(c.commandBytes / 2 - 1, 'x'), true);
        EXPECT_EQ(FitsProcessCommandLine(CommandLineBuffer(command)), c.fits) << c.commandBytes;
    }
}
