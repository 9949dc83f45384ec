// Runs one command line through the command shell in a hidden console and
// gives back everything it wrote to standard output and standard error.
#pragma once

#include "text/text_types.h"

// The command's output up to its first zero byte; empty when nothing was
// written or the command could not be started. Blocks until it has ended.
AnsiText RunCommand(const AnsiText& command);

// The command (UTF-16LE with terminator) run as "<shell> /c <command>": its
// output followed by one zero byte, or empty.
ByteBuffer CaptureCommandOutput(const ByteBuffer& wideCommand);
