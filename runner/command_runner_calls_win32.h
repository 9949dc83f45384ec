// The platform calls through which the command runner opens and closes its
// handles and looks into its pipe; tests put their own in place to force
// failures, count handles and see when the pipe was found empty.
#pragma once

#include <windows.h>

struct CommandRunnerCalls {
    decltype(&::CreatePipe) createPipe;
    decltype(&::CreateFileW) createFile;
    decltype(&::CreateProcessW) createProcess;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::PeekNamedPipe) peekPipe;
};

// The calls in use; the real ones unless a test has swapped them.
const CommandRunnerCalls& CurrentCommandRunnerCalls() noexcept;

// Puts calls in place and gives back the ones they replace.
CommandRunnerCalls SwapCommandRunnerCalls(const CommandRunnerCalls& calls) noexcept;
