// Process entry: the start options, start-up, the message loop and the exit
// status.
#include "app/form_layout.h"
#include "app/front_message_box_win32.h"
#include "app/main_window_win32.h"
#include "app/message_loop_win32.h"
#include "app/pool_watch_win32.h"
#include "app/second_copy.h"
#include "app/start_options_win32.h"
#include "app/startup_win32.h"
#include "app/status_publisher_win32.h"
#include "clock/wall_time.h"
#include "dial/address_memory.h"
#include "dial/task_log_file_win32.h"
#include "dial/task_log_writer.h"
#include "ipv4/ipv4_text.h"
#include "keepup/keep_up_window_win32.h"
#include "line/line_adapters_win32.h"
#include "line/line_claim_win32.h"
#include "process/process_values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

// How much of the log's end is read back at start: far more than a day of
// lines, however often the line is dialed.
constexpr std::uint64_t kLogReadBackBytes = 8 * 1024 * 1024;

// Keep-up's state for the status answer, its next look on the wall clock.
KeepUpView KeepUpViewOf(const KeepUpWindow& keepUp)
{
    const KeepUpSchedule& schedule = keepUp.Schedule();
    KeepUpView view;
    view.periodSeconds = keepUp.PeriodSeconds();
    view.waitMilliseconds = schedule.WaitMilliseconds();
    view.authenticationFailures = schedule.AuthenticationFailures();
    view.stoppedBy = schedule.StoppedBy();
    view.stopFailures = schedule.StopFailures();
    const SteadyMilliseconds now = GetTickCount64();
    WallTime next = CurrentWallTime();
    next.unixMilliseconds += static_cast<std::int64_t>(schedule.DueAt() > now ? schedule.DueAt() - now : 0);
    view.nextLook = next;
    return view;
}

}  // namespace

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
    // Held for the life of the process, so that a copy started later that
    // dials by itself finds this one; this copy is refused if it dials by
    // itself and another holds the line.
    const std::u16string adapterName = AdapterNameOfEntry(EntryAtStart(options));
    const LineClaim lineClaim = LineClaim::Take(adapterName);
    if (const auto given = DialingOptionsGiven(options); !given.empty() && lineClaim.HeldBy()) {
        ShowStartOptionsText(SecondCopyText(adapterName, *lineClaim.HeldBy(), given), true);
        return kSecondCopyStatus;
    }

    EnterProgramFolder();
    VersionWord = ReadVersionWord();

    // The line's addresses of the last day, read back from the log so that a
    // restart does not forget them.
    AddressMemory addresses;
    std::optional<std::string> addressesNotRead;
    if (options.logFile) {
        const std::wstring path(options.logFile->begin(), options.logFile->end());
        const FileTail tail = ReadFileTail(path, kLogReadBackBytes);
        if (tail.error != 0) {
            addressesNotRead = "the task log could not be read (system error " + std::to_string(tail.error) +
                               "): the addresses of the last 24 hours before the start are not known";
        } else {
            ReadBackAddresses(tail.bytes, CurrentWallTime(), addresses);
        }
    }

    std::optional<TaskLogWriter> taskLog;
    std::unique_ptr<KeepUpWindow> keepUp;
    FormWatchers watchers;
    if (options.logFile) {
        const std::wstring path(options.logFile->begin(), options.logFile->end());
        taskLog.emplace([path](std::string_view line) { return AppendToFile(path, line); });
        // At a shutdown the process is ended once the window has answered:
        // the lines that wait are written first, as at a close.
        watchers.sessionEnding = [&taskLog] { taskLog->AwaitTried(TaskLogWriter::kEndWait); };
    }
    if (options.logFile || options.keepUpSeconds) {
        watchers.finished = [&taskLog, &keepUp](const TaskRecord& record) {
            if (taskLog) taskLog->Record(record);
            if (keepUp) keepUp->TaskFinished(record);
        };
    }
    if (options.keepUpSeconds) {
        watchers.fieldEdited = [&keepUp] {
            if (keepUp) keepUp->FieldEdited();
        };
        watchers.buttonClicked = [&keepUp] {
            if (keepUp) keepUp->ButtonClicked();
        };
    }
    std::optional<StatusPublisher> status;
    if (options.status) {
        std::function<std::uint64_t()> linesLost;
        if (taskLog) linesLost = [&taskLog] { return taskLog->LinesLost(); };
        status.emplace(options.listen ? Ipv4Text(*options.listen) : "0.0.0.0", std::move(linesLost));
        status->Watch(watchers);
    }
    // The pool's thread starts before the window: the entry goes before any
    // hang-up.
    const std::unique_ptr<PoolWatch> pool = PoolWatch::Create(options);
    if (pool) pool->Watch(watchers);
    // The line is looked at only for those that show it or go by it.
    watchers.lookAtLine = options.logFile || options.status || options.keepUpSeconds || options.newAddressTries || pool;
    if (watchers.lookAtLine) watchers.addresses = &addresses;
    watchers.newAddressTries = options.newAddressTries.value_or(0);
    if (status) status->ShowAddresses(&addresses, options.logFile.has_value(), addressesNotRead);

    DialFormWindow* form =
        DialFormWindow::Create(instance, std::move(watchers), TriggerGuard{options.listen, options.allow});
    if (!form) {
        ShowMessageInFront(L"加载启动窗口失败。", MB_OK | MB_ICONERROR);
        return -1;
    }
    ApplyStartTexts(*form, options);
    if (options.keepUpSeconds) {
        // Through the handle: the window owns the form and may be gone
        // before the last timer message is seen.
        const HWND window = form->Handle();
        keepUp = KeepUpWindow::Create(*options.keepUpSeconds,
                                      {[window] {
                                           const DialFormWindow* shown = DialFormWindow::FromHandle(window);
                                           return shown && ReadLineState(shown->GetText(FormField::EntryName)).up;
                                       },
                                       [window] {
                                           if (DialFormWindow* shown = DialFormWindow::FromHandle(window)) {
                                               shown->PostClick(FormItem::ConnectButton);
                                           }
                                       },
                                       [&status] {
                                           if (status) status->Publish();
                                       }});
        if (status && keepUp) status->ShowKeepUp([&keepUp] { return KeepUpViewOf(*keepUp); });
    }
    if (status && pool && options.redis) status->ShowPool([&pool] { return pool->StatusView(); });
    if (status && pool) status->ShowProxy([&pool] { return pool->ProxyStatus(); });
    if (status) status->Start(form->Handle(), *options.status);
    if (pool) {
        pool->Start(form->Handle(), [&status] {
            if (status) status->Publish();
        });
    }
    if (options.connect) form->PostClick(FormItem::ConnectButton);

    RunMessageLoop();
    // A clean end: nobody manages the line any more.
    if (pool) pool->End();
    // The window is gone: the status answer's thread ends before the process.
    status.reset();
    return 0;
}
