// Runs one command line through the command shell in a hidden console and
// gives back everything it wrote to standard output and standard error.
#pragma once

#include "text/text_types.h"

#include <cstdint>
#include <optional>
#include <utility>

// What one command left behind: everything it printed, and the shell's exit
// status, which for "cmd /c PROGRAM ..." is the program's. No status when
// the shell could not be started.
struct CommandResult {
    AnsiText output;
    std::optional<std::uint32_t> exitStatus;

    // From output alone, so that a runner that knows only the output still
    // serves where a result is asked for.
    CommandResult(AnsiText output = {}, std::optional<std::uint32_t> exitStatus = {})
        : output(std::move(output)), exitStatus(exitStatus)
    {
    }
    bool operator==(const CommandResult&) const = default;
};

// The command's output up to its first zero byte; empty when nothing was
// written or the command could not be started. Blocks until it has ended.
AnsiText RunCommand(const AnsiText& command);
// The same, with the shell's exit status.
CommandResult RunCommandWithStatus(const AnsiText& command);

// The command (UTF-16LE with terminator) run as "<shell> /c <command>": its
// output followed by one zero byte, or empty. The shell's exit status goes
// to exitStatus when asked for and the shell started.
ByteBuffer CaptureCommandOutput(const ByteBuffer& wideCommand, std::optional<std::uint32_t>* exitStatus = nullptr);
