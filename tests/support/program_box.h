// A start of the real program that shows a message box instead of its
// window: the box read and dismissed, and how the program ended.
#pragma once

#include "tests/support/program_under_test.h"

#include <optional>
#include <string>
#include <vector>

struct BoxOutcome {
    std::wstring caption;
    // The box's message: the longest of its captions.
    std::wstring message;
    // The main window existed while the box showed.
    bool mainWindow = false;
    // The program's exit status; none when it did not end in time.
    std::optional<DWORD> status;
};

// Top-level windows of one process, of one window class.
std::vector<HWND> WindowsOf(DWORD processId, const wchar_t* className);
// A window's text, asked for with a bound; empty when it does not answer.
std::wstring TextOf(HWND window, DWORD timeoutMs);
// A box's message: the longest text of its captions (the icon has none).
std::wstring MessageOf(HWND box, DWORD timeoutMs);

// Starts the program from its folder, waits for its box, reads it,
// dismisses it and waits for the program to end (ending it after timeoutMs).
BoxOutcome StartExpectingABox(const ProgramFolder& folder, const std::wstring& arguments, DWORD timeoutMs);
