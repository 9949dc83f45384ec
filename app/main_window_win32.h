// The program's one window.
#pragma once

#include <windows.h>

// Builds and shows the main window; nullptr when it cannot be built.
HWND CreateMainWindow(HINSTANCE instance);

// Lets the window look at a key before the focused element does; true when
// the message was consumed.
bool PreTranslateMainWindowMessage(MSG& message);
