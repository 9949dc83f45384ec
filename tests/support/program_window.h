// The program's window driven from another process by sent messages, each
// waiting at most a given time for the program to answer: a field's text
// read or replaced, a button clicked.
#pragma once

#include "app/form_layout.h"
#include "form/dial_form.h"

#include <windows.h>

#include <optional>
#include <string>

// A field's whole text; nothing when the program did not answer in time.
std::optional<std::wstring> FieldTextOf(HWND window, FormField field, DWORD timeoutMs);
// Puts text into a field as typing it would; false without an answer.
bool SetFieldText(HWND window, FormField field, const std::wstring& text, DWORD timeoutMs);
// Clicks a button; returns once its action has ended (true), or false after
// timeoutMs.
bool ClickButton(HWND window, FormItem button, DWORD timeoutMs);
