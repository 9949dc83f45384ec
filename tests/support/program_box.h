// A start of the real program that shows a message box instead of its
// window: the box read and dismissed, and how the program ended.
#pragma once

#include "tests/support/program_under_test.h"

#include <optional>
#include <string>

struct BoxOutcome {
    std::wstring caption;
    // The box's message: the longest of its captions.
    std::wstring message;
    // The main window existed while the box showed.
    bool mainWindow = false;
    // The program's exit status; none when it did not end in time.
    std::optional<DWORD> status;
};

// Starts the program from its folder, waits for its box, reads it,
// dismisses it and waits for the program to end (ending it after timeoutMs).
BoxOutcome StartExpectingABox(const ProgramFolder& folder, const std::wstring& arguments, DWORD timeoutMs);
