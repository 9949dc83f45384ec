// The task log's thread: the window's side hands records over without ever
// waiting for the file, records wait in a bounded queue, a record that finds
// no room is counted in the next line written, and the end waits only so
// long for a write that is stuck.
#include "dial/task_log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far beyond any step here; reached only when something is broken.
constexpr auto kBound = 20s;

// A file that takes lines only while its gate is open: a write waits at the
// closed gate, as on a share whose server has gone away. Its writes hold it
// alive, since a stuck one may outlive the writer and the test.
class GatedFile : public std::enable_shared_from_this<GatedFile> {
public:
    TaskLog::AppendLine Append()
    {
        return [this, self = shared_from_this()](std::string_view line) {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            // A gate left closed past the bound is a test that went wrong.
            if (!changed_.wait_for(lock, kBound, [this] { return open_; })) timedOut_ = true;
            const bool taken = refusals_ == 0;
            if (taken) {
                lines_.emplace_back(line);
            } else {
                --refusals_;
            }
            return taken;
        };
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The next `count` writes fail, as when another program holds the file->
    void Refuse(int count)
    {
        std::lock_guard lock(mutex_);
        refusals_ = count;
    }
    bool AwaitEntered(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return entered_ >= count; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool TimedOut()
    {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool timedOut_ = false;
    int entered_ = 0;
    int refusals_ = 0;
    std::vector<std::string> lines_;
};

TaskRecord Numbered(int number, std::size_t outputBytes = 1)
{
    // Written into a buffer of its own: this compiler warns wrongly about
    // a string grown after std::to_string.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    TaskRecord record{"s", "f", "1", "", digits};
    record.output.resize(std::max(record.output.size(), outputBytes), '.');
    return record;
}

// The output and the lost count of a written line.
std::string Summary(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    std::string summary = fields.at(4).substr(0, fields.at(4).find('.'));
    summary.append(" lost ").append(fields.at(5));
    return summary;
}

std::vector<std::string> Summaries(const std::vector<std::string>& lines)
{
    std::vector<std::string> summaries;
    for (const std::string& line : lines) summaries.push_back(Summary(line));
    return summaries;
}

TEST(TaskLogWriter, HandsRecordsOverWithoutWaitingAndCountsThoseThatFindNoRoom)
{
    const auto file = std::make_shared<GatedFile>();
    {
        TaskLogWriter writer(file->Append(), 3);
        writer.Record(Numbered(1));
        ASSERT_TRUE(file->AwaitEntered(1));
        // The first waits at the gate; three more wait in the queue; three
        // find no room. None of this waits for the gate.
        for (int number = 2; number <= 7; ++number) writer.Record(Numbered(number));
        EXPECT_EQ(writer.LinesLost(), 3u);
        file->Open();
        ASSERT_TRUE(writer.AwaitTried(kBound));
        writer.Record(Numbered(8));
        ASSERT_TRUE(writer.AwaitTried(kBound));
        EXPECT_EQ(writer.LinesLost(), 3u);
    }
    EXPECT_FALSE(file->TimedOut()) << "a record waited for the file";
    EXPECT_EQ(Summaries(file->Lines()),
              (std::vector<std::string>{"1 lost 0", "2 lost 0", "3 lost 0", "4 lost 0", "8 lost 3"}));
}

TEST(TaskLogWriter, TheQueueIsBoundedByItsOutputBytesTooButTakesAnyRecordWhenEmpty)
{
    const auto file = std::make_shared<GatedFile>();
    {
        TaskLogWriter writer(file->Append(), 10, 100);
        writer.Record(Numbered(1));
        ASSERT_TRUE(file->AwaitEntered(1));
        writer.Record(Numbered(2, 1000));  // more than the bound, but the queue is empty
        writer.Record(Numbered(3, 1));     // no room beside it
        file->Open();
        ASSERT_TRUE(writer.AwaitTried(kBound));
        writer.Record(Numbered(4, 60));
        writer.Record(Numbered(5, 60));  // 120 bytes would wait: no room, unless 4 is already written
    }
    const std::vector<std::string> summaries = Summaries(file->Lines());
    ASSERT_GE(summaries.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(summaries.begin(), summaries.begin() + 3),
              (std::vector<std::string>{"1 lost 0", "2 lost 0", "4 lost 1"}));
}

TEST(TaskLogWriter, LinesThatCannotBeWrittenAreCountedInTheNextOneThatIs)
{
    const auto file = std::make_shared<GatedFile>();
    file->Open();
    file->Refuse(2);
    TaskLogWriter writer(file->Append());
    for (int number = 1; number <= 4; ++number) writer.Record(Numbered(number));
    ASSERT_TRUE(writer.AwaitTried(kBound));
    EXPECT_EQ(Summaries(file->Lines()), (std::vector<std::string>{"3 lost 2", "4 lost 0"}));
    EXPECT_EQ(writer.LinesLost(), 2u);
}

TEST(TaskLogWriter, TheEndWritesWhatWaits)
{
    const auto file = std::make_shared<GatedFile>();
    file->Open();
    {
        TaskLogWriter writer(file->Append());
        for (int number = 1; number <= 20; ++number) writer.Record(Numbered(number));
    }
    EXPECT_EQ(file->Lines().size(), 20u);
}

TEST(TaskLogWriter, TheEndWaitsOnlySoLongForAWriteThatIsStuck)
{
    const auto file = std::make_shared<GatedFile>();
    const auto start = std::chrono::steady_clock::now();
    {
        TaskLogWriter writer(file->Append(), TaskLogWriter::kMostWaitingLines, TaskLogWriter::kMostWaitingBytes, 200ms);
        writer.Record(Numbered(1));
        writer.Record(Numbered(2));
        ASSERT_TRUE(file->AwaitEntered(1));
    }
    // Generous: the end waits 200 ms; a regression that waits for the file
    // would wait for the gate's own bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The stuck write goes on once the file answers, and the thread ends.
    file->Open();
    ASSERT_TRUE(file->AwaitEntered(2));
    EXPECT_FALSE(file->TimedOut());
}

}  // namespace
