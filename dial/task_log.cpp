// The task log's line format and its count of lost lines.
#include "dial/task_log.h"

#include "dial/dial_command_lines.h"
#include "text/ascii_text.h"
#include "text/hidden_secret.h"
#include "text/text_conversions.h"

namespace {

void AppendEscaped(std::string& line, std::string_view utf8)
{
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
                line += HexDigits(byte, 2);
            } else {
                line += c;
            }
        }
    }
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
    // Compared as UTF-8: a match in code page 936 could begin on the second
    // byte of a character.
    AppendEscaped(line, HideSecrets(TextToUtf8(record.output), PasswordSecrets(record.password)));
    line += '\t';
    line += std::to_string(linesLostBefore);
    // "0" for one command, "0,691" for two; "-" for one whose shell did not
    // start. An address is empty while the line was down or not looked at.
    for (const std::string& field :
         {ExitStatusesText(record.exitStatuses, ",", "-"), LineAddressText(record.lineBefore, ""),
          LineAddressText(record.lineAfter, ""), std::to_string(record.seq), MomentText(record.startedAt),
          MomentText(record.finishedAt)}) {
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
