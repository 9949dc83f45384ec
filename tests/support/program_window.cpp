// Sent messages to the program's fields and buttons.
#include "tests/support/program_window.h"

#include <algorithm>

// The text is read in two steps: its length first, then the text into a buffer of that size.
// Either message going unanswered within timeoutMs gives nothing.
std::optional<std::wstring> FieldTextOf(HWND window, FormField field, DWORD timeoutMs)
{
    const HWND edit = GetDlgItem(window, ControlIdOf(FieldItem(field)));
    DWORD_PTR length = 0;
    // A missing control and a program that does not answer in time both give nothing, since
    // SendMessageTimeoutW returns zero on a timeout.
    if (!edit || !SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeoutMs, &length)) {
        return std::nullopt;
    }
    // One unit more than the length, because WM_GETTEXT counts its terminating null in the size it
    // is given: a 5-unit text needs 6.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                             timeoutMs, &copied)) {
        return std::nullopt;
    }
    // Cut to the units copied, never more than the length first read, which also drops the null
    // the control wrote.
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

bool SetFieldText(HWND window, FormField field, const std::wstring& text, DWORD timeoutMs)
{
    const HWND edit = GetDlgItem(window, ControlIdOf(FieldItem(field)));
    DWORD_PTR ignored = 0;
    // True only when the control exists and the program answered within timeoutMs.
    return edit && SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                                       timeoutMs, &ignored) != 0;
}

bool ClickButton(HWND window, FormItem button, DWORD timeoutMs)
{
    const HWND element = GetDlgItem(window, ControlIdOf(button));
    DWORD_PTR ignored = 0;
    // BM_CLICK is sent rather than posted, so an answer means the button's handling has run.
    return element && SendMessageTimeoutW(element, BM_CLICK, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}
