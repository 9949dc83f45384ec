// The task log's line format and its count of lost lines.
#include "dial/task_log.h"

#include "text/hidden_secret.h"
#include "text/text_conversions.h"

namespace {

void AppendEscaped(std::string& line, std::string_view utf8)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\r': line += "\\r"; break;
        case '\n': line += "\\n"; break;
        case '\t': line += "\\t"; break;
        default:
            // Bytes of characters beyond ASCII are never below 0x80.
            if (byte < 0x20 || byte == 0x7F) {
                line += "\\x";
                line += kHexDigits[byte >> 4];
                line += kHexDigits[byte & 0xF];
            } else {
                line += c;
            }
        }
    }
}

// "0" for one command, "0,691" for two; "-" for one whose shell did not start.
std::string ExitStatusesText(const TaskRecord& record)
{
    std::string text;
    for (const std::optional<std::uint32_t>& status : record.exitStatuses) {
        if (!text.empty()) text += ',';
        text += status ? std::to_string(*status) : "-";
    }
    return text;
}

std::string AddressText(const std::optional<LineState>& line)
{
    return line && line->up ? Ipv4Text(line->address) : std::string();
}

// The start or finish with its offset, so that a reader is not misled by the
// window's local stamp once the zone's offset has changed; empty when the
// task had no wall clock.
std::string MomentText(const WallTime& moment)
{
    return moment == WallTime{} ? std::string() : IsoText(moment);
}

}  // namespace

std::string TaskLogLine(const TaskRecord& record, std::uint64_t linesLostBefore)
{
    std::string line;
    for (const AnsiText* field : {&record.startTime, &record.finishTime, &record.taskCode, &record.client}) {
        AppendEscaped(line, TextToUtf8(*field));
        line += '\t';
    }
    // Compared as UTF-8, both: a match in code page 936 could begin on the
    // second byte of a character.
    AppendEscaped(line, HideSecret(TextToUtf8(record.output), TextToUtf8(record.password)));
    line += '\t';
    line += std::to_string(linesLostBefore);
    for (const std::string& field :
         {ExitStatusesText(record), AddressText(record.lineBefore), AddressText(record.lineAfter),
          std::to_string(record.seq), MomentText(record.startedAt), MomentText(record.finishedAt)}) {
        line += '\t';
        line += field;
    }
    line += "\r\n";
    return line;
}

bool TaskLog::Record(const TaskRecord& record, std::uint64_t droppedBefore)
{
    linesLost_ += droppedBefore;
    if (append_(TaskLogLine(record, linesLost_))) {
        linesLost_ = 0;
        return true;
    }
    ++linesLost_;
    return false;
}
