// Commands made into RESP 2 bytes, and the bounded reader of replies.
#include "pool/resp.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number as Redis writes one: an optional minus, then digits without
// a leading zero ("0" alone is zero; "-0" is not written). Nothing when it
// is not one or does not fit.
std::optional<std::int64_t> StrictInteger(std::string_view text)
{
    // Builds the value as a negative number, because the negative range reaches one further than
    // the positive. For example, "9223372036854775808" is accepted only with a minus sign.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::ranges::all_of(digits, IsDigit)) return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    if (negative && digits == "0") return std::nullopt;
    // Built downward, so the most negative value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : digits) {
        const int digit = c - '0';
        // Checks that value * 10 - digit will not fall below kLowest. For a negative dividend, the
        // division rounds toward zero, which is the ceiling, so an integer value passes exactly
        // when the step still fits.
        if (value < (kLowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The magnitude of kLowest has no positive counterpart.
    if (value == kLowest) return std::nullopt;
    return -value;
}

// A type byte and its line. (Appended piece by piece: GCC 12 at -O3 warns
// falsely of an overlap in "x" + std::string.)
void AppendLine(std::string& bytes, char type, std::string_view text)
{
    bytes += type;
    bytes += text;
    bytes += kLineEnd;
}

void AppendBulk(std::string& bytes, std::string_view text)
{
    // The length counts bytes, so an argument that holds CR LF or zero bytes arrives intact.
    AppendLine(bytes, '$', std::to_string(text.size()));
    bytes += text;
    bytes += kLineEnd;
}

}  // namespace

std::string RespCommand(std::span<const std::string_view> arguments)
{
    std::string bytes;
    // For example, {"GET", "k"} gives "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n".
    AppendLine(bytes, '*', std::to_string(arguments.size()));
    for (const std::string_view argument : arguments) AppendBulk(bytes, argument);
    return bytes;
}

std::string RespCommand(std::initializer_list<std::string_view> arguments)
{
    return RespCommand(std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

std::string ReplyBytes(const Reply& reply)
{
    std::string bytes;
    switch (reply.type) {
    case ReplyType::SimpleString: AppendLine(bytes, '+', reply.text); break;
    case ReplyType::Error: AppendLine(bytes, '-', reply.text); break;
    case ReplyType::Integer: AppendLine(bytes, ':', std::to_string(reply.integer)); break;
    case ReplyType::BulkString: AppendBulk(bytes, reply.text); break;
    case ReplyType::Nil: AppendLine(bytes, '$', "-1"); break;
    case ReplyType::NilArray: AppendLine(bytes, '*', "-1"); break;
    case ReplyType::Array:
        AppendLine(bytes, '*', std::to_string(reply.elements.size()));
        // Each element is written recursively, so nested arrays come out in the same order the
        // reader builds them.
        for (const Reply& element : reply.elements) bytes += ReplyBytes(element);
        break;
    }
    return bytes;
}

void ReplyReader::Add(std::string_view bytes)
{
    // Only bytes that could still belong to a reply are kept.
    if (fault_ == ReplyVerdict::Incomplete) bytes_ += bytes;
}

ReplyVerdict ReplyReader::Fault(ReplyVerdict verdict)
{
    // Read returns this stored verdict on every later call, without looking at new bytes.
    fault_ = verdict;
    bytes_.clear();
    frames_.clear();
    return verdict;
}

ReplyVerdict ReplyReader::LineRead()
{
    switch (type_) {
    case '+': Finished({ReplyType::SimpleString, std::move(line_)}); break;
    case '-': Finished({ReplyType::Error, std::move(line_)}); break;
    case ':': {
        const std::optional<std::int64_t> value = StrictInteger(line_);
        if (!value) return Fault(ReplyVerdict::Malformed);
        Finished({ReplyType::Integer, {}, *value});
        break;
    }
    case '$':
    case '*': {
        // This is checked before StrictInteger, because any other negative count is refused as
        // malformed.
        if (line_ == "-1") {
            Finished({type_ == '$' ? ReplyType::Nil : ReplyType::NilArray});
            break;
        }
        const std::optional<std::int64_t> count = StrictInteger(line_);
        if (!count || *count < 0) return Fault(ReplyVerdict::Malformed);
        // This counts the bytes of the current reply consumed so far, including this header line.
        const std::size_t read = at_ - replyStart_;
        // What the rest will take at least: the bytes and CR LF of a bulk
        // string, three bytes an element of an array (":0" and CR LF).
        const auto least = static_cast<std::uint64_t>(*count) * (type_ == '$' ? 1 : 3) + (type_ == '$' ? 2 : 0);
        // For example, "$65530\r\n" at the start of a reply has read = 8 and least = 65532, which
        // is at least 65536 - 8, so the reply is TooLarge before any of its bytes arrive.
        if (least >= kMaxReplyBytes - read) return Fault(ReplyVerdict::TooLarge);
        if (type_ == '$') {
            // line_ is reused to collect the bulk bytes, which Read copies in whole runs.
            bulkMissing_ = static_cast<std::size_t>(*count);
            line_.clear();
            part_ = Part::Bulk;
        } else if (*count == 0) {
            Finished({ReplyType::Array});
        } else {
            // Depth is checked only when another non-empty array opens; an empty one finishes at
            // once.
            if (frames_.size() >= kMaxReplyDepth) return Fault(ReplyVerdict::TooLarge);
            frames_.push_back({Reply{ReplyType::Array}, *count});
        }
        break;
    }
    // Read admits only the five type bytes, so nothing else reaches this point.
    default: break;
    }
    return ReplyVerdict::Incomplete;
}

void ReplyReader::Finished(Reply value)
{
    // Each finished value goes into the innermost open array. An array that becomes full is itself
    // the value for the array around it. For example, with "*2\r\n:1\r\n:2\r\n", ":1" leaves one
    // element missing, and ":2" closes the array, which becomes the reply.
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        top.array.elements.push_back(std::move(value));
        if (--top.missing > 0) return;
        value = std::move(top.array);
        frames_.pop_back();
    }
    done_ = std::move(value);
    whole_ = true;
}

ReplyVerdict ReplyReader::Read(Reply& reply)
{
    if (fault_ != ReplyVerdict::Incomplete) return fault_;
    while (at_ < bytes_.size()) {
        if (part_ == Part::Bulk) {
            // Bulk bytes are taken in runs, not one at a time; their size was already bounded when
            // the length line was read.
            const std::size_t count = std::min(bulkMissing_, bytes_.size() - at_);
            line_.append(bytes_, at_, count);
            at_ += count;
            bulkMissing_ -= count;
            if (bulkMissing_ == 0) part_ = Part::BulkEnd;
            continue;
        }
        const char c = bytes_[at_++];
        // The limit counts from the start of the current reply, not from the whole buffer.
        if (at_ - replyStart_ >= kMaxReplyBytes) return Fault(ReplyVerdict::TooLarge);
        switch (part_) {
        case Part::Type:
            if (std::string_view("+-:$*").find(c) == std::string_view::npos) return Fault(ReplyVerdict::Malformed);
            type_ = c;
            line_.clear();
            part_ = Part::Line;
            break;
        case Part::Line:
            // A CR must be followed directly by LF. A lone LF, or a CR followed by anything else,
            // is malformed.
            if (crRead_) {
                if (c != '\n') return Fault(ReplyVerdict::Malformed);
                crRead_ = false;
                // Part is reset before LineRead, so LineRead can switch it to Bulk for a bulk
                // string.
                part_ = Part::Type;
                if (const ReplyVerdict verdict = LineRead(); verdict != ReplyVerdict::Incomplete) return verdict;
            } else if (c == '\r') {
                crRead_ = true;
            } else if (c == '\n') {
                return Fault(ReplyVerdict::Malformed);
            } else {
                line_ += c;
            }
            break;
        case Part::BulkEnd:
            // After the bulk bytes, exactly CR and then LF must follow; crRead_ tracks which of
            // the two is expected.
            if (c != (crRead_ ? '\n' : '\r')) return Fault(ReplyVerdict::Malformed);
            crRead_ = !crRead_;
            if (!crRead_) {
                part_ = Part::Type;
                Finished({ReplyType::BulkString, std::move(line_)});
            }
            break;
        case Part::Bulk: break;
        }
        // This is checked after every byte, so the reply is handed over at its last byte and any
        // following bytes stay for the next Read.
        if (whole_) {
            whole_ = false;
            reply = std::move(done_);
            done_ = {};
            // Consumed bytes are dropped, so the buffer holds only the reply being read and any
            // after it.
            bytes_.erase(0, at_);
            at_ = 0;
            replyStart_ = 0;
            return ReplyVerdict::Complete;
        }
    }
    return ReplyVerdict::Incomplete;
}
