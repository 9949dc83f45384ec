// A message box that comes to the front of every other window and stays
// above those that are not topmost.
#pragma once

#include <windows.h>

// At a start at logon other programs' windows open at the same time, and a
// box behind them would leave nobody knowing why the program is not running.
// Shows the box with the program's caption; returns once it is dismissed.
int ShowMessageInFront(const wchar_t* text, UINT type);
