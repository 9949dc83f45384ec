// The program's window as a person at the machine uses it: real keys and
// clicks on its elements, and its focus read from outside, which needs no
// answer from the program and so can be read while a handler runs.
#pragma once

#include "tests/support/program_under_test.h"
#include "tests/support/real_input.h"

#include <optional>

// The window in front, so that keys reach it; false after timeoutMs.
bool BringProgramForward(const RunningProgram& program, DWORD timeoutMs);
// The element that has the focus; nothing when it is none of the window's.
std::optional<FormItem> FocusedItem(const RunningProgram& program);
// Waits until the element has the focus; false after timeoutMs.
bool AwaitFocus(const RunningProgram& program, FormItem item, DWORD timeoutMs);
// A real click in the middle of an element.
void ClickItem(const RunningProgram& program, FormItem item);
// A real key press of Tab: true once the focus has moved from the element
// that had it to the next one, within timeoutMs.
bool TabMovesFocus(const RunningProgram& program, DWORD timeoutMs);
