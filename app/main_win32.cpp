// Process entry: start-up, the message loop and the exit status.
#include "app/main_window_win32.h"
#include "app/message_loop_win32.h"
#include "app/startup_win32.h"
#include "process/process_values.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    EnterProgramFolder();
    TextCodePage = kChineseCodePage;
    VersionWord = ReadVersionWord();

    if (!CreateMainWindow(instance)) {
        MessageBoxW(nullptr, L"加载启动窗口失败。", L"拨号服务端", MB_OK | MB_ICONERROR);
        return -1;
    }

    RunMessageLoop();
    return 0;
}
