// The shell's application path and the command line it receives, built as
// plain bytes (UTF-16LE) so their layout can be checked on any platform.
#pragma once

#include "text/text_types.h"

#include <cstdint>

// Size of the buffer that holds the shell's full path, in UTF-16 code units.
inline constexpr std::int32_t kApplicationPathUnits = 260;
// Size to which the command line is padded with zero bytes (32767 code units).
inline constexpr std::int32_t kCommandLineBytes = 65534;

// "\cmd.exe" from version 5.1 on, "\command.com" before it.
AnsiText ShellFileName(std::int32_t versionWord);

// The path buffer (kApplicationPathUnits code units, holding the system
// folder up to its first zero unit) with the shell's file name and its
// terminator placed right after the folder. Empty when the two together do
// not fit: such a path cannot be started.
ByteBuffer ApplicationPath(const ByteBuffer& systemFolder, std::int32_t versionWord);

// " /c " without terminator, then the command (UTF-16LE with terminator),
// then zero bytes up to kCommandLineBytes; a longer line is left as it is.
ByteBuffer CommandLineBuffer(const ByteBuffer& wideCommand);

// Whether the platform can start a process with this command line: at most
// 32767 code units, its terminator included. Windows refuses a longer one;
// checking it here gives the same empty result everywhere, instead of
// handing the shell a line that some shells cannot hold.
bool FitsProcessCommandLine(const ByteBuffer& commandLine);
