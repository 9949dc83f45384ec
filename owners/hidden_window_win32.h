// The hidden windows that carry messages for the listener and the keep-up:
// their class registered once, each window made so that nobody sees it and
// it never takes the focus.
#pragma once

#include <windows.h>

// Registers the class with the procedure unless it is already there, and
// creates a window of it: a disabled child of parent that is never shown, or
// a message-only window for HWND_MESSAGE. Null when either step fails.
inline HWND CreateHiddenWindow(const wchar_t* className, WNDPROC procedure, HWND parent)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(instance, className, &windowClass)) {
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = className;
        if (!RegisterClassExW(&windowClass)) return nullptr;
    }
    const DWORD style = parent == HWND_MESSAGE ? 0 : WS_CHILD | WS_DISABLED;
    return CreateWindowExW(0, className, L"", style, 0, 0, 0, 0, parent, nullptr, instance, nullptr);
}
