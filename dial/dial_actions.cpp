// The three dial actions. Each stamps StartTime before its first command and
// FinishTime after its last, so the two stamps frame everything it ran.
#include "dial/dial_actions.h"

#include "dial/address_rotation.h"
#include "dial/dial_command_lines.h"
#include "text/text_conversions.h"

#include <string>

namespace {

// One task from TaskCode to its record: the record is handed on only once
// FinishTime is written, so a log never shows a task the window has not.
class Task {
public:
    Task(DialForm& form, const char* taskCode, const DialServices& services, const AnsiText& client = {})
        : form_(form), services_(services)
    {
        record_.taskCode = taskCode;
        record_.client = client;
        if (services_.nextSeq) record_.seq = services_.nextSeq();
        form_.SetText(FormField::TaskCode, record_.taskCode);
        record_.startTime = Stamp(FormField::StartTime, record_.startedAt);
        startTick_ = Tick();
        record_.lineBefore = ReadLine();
        Remember(record_.lineBefore);
        if (services_.taskStarted) services_.taskStarted(record_);
    }

    // Runs one command; gives its output and keeps its exit status.
    AnsiText Run(const AnsiText& command)
    {
        // Timed only where a rotation may pause, so that its own time can be
        // told apart from its commands' and its pauses'.
        const bool timed = services_.newAddressTries > 0;
        const std::uint64_t began = timed ? Tick() : 0;
        CommandResult result = services_.runCommand(command);
        if (timed) record_.commandMilliseconds += Tick() - began;
        record_.exitStatuses.push_back(result.exitStatus);
        return std::move(result.output);
    }

    // Dials with the fields read in this order, afresh for every dial, so that
    // what the user typed meanwhile is what runs; keeps the password it gave.
    AnsiText Dial()
    {
        AnsiText entryName = form_.GetText(FormField::EntryName);
        AnsiText userName = form_.GetText(FormField::UserName);
        record_.password = form_.GetText(FormField::Password);
        ++record_.tries;
        return Run(DialCommandLine(entryName, userName, record_.password));
    }

    // Hangs the entry up, the entry read afresh, after whatever must come
    // before it. Every hang-up of the three actions comes through here.
    AnsiText HangUp()
    {
        if (services_.beforeHangUp) services_.beforeHangUp();
        AnsiText output = Run(HangUpCommandLine(form_.GetText(FormField::EntryName)));
        // What the last look saw holds no more.
        lastLook_.reset();
        return output;
    }

    // After the Reconnect's own dial: while the line has no new address and
    // tries are left, hang up, pause and dial again. The pause lies between
    // the hang-up and the dial, so that the provider has let the old session
    // go when the dial comes. Each try's outputs are appended to output and
    // to ResultText, after a line naming the try.
    void Rotate(AnsiText& output)
    {
        const std::uint32_t moreTries = services_.newAddressTries;
        const std::optional<LineState>& before = record_.lineBefore;
        const std::optional<AddressV4> beforeAddress =
            before && before->up ? std::optional<AddressV4>(before->address) : std::nullopt;
        static const AddressMemory kNoMemory;
        for (std::uint32_t tryNumber = 1;; ++tryNumber) {
            const TryResult result{record_.exitStatuses.back(), SettledLine()};
            const WallTime now = WallNow();
            const TryVerdict verdict =
                JudgeTry(result, beforeAddress, services_.addresses ? *services_.addresses : kNoMemory, now, tryNumber,
                         moreTries);
            Remember(result.line);
            lastLook_ = result.line;
            record_.failure = closed_ ? TaskFailure::Closed : verdict.failure;
            // Closed while the address was awaited: the line stays as the
            // dial left it.
            if (closed_) return Append(output, ClosedLine(output, false));
            if (!verdict.again) {
                if (verdict.failure != TaskFailure::None) Append(output, LastLine(output, verdict.failure, result));
                return;
            }

            const std::uint64_t pauseMs = PauseBeforeTryMilliseconds(tryNumber + 1);
            Append(output, TryHeader(output, tryNumber + 1, moreTries + 1, verdict.failure, result, pauseMs));
            Append(output, HangUp());
            if (!Pause(pauseMs)) {
                // The window is going: the line stays down, not dialed again
                // for a task whose window will not see its end.
                record_.failure = TaskFailure::Closed;
                return Append(output, ClosedLine(output, true));
            }
            Append(output, Dial());
        }
    }

    void Finish(const AnsiText& output)
    {
        record_.output = output;
        record_.lineAfter = lastLook_ ? lastLook_ : ReadLine();
        Remember(record_.lineAfter);
        record_.finishTime = Stamp(FormField::FinishTime, record_.finishedAt);
        record_.durationMilliseconds = Tick() - startTick_;
        if (services_.recordTask) services_.recordTask(record_);
    }

private:
    AnsiText Stamp(FormField field, WallTime& wallTime)
    {
        AnsiText stamp = TimestampText(services_.now());
        if (services_.wallNow) wallTime = services_.wallNow();
        form_.SetText(field, stamp);
        return stamp;
    }

    std::uint64_t Tick() const { return services_.tickNow ? services_.tickNow() : 0; }
    // A rotation's pause, counted apart from the program's own time.
    bool Pause(std::uint64_t milliseconds)
    {
        if (!services_.pause) return true;
        const std::uint64_t began = Tick();
        const bool goOn = services_.pause(milliseconds);
        record_.pausedMilliseconds += Tick() - began;
        closed_ = closed_ || !goOn;
        return goOn;
    }

