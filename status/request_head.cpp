// The request head reader: the request line, the header lines, the bounds.
#include "status/request_head.h"

#include <algorithm>

namespace {

// RFC 9110's token characters: letters, digits and !#$%&'*+-.^_`|~.
bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Visible ASCII, and bytes beyond it (obsolete but harmless in a value).
bool IsTargetChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

bool IsValueChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

// Whether a request line seen so far (maybe cut short) can still become a
// right one: METHOD SP TARGET SP HTTP/1.D.
bool RequestLineCanBe(std::string_view line, bool whole)
{
    const std::size_t firstSpace = line.find(' ');
    const std::string_view method = line.substr(0, firstSpace);
    if (!std::all_of(method.begin(), method.end(), IsTokenChar)) return false;
    if (firstSpace == std::string_view::npos) return !whole && line.size() <= 32;
    if (method.empty()) return false;
    const std::string_view rest = line.substr(firstSpace + 1);
    const std::size_t secondSpace = rest.find(' ');
    const std::string_view target = rest.substr(0, secondSpace);
    if (!std::all_of(target.begin(), target.end(), IsTargetChar)) return false;
    if (secondSpace == std::string_view::npos) return !whole;
    if (target.empty() || target.front() != '/') return false;
    const std::string_view version = rest.substr(secondSpace + 1);
    constexpr std::string_view kPrefix = "HTTP/1.";
    if (!whole) {
        const std::size_t shown = std::min(version.size(), kPrefix.size());
        if (version.substr(0, shown) != kPrefix.substr(0, shown)) return false;
        if (version.size() > kPrefix.size() + 1) return false;
        return version.size() <= kPrefix.size() || (version.back() >= '0' && version.back() <= '9');
    }
    return version.size() == kPrefix.size() + 1 && version.starts_with(kPrefix) && version.back() >= '0' &&
           version.back() <= '9';
}

// NAME ":" VALUE; a line that begins with a blank (an obsolete folded
// continuation) is refused.
bool HeaderLineIsRight(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    const std::string_view value = line.substr(colon + 1);
    return std::all_of(value.begin(), value.end(), IsValueChar);
}

// The line without its end: CR LF or LF. A CR anywhere else is a fault.
std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

RequestHead Judged(HeadState state)
{
    RequestHead head;
    head.state = state;
    return head;
}

}  // namespace

RequestHead ReadRequestHead(std::string_view bytes)
{
    RequestHead head;
    const std::string_view window = bytes.substr(0, kMaxRequestHeadBytes);
    std::size_t at = 0;
    bool first = true;
    while (true) {
        const std::size_t end = window.find('\n', at);
        if (end == std::string_view::npos) {
            // The last line so far, not ended yet: only the request line can
            // be judged before its end; header lines are judged whole.
            const std::string_view partial = window.substr(at);
            const bool crInside =
                partial.find('\r') != std::string_view::npos && partial.find('\r') + 1 != partial.size();
            if (crInside || (first && !RequestLineCanBe(WithoutLineEnd(partial), false))) {
                return Judged(HeadState::Malformed);
            }
            return Judged(bytes.size() >= kMaxRequestHeadBytes ? HeadState::TooLarge : HeadState::Incomplete);
        }
        const std::string_view line = WithoutLineEnd(window.substr(at, end - at));
        at = end + 1;
        if (line.find('\r') != std::string_view::npos) return Judged(HeadState::Malformed);
        if (first) {
            if (!RequestLineCanBe(line, true)) return Judged(HeadState::Malformed);
            const std::size_t firstSpace = line.find(' ');
            const std::size_t secondSpace = line.find(' ', firstSpace + 1);
            head.method = line.substr(0, firstSpace);
            const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            head.path = target.substr(0, target.find('?'));
            first = false;
            continue;
        }
        if (line.empty()) {
            head.state = HeadState::Complete;
            head.length = at;
            return head;
        }
        if (!HeaderLineIsRight(line)) return Judged(HeadState::Malformed);
    }
}
