// The message box raised above other windows as it opens.
#include "app/front_message_box_win32.h"

namespace {

// One box at a time, on the one thread that shows boxes.
HHOOK gRaiseHook = nullptr;

// MB_TOPMOST alone is not honoured everywhere (Wine leaves the box among the
// others): the box is made topmost as it is activated, before it is drawn.
LRESULT CALLBACK RaiseOnActivation(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    if (code == HCBT_ACTIVATE) {
        SetWindowPos(reinterpret_cast<HWND>(wParam), HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return CallNextHookEx(gRaiseHook, code, wParam, lParam);
}

}  // namespace

int ShowMessageInFront(const wchar_t* text, UINT type)
{
    gRaiseHook = SetWindowsHookExW(WH_CBT, &RaiseOnActivation, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(nullptr, text, L"拨号服务端", type | MB_SETFOREGROUND | MB_TOPMOST);
    if (gRaiseHook) UnhookWindowsHookEx(gRaiseHook);
    gRaiseHook = nullptr;
    return answer;
}
