// The task views, the counts and the form's texts of the snapshot.
#include "status/status_keeper.h"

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
    std::size_t end = kMaxOutputBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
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
    const std::string password = TextToUtf8(record.password);
    const std::size_t converted = kMaxOutputBytes + 2 + password.size();
    const bool whole = output.size() <= converted;
    std::string text = HideSecret(TextToUtf8(whole ? output : output.substr(0, converted)), password);
    if (!whole && !password.empty()) {
        const std::size_t tail = password.size() + 3;
        std::size_t end = text.size() > tail ? text.size() - tail : 0;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    std::tie(view.output, view.outputCut) = CappedOutput(std::move(text));
    view.outputCut = view.outputCut || !whole;
    view.lineAfter = record.lineAfter;
    view.succeeded = TaskSucceeded(record);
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
    if (view.code >= 1) {
        auto& counts = view.succeeded ? snapshot_.counts.succeeded : snapshot_.counts.failed;
        ++counts[static_cast<std::size_t>(view.code - 1)];
    }
    snapshot_.last = std::move(view);
}

StatusSnapshot StatusKeeper::Snapshot() const
{
    StatusSnapshot snapshot = snapshot_;
    for (std::string* text : {&snapshot.entry, &snapshot.user}) *text = HideSecret(*text, password_);
    for (std::optional<TaskView>* task : {&snapshot.running, &snapshot.last}) {
        if (*task) (*task)->output = HideSecret((*task)->output, password_);
    }
    return snapshot;
}

void StatusKeeper::SetForm(const AnsiText& entry, const AnsiText& user, const AnsiText& password)
{
    password_ = TextToUtf8(password);
    snapshot_.entry = TextToUtf8(entry);
    snapshot_.user = TextToUtf8(user);
    snapshot_.adapterName = AdapterNameOfEntry(entry);
}