    WallTime WallNow() const { return services_.wallNow ? services_.wallNow() : WallTime{}; }

    // Forgets what the day no longer holds at each note, so that the memory
    // stays small whether or not anyone reads it.
    void Remember(const std::optional<LineState>& line) const
    {
        if (!services_.addresses || !line || !line->up) return;
        const WallTime now = WallNow();
        services_.addresses->Forget(now);
        services_.addresses->Note(line->address, now);
    }

    // The line after a dial; after one that exited 0, looked at again for a
    // few seconds while it shows no address, as an adapter can just after
    // the dialer returns.
    std::optional<LineState> SettledLine()
    {
        std::optional<LineState> line = ReadLine();
        if (!line || record_.exitStatuses.back() != 0u || !services_.pause) return line;
        for (std::uint64_t waited = 0; !line->up && waited < kAddressSettleMilliseconds;
             waited += kAddressSettleStepMilliseconds) {
            if (!Pause(kAddressSettleStepMilliseconds)) break;
            line = ReadLine();
        }
        return line;
    }

    // Text of the rotation's own, shown at once and kept for the record.
    void Append(AnsiText& output, const AnsiText& text)
    {
        form_.AppendText(FormField::ResultText, text);
        output = ConcatTexts(output, text);
    }

    // Why a try gave no new address, in words.
    static std::u16string Reason(TaskFailure why, const TryResult& result)
    {
        std::u16string reason;
        switch (why) {
        case TaskFailure::SameAddress:
            reason = u"地址 " + Utf16Of(Ipv4Text(result.line->address)) + u" 已用过 (address used)";
            break;
        case TaskFailure::LineDown: reason = u"线路未连上 (line down)"; break;
        case TaskFailure::AdapterNotFound:
            reason = u"找不到与拨号连接同名的网络连接, 不再拨号 (no adapter of the entry's name: not dialed again)";
            break;
        default:
            reason = u"拨号失败 (dial failed: " +
                     (result.dialStatus ? Utf16Of(std::to_string(*result.dialStatus)) : std::u16string(u"-")) + u")";
            break;
        }
        return reason;
    }

    // A line of the rotation's own in ResultText, on a line of its own.
    static AnsiText OwnLine(const AnsiText& before, const std::u16string& line)
    {
        const std::u16string text = (before.empty() || before.back() == '\n' ? u"" : u"\r\n") + line + u"\r\n";
        return WideToText(text).value_or(AnsiText{});
    }

    // The line between two tries: which try comes, why, and the pause
    // before it.
    static AnsiText TryHeader(const AnsiText& before, std::uint32_t tryNumber, std::uint32_t mostTries, TaskFailure why,
                              const TryResult& result, std::uint64_t pauseMs)
    {
        const std::u16string reason = Reason(why, result);
        return OwnLine(before, u"--- 第" + Utf16Of(std::to_string(tryNumber)) + u"次拨号 (try " +
                                   Utf16Of(std::to_string(tryNumber)) + u" of " + Utf16Of(std::to_string(mostTries)) +
                                   u"): " + reason + u", 等 " + Utf16Of(std::to_string(pauseMs / 1000)) +
                                   u" 秒 (wait " + Utf16Of(std::to_string(pauseMs / 1000)) + u" s) ---");
    }

    // The rotation's last line when it ends without a new address: why.
    static AnsiText LastLine(const AnsiText& before, TaskFailure why, const TryResult& result)
    {
        return OwnLine(before, u"--- 没有换到新地址 (no new address): " + Reason(why, result) + u" ---");
    }

    // The rotation's last line when the window was closed during one of its
    // pauses; hungUp: after the hang-up of a further try, so the line is
    // down.
    static AnsiText ClosedLine(const AnsiText& before, bool hungUp)
    {
        return OwnLine(before, hungUp
                                   ? u"--- 窗口已关闭, 线路已挂断, 未再拨号 (window closed: the line was hung up and "
                                     u"is left down) ---"
                                   : u"--- 窗口已关闭, 不再拨号 (window closed: no further try) ---");
    }

    static std::u16string Utf16Of(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    std::optional<LineState> ReadLine() const
    {
        if (!services_.readLine) return std::nullopt;
        return services_.readLine(form_.GetText(FormField::EntryName));
    }

    DialForm& form_;
    const DialServices& services_;
    TaskRecord record_;
    std::uint64_t startTick_ = 0;
    // A rotation's last look at the line, which its verdict judged; none
    // once a hang-up has come after it.
    std::optional<LineState> lastLook_;
    // A pause ended because the window is being closed.
    bool closed_ = false;
};

}  // namespace

void Connect(DialForm& form, const DialServices& services)
{
    Task task(form, "1", services);
    const AnsiText output = task.Dial();
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Disconnect(DialForm& form, const DialServices& services)
{
    Task task(form, "2", services);
    const AnsiText output = task.HangUp();
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Reconnect(DialForm& form, const DialServices& services, const AnsiText& client)
{
    Task task(form, "3", services, client);
    const AnsiText hangUpOutput = task.HangUp();
    form.SetText(FormField::ResultText, hangUpOutput);
    const AnsiText dialOutput = task.Dial();
    form.AppendText(FormField::ResultText, dialOutput);
    AnsiText output = ConcatTexts(hangUpOutput, dialOutput);
    if (services.newAddressTries > 0) task.Rotate(output);
    task.Finish(output);
}
