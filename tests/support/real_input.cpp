// Real keyboard and mouse input through SendInput.
#include "tests/support/real_input.h"

#include <iterator>
#include <vector>

namespace {

// How often BringForward checks the foreground window while it waits.
constexpr DWORD kPollIntervalMs = 20;

INPUT KeyInput(WORD key, DWORD flags, WORD character = 0)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // With KEYEVENTF_UNICODE, wScan carries the UTF-16 unit and wVk stays 0.
    input.ki.wScan = character;
    input.ki.dwFlags = flags;
    return input;
}

// Absolute pointer coordinates run from 0 to 65535 across the primary screen.
INPUT PointerInput(POINT point, DWORD buttonFlags)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Rounding up keeps a pixel from landing one short: on a 1920-wide screen, x 1 gives (65536 +
    // 1919) / 1920 = 35, and x 960 gives exactly 32768.
    input.mi.dx = static_cast<LONG>((point.x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((point.y * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttonFlags;
    return input;
}

}  // namespace

bool BringForward(HWND window, DWORD timeoutMs)
{
    // The request may be refused or take effect later, so the loop polls GetForegroundWindow until
    // the deadline instead of trusting the return value.
    SetForegroundWindow(window);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetForegroundWindow() != window) {
        if (GetTickCount64() > deadline) return false;
        Sleep(kPollIntervalMs);
    }
    return true;
}

void PressKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) inputs.push_back(KeyInput(key, 0));
    // Released in reverse, so {VK_SHIFT, VK_TAB} gives Shift down, Tab down, Tab up, Shift up.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(KeyInput(*key, KEYEVENTF_KEYUP));
    // One SendInput call puts all events in a row, with no other keyboard or mouse input between
    // them.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeCharacters(std::wstring_view text)
{
    std::vector<INPUT> inputs;
    for (const wchar_t unit : text) {
        // Each unit gets its own down and up, so a surrogate pair is sent as two presses.
        inputs.push_back(KeyInput(0, KEYEVENTF_UNICODE, unit));
        inputs.push_back(KeyInput(0, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, unit));
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void ClickAt(POINT screenPoint)
{
    // The move comes first so that the button events fall on the point.
    INPUT inputs[] = {PointerInput(screenPoint, 0), PointerInput(screenPoint, MOUSEEVENTF_LEFTDOWN),
                      PointerInput(screenPoint, MOUSEEVENTF_LEFTUP)};
    SendInput(static_cast<UINT>(std::size(inputs)), inputs, sizeof(INPUT));
}

POINT MiddleOf(HWND window)
{
    RECT box{};
    GetWindowRect(window, &box);
    return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

POINT CloseBoxOf(HWND window)
{
    RECT box{};
    GetWindowRect(window, &box);
    const int frameX = GetSystemMetrics(SM_CXFIXEDFRAME);
    const int frameY = GetSystemMetrics(SM_CYFIXEDFRAME);
    const int buttonWidth = GetSystemMetrics(SM_CXSIZE);
    const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
    // The close box is the rightmost caption button: half a button width in from the right frame,
    // and half the caption height below the top frame.
    return {box.right - frameX - buttonWidth / 2, box.top + frameY + captionHeight / 2};
}

POINT CaptionOf(HWND window)
{
    RECT box{};
    GetWindowRect(window, &box);
    const int frameY = GetSystemMetrics(SM_CYFIXEDFRAME);
    const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
    return {box.left + (box.right - box.left) / 2, box.top + frameY + captionHeight / 2};
}

HWND FocusOfThread(DWORD threadId)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // If GetGUIThreadInfo fails, this gives null.
    return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

void PostComposition(HWND window, wchar_t character)
{
    // Posted, not sent, so these return at once and queue in this order: start, result string,
    // character, end.
    PostMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    PostMessageW(window, WM_IME_COMPOSITION, character, GCS_RESULTSTR);
    PostMessageW(window, WM_IME_CHAR, character, 1);
    PostMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
}
