// Process entry: the start options, start-up, the message loop and the exit
// status.
#include "app/main_window_win32.h"
#include "app/message_loop_win32.h"
#include "app/start_options_win32.h"
#include "app/startup_win32.h"
#include "app/status_publisher_win32.h"
#include "dial/task_log.h"
#include "dial/task_log_file_win32.h"
#include "ipv4/ipv4_text.h"
#include "process/process_values.h"

#include <optional>
#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    TextCodePage = kChineseCodePage;
    // Before the program's folder becomes current: a relative log path names
    // a file in the folder the program was started in.
    const ParsedStartOptions parsed = ReadStartOptions();
    if (parsed.problem) {
        ShowStartOptionsText(StartOptionsProblemText(*parsed.problem), true);
        return kBadStartOptionsStatus;
    }
    const StartOptions& options = parsed.options;
    if (options.help) {
        ShowStartOptionsText(StartOptionsHelpText(), false);
        return 0;
    }

    EnterProgramFolder();
    VersionWord = ReadVersionWord();

    std::optional<TaskLog> taskLog;
    FormWatchers watchers;
    if (options.logFile) {
        const std::wstring path(options.logFile->begin(), options.logFile->end());
        taskLog.emplace([path](std::string_view line) { return AppendToFile(path, line); });
        watchers.finished = [&taskLog](const TaskRecord& record) { taskLog->Record(record); };
    }
    std::optional<StatusPublisher> status;
    if (options.status) {
        std::function<std::uint64_t()> linesLost;
        if (taskLog) linesLost = [&taskLog] { return taskLog->LinesLost(); };
        status.emplace(options.listen ? Ipv4Text(*options.listen) : "0.0.0.0", std::move(linesLost));
        status->Watch(watchers);
    }
    // The line is looked at only for those that show it.
    watchers.lookAtLine = options.logFile || options.status || options.keepUpSeconds;

    DialFormWindow* form = DialFormWindow::Create(instance, std::move(watchers));
    if (!form) {
        MessageBoxW(nullptr, L"加载启动窗口失败。", L"拨号服务端", MB_OK | MB_ICONERROR);
        return -1;
    }
    ApplyStartTexts(*form, options);
    if (status) status->Start(form->Handle(), *options.status);
    if (options.connect) form->PostClick(FormItem::ConnectButton);

    RunMessageLoop();
    // The window is gone: the status answer's thread ends before the process.
    status.reset();
    return 0;
}
