// The Redis protocol's bytes (RESP 2): commands made into the array of bulk
// strings the server reads, and replies read from bytes as they arrive,
// bounded in size and depth so that a wrong or hostile peer costs little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A reply this long or longer is refused: the pool's replies are a few dozen
// bytes, a stored entry at most a few hundred.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// Arrays within arrays deeper than this are refused; the pool's replies are
// flat.
inline constexpr std::size_t kMaxReplyDepth = 4;

// One command: each argument a bulk string, as binary as it comes.
std::string RespCommand(std::span<const std::string_view> arguments);
std::string RespCommand(std::initializer_list<std::string_view> arguments);

enum class ReplyType {
    SimpleString,
    Error,
    Integer,
    BulkString,
    // A bulk string of length -1 ("$-1").
    Nil,
    Array,
    // An array of count -1 ("*-1").
    NilArray,
};

struct Reply {
    ReplyType type = ReplyType::Nil;
    // The text of a simple string, an error or a bulk string.
    std::string text = {};
    std::int64_t integer = 0;
    std::vector<Reply> elements = {};

    bool operator==(const Reply&) const = default;
};

// The bytes a server sends for the reply: what the reader read, again.
std::string ReplyBytes(const Reply& reply);

enum class ReplyVerdict {
    // No whole reply yet, and nothing read so far is wrong.
    Incomplete,
    Complete,
    // Not RESP 2: another type byte, a line not ended by CR LF, a number
    // that is not one, a bulk string not followed by CR LF.
    Malformed,
    // A reply that is or says it will be kMaxReplyBytes or longer, or
    // deeper than kMaxReplyDepth.
    TooLarge,
};

// Reads replies from bytes given piece by piece, one after another as a
// connection carries them. Each byte is looked at once. Once a reply is
// Malformed or TooLarge the connection is no longer to be trusted: the
// verdict stays.
class ReplyReader {
public:
    void Add(std::string_view bytes);
    // Reads on from the bytes added so far. Complete: the reply is moved
    // into reply and the next Read starts on the one after it.
    ReplyVerdict Read(Reply& reply);
    // Bytes added and not yet part of a reply taken by Read.
    std::size_t Pending() const { return bytes_.size() - replyStart_; }

private:
    enum class Part { Type, Line, Bulk, BulkEnd };
    struct Frame {
        Reply array;
        std::int64_t missing = 0;
    };

    ReplyVerdict Fault(ReplyVerdict verdict);
    // Called with the line of the current type byte, CR LF taken off.
    ReplyVerdict LineRead();
    // A value is whole: into its array, or the reply itself.
    void Finished(Reply value);

    std::string bytes_;
    // Where the current reply begins in bytes_, and how far it is read.
    std::size_t replyStart_ = 0;
    std::size_t at_ = 0;
    Part part_ = Part::Type;
    char type_ = 0;
    std::string line_;
    bool crRead_ = false;
    std::size_t bulkMissing_ = 0;
    std::vector<Frame> frames_;
    Reply done_;
    bool whole_ = false;
    ReplyVerdict fault_ = ReplyVerdict::Incomplete;
};
