// Real keyboard and mouse input, as a person at the machine gives it: SendInput
// to the window in front, and the focus of another program's thread read from
// outside with GetGUIThreadInfo, which needs no answer from that program.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string_view>

// Makes the window the foreground window, so that keys reach it; true once it
// is, within timeoutMs.
bool BringForward(HWND window, DWORD timeoutMs);
// Presses the keys in order and lets them go in reverse order: one key, or a
// chord such as Shift+Tab.
void PressKeys(std::initializer_list<WORD> keys);
// Types the text as characters of their own (one key press per UTF-16
// unit, as an on-screen keyboard or a paste tool sends them), whatever the
// keyboard layout has.
void TypeCharacters(std::wstring_view text);
// What an input method posts to the window with the focus while a key is
// translated: the messages of a composition that gives one character.
void PostComposition(HWND window, wchar_t character);
// A left click at a point of the screen: the pointer moves there, the button
// goes down and up.
void ClickAt(POINT screenPoint);
// The middle of a window (a button, a field) on the screen.
POINT MiddleOf(HWND window);
// The middle of a window's close box on the screen, from the metrics of a
// fixed frame and caption.
POINT CloseBoxOf(HWND window);
// A point of a window's caption bar on the screen, away from its buttons.
POINT CaptionOf(HWND window);
// The element that has the keyboard focus in another thread; null when the
// thread has none or cannot be asked.
HWND FocusOfThread(DWORD threadId);
