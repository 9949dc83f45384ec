// The request head reader: the request line, the header lines, the bounds,
// judged byte by byte as the bytes arrive.
#include "status/request_head.h"

#include <algorithm>
#include <optional>

namespace {

// A method longer than this is no method anyone sends.
constexpr std::size_t kMaxMethodBytes = 32;
// The version as it is written, D for a digit; the major version is the
// first D.
constexpr std::string_view kVersionPattern = "HTTP/D.D";
constexpr std::size_t kMajorAt = kVersionPattern.find('D');

// RFC 9110's token characters: letters, digits and !#$%&'*+-.^_`|~.
bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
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

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether text begins with prefix, letters compared without their case.
bool StartsWithAnyCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The path a target names, without its query: "/status" of "/status?x=1"
// and of "http://host:19731/status?x=1" (a client speaking to a proxy sends
// the whole URI, and a server must take it). Nothing for any other form.
std::optional<std::string> PathOf(std::string_view target)
{
    if (!target.starts_with('/')) {
        std::size_t schemeEnd = 0;
        if (StartsWithAnyCase(target, "http://")) schemeEnd = 7;
        if (StartsWithAnyCase(target, "https://")) schemeEnd = 8;
        if (schemeEnd == 0) return std::nullopt;
        target.remove_prefix(schemeEnd);
        const std::size_t authorityEnd = std::min(target.find('/'), target.find('?'));
        // An http URI names a host.
        if (authorityEnd == 0 || target.empty()) return std::nullopt;
        if (authorityEnd == std::string_view::npos) return std::string("/");
        target.remove_prefix(authorityEnd);
        if (target.starts_with('?')) return std::string("/");
    }
    return std::string(target.substr(0, target.find('?')));
}

}  // namespace

const RequestHead& RequestHeadReader::Add(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size() && head_.state == HeadState::Incomplete) {
        // Most of a large head is header values: their bytes are passed
        // over in one tight run, up to the bound.
        if (part_ == Part::HeaderValue && !crRead_) {
            const std::size_t run = std::min(bytes.size() - at, kMaxRequestHeadBytes - read_);
            std::size_t taken = 0;
            while (taken < run && IsValueChar(bytes[at + taken])) ++taken;
            at += taken;
            read_ += taken;
            if (read_ >= kMaxRequestHeadBytes) {
                Judge(HeadState::TooLarge);
                break;
            }
            if (at == bytes.size()) break;
        }
        Take(bytes[at++]);
    }
    return head_;
}

void RequestHeadReader::Take(char c)
{
    ++read_;
    if (crRead_) {
        // A CR anywhere but before an LF is a fault.
        if (c != '\n') return Judge(HeadState::Malformed);
        crRead_ = false;
        LineEnded();
    } else if (c == '\r') {
        crRead_ = true;
    } else if (c == '\n') {
        LineEnded();
    } else {
        switch (part_) {
        case Part::LineStart: part_ = Part::Method; [[fallthrough]];
        case Part::Method:
            if (c == ' ') {
                if (method_.empty()) return Judge(HeadState::Malformed);
                part_ = Part::Target;
            } else if (!IsTokenChar(c) || method_.size() == kMaxMethodBytes) {
                return Judge(HeadState::Malformed);
            } else {
                method_ += c;
            }
            break;
        case Part::Target:
            if (c == ' ') {
                std::optional<std::string> path = PathOf(target_);
                if (!path) return Judge(HeadState::Malformed);
                path_ = std::move(*path);
                std::string().swap(target_);
                part_ = Part::Version;
            } else if (!IsTargetChar(c)) {
                return Judge(HeadState::Malformed);
            } else {
                target_ += c;
            }
            break;
        case Part::Version: {
            if (version_.size() == kVersionPattern.size()) return Judge(HeadState::Malformed);
            const char expected = kVersionPattern[version_.size()];
            if (expected == 'D' ? !IsDigit(c) : c != expected) return Judge(HeadState::Malformed);
            version_ += c;
            break;
        }
        case Part::HeaderStart:
            // A blank first is an obsolete folded continuation: refused.
            if (!IsTokenChar(c)) return Judge(HeadState::Malformed);
            part_ = Part::HeaderName;
            break;
        case Part::HeaderName:
            if (c == ':') {
                part_ = Part::HeaderValue;
            } else if (!IsTokenChar(c)) {
                return Judge(HeadState::Malformed);
            }
            break;
        case Part::HeaderValue:
            if (!IsValueChar(c)) return Judge(HeadState::Malformed);
            break;
        }
    }
    if (head_.state == HeadState::Incomplete && read_ >= kMaxRequestHeadBytes) Judge(HeadState::TooLarge);
}

void RequestHeadReader::LineEnded()
{
    switch (part_) {
    case Part::LineStart:
        // Empty lines before the request line are skipped.
        return;
    case Part::Method:
    case Part::Target:
    case Part::HeaderName: return Judge(HeadState::Malformed);
    case Part::Version:
        if (version_.size() != kVersionPattern.size()) return Judge(HeadState::Malformed);
        // Any HTTP/1.x is read as HTTP/1.1 would be: its minor versions
        // speak the same.
        if (version_[kMajorAt] != '1') return Judge(HeadState::VersionNotSupported);
        part_ = Part::HeaderStart;
        return;
    case Part::HeaderStart:
        head_.method = std::move(method_);
        head_.path = std::move(path_);
        head_.length = read_;
        return Judge(HeadState::Complete);
    case Part::HeaderValue: part_ = Part::HeaderStart; return;
    }
}

void RequestHeadReader::Judge(HeadState state)
{
    head_.state = state;
    std::string().swap(method_);
    std::string().swap(target_);
    std::string().swap(path_);
}

RequestHead ReadRequestHead(std::string_view bytes)
{
    RequestHeadReader reader;
    return reader.Add(bytes);
}
