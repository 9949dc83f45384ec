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

// How long one command may run before it is ended with every process it
// started: a dialer that hangs (a remote-access service that no longer
// answers) would otherwise hold the window's tasks for ever. A dial that
// takes longer than this has failed in any case.
inline constexpr std::uint32_t kCommandBoundMilliseconds = 120000;
// The exit status of a command ended at its bound (ERROR_TIMEOUT): no
// dialer's own status, none of them reaches it.
inline constexpr std::uint32_t kCommandTimedOutStatus = 1460;

// The command's output up to its first zero byte; empty when nothing was
// written or the command could not be started. Blocks until it has ended.
AnsiText RunCommand(const AnsiText& command);
// The same, with the shell's exit status. A command still running at
// kCommandBoundMilliseconds is ended, with every process it started; it
// gives kCommandTimedOutStatus, and its output ends with a line that says so.
CommandResult RunCommandWithStatus(const AnsiText& command);
// The same with another bound, for tests that cannot wait two minutes.
CommandResult RunCommandWithin(const AnsiText& command, std::uint32_t boundMilliseconds);

// The command (UTF-16LE with terminator) run as "<shell> /c <command>": its
// output followed by one zero byte, or empty. The shell's exit status goes
// to exitStatus when asked for and the shell started. Ended with every
// process it started at boundMilliseconds; timedOut then says so.
ByteBuffer CaptureCommandOutput(const ByteBuffer& wideCommand, std::optional<std::uint32_t>* exitStatus = nullptr,
                                std::uint32_t boundMilliseconds = kCommandBoundMilliseconds, bool* timedOut = nullptr);
