// The task views, the counts and the form's texts of the snapshot.
#include "status/status_keeper.h"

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
    // 936 takes more than 3 bytes of UTF-8 for its 1 or 2.
    const AnsiText& output = record.output;
    std::tie(view.output, view.outputCut) =
        CappedOutput(TextToUtf8(output.size() > kMaxOutputBytes + 2 ? output.substr(0, kMaxOutputBytes + 2) : output));
    view.outputCut = view.outputCut || output.size() > kMaxOutputBytes + 2;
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

void StatusKeeper::SetForm(const AnsiText& entry, const AnsiText& user)
{
    snapshot_.entry = TextToUtf8(entry);
    snapshot_.user = TextToUtf8(user);
    snapshot_.adapterName = AdapterNameOfEntry(entry);
}
