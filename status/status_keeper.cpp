// The task views, the counts and the form's texts of the snapshot.
#include "status/status_keeper.h"

#include "dial/dial_command_lines.h"
#include "text/hidden_secret.h"
#include "text/text_conversions.h"

#include <tuple>
#include <utility>

namespace {

int CodeOf(const AnsiText& taskCode)
{
    if (taskCode == "1") return 1;
    if (taskCode == "2") return 2;
    if (taskCode == "3") return 3;
    return 0;
}

// Cut on a character's first byte, so the text stays UTF-8.
std::pair<std::string, bool> CappedOutput(std::string text)
{
    if (text.size() <= kMaxOutputBytes) return {std::move(text), false};
    text.resize(Utf8BoundaryBefore(text, kMaxOutputBytes));
    return {std::move(text), true};
}

}  // namespace

TaskView TaskViewOf(const TaskRecord& record, bool finished)
{
    TaskView view;
    view.seq = record.seq;
    view.code = CodeOf(record.taskCode);
    view.startText = TextToUtf8(record.startTime);
    view.startedAt = record.startedAt;
    view.client = TextToUtf8(record.client);
    view.lineBefore = record.lineBefore;
    view.finished = finished;
    if (!finished) return view;
    view.finishText = TextToUtf8(record.finishTime);
    view.finishedAt = record.finishedAt;
    view.durationMilliseconds = record.durationMilliseconds;
    view.exitStatuses = record.exitStatuses;
    // A huge output is cut before it is converted: no character of code page
    // 936 takes more than 3 bytes of UTF-8 for its 1 or 2. The password the
    // dial was given is taken out before the cut, compared in UTF-8; the
    // converted part reaches far enough past the cut to hold any occurrence
    // that begins before it, and when it is not the whole output, its last
    // bytes, which may hold the start of one that does not end in it (and a
    // character split by the cut, 3 bytes at most), go.
    const AnsiText& output = record.output;
    const std::vector<std::string> secrets = PasswordSecrets(record.password);
    const std::size_t span = LongestSecretSpan(secrets);
    const std::size_t converted = kMaxOutputBytes + 2 + span;
    const bool whole = output.size() <= converted;
    std::string text = HideSecrets(TextToUtf8(whole ? output : output.substr(0, converted)), secrets);
    if (!whole && span > 0) {
        const std::size_t tail = span + 3;
        text.resize(Utf8BoundaryBefore(text, text.size() > tail ? text.size() - tail : 0));
    }
    std::tie(view.output, view.outputCut) = CappedOutput(std::move(text));
    view.outputCut = view.outputCut || !whole;
    view.lineAfter = record.lineAfter;
    view.succeeded = TaskSucceeded(record);
    view.tries = record.tries;
    view.commandMilliseconds = record.commandMilliseconds;
    view.pausedMilliseconds = record.pausedMilliseconds;
    if (const char* failure = TaskFailureName(TaskFailureOf(record))) view.failure = failure;
    return view;
}

StatusKeeper::StatusKeeper(std::string version, WallTime startedAt)
{
    snapshot_.version = std::move(version);
    snapshot_.startedAt = startedAt;
}

void StatusKeeper::TaskStarted(const TaskRecord& record)
{
    snapshot_.running = TaskViewOf(record, false);
}

void StatusKeeper::TaskFinished(const TaskRecord& record)
{
    snapshot_.running.reset();
    TaskView view = TaskViewOf(record, true);
    TaskCounts& counts = snapshot_.counts;
    if (view.code >= 1) {
        const auto code = static_cast<std::size_t>(view.code - 1);
        ++(view.succeeded ? counts.succeeded : counts.failed)[code];
        if (TaskFailureOf(record) == TaskFailure::SameAddress) ++counts.sameAddress[code];
    }
    if (record.tries > 1) counts.dialRepeats += record.tries - 1;
    NoteAddress(record.lineBefore);
    NoteAddress(record.lineAfter);

    TaskView recent = view;
    recent.output.clear();
    recent.outputCut = false;
    auto& list = snapshot_.recent;
    list.insert(list.begin(), std::move(recent));
    if (list.size() > kRecentTasks) list.pop_back();
    snapshot_.last = std::move(view);
}

void StatusKeeper::NoteAddress(const std::optional<LineState>& line)
{
    if (!line || !line->up) return;
    if (lastAddress_ && *lastAddress_ != line->address) ++snapshot_.counts.addressChanges;
    lastAddress_ = line->address;
}

StatusSnapshot StatusKeeper::Snapshot() const
{
    StatusSnapshot snapshot = snapshot_;
    snapshot.adapter = Utf16ToUtf8(snapshot.adapterName);
    for (std::string* text : {&snapshot.entry, &snapshot.user, &snapshot.adapter}) {
        *text = HideSecrets(*text, passwordSecrets_);
    }
    for (std::optional<TaskView>* task : {&snapshot.running, &snapshot.last}) {
        if (*task) (*task)->output = HideSecrets((*task)->output, passwordSecrets_);
    }
    return snapshot;
}

void StatusKeeper::SetForm(const AnsiText& entry, const AnsiText& user, const AnsiText& password)
{
    passwordSecrets_ = PasswordSecrets(password);
    snapshot_.entry = TextToUtf8(entry);
    snapshot_.user = TextToUtf8(user);
    snapshot_.adapterName = AdapterNameOfEntry(entry);
}
