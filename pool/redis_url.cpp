// The redis:// URL read and written back without its password.
#include "pool/redis_url.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view kScheme = "redis://";
constexpr std::string_view kTlsScheme = "rediss://";

// ASCII alone, without the C library's locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLetterOrDigit(char c) { return (Lower(c) >= 'a' && Lower(c) <= 'z') || (c >= '0' && c <= '9'); }

bool StartsWithNoCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; nothing for a '%' not followed by two hex digits, or a
// control character, which no AUTH can carry in one line.
std::optional<std::string> Decoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (c == '%') {
            if (at + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[at + 1]);
            const int low = HexValue(text[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            at += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        decoded += c;
    }
    return decoded;
}

// A dotted address or a host name: letters, digits, '-' and '.', at most
// 253 of them, not beginning or ending with '.' or '-'.
bool IsHost(std::string_view host)
{
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '.' || host.front() == '-' || host.back() == '.' || host.back() == '-') return false;
    return std::ranges::all_of(host, [](char c) { return IsLetterOrDigit(c) || c == '-' || c == '.'; });
}

// Plain digits, no sign; their value, or nothing when there are none or
// more than fit the test against the highest.
std::optional<std::uint64_t> Digits(std::string_view text)
{
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::variant<RedisUrl, RedisUrlProblem> ParseRedisUrl(std::string_view text)
{
    if (StartsWithNoCase(text, kTlsScheme)) return RedisUrlProblem::TlsNotSupported;
    if (!StartsWithNoCase(text, kScheme)) return RedisUrlProblem::NotRedisUrl;
    std::string_view rest = text.substr(kScheme.size());
    RedisUrl url;

    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const std::size_t colon = login.find(':');
        if (colon == std::string_view::npos) return RedisUrlProblem::NotRedisUrl;
        const std::optional<std::string> user = Decoded(login.substr(0, colon));
        const std::optional<std::string> password = Decoded(login.substr(colon + 1));
        if (!user || !password) return RedisUrlProblem::NotRedisUrl;
        // A user without a password cannot log in: AUTH needs both.
        if (!user->empty() && password->empty()) return RedisUrlProblem::NotRedisUrl;
        url.user = *user;
        url.password = *password;
    }

    std::string_view database;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        database = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (!database.empty()) {
            const std::optional<std::uint64_t> number = Digits(database);
            if (!number || (database.size() > 1 && database.front() == '0')) return RedisUrlProblem::NotRedisUrl;
            if (*number > kHighestRedisDatabase) return RedisUrlProblem::DatabaseOutOfRange;
            url.database = static_cast<std::uint32_t>(*number);
        }
    }

    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        const std::optional<std::uint64_t> port = Digits(rest.substr(colon + 1));
        if (!port) return RedisUrlProblem::NotRedisUrl;
        if (*port == 0 || *port > 65535) return RedisUrlProblem::PortOutOfRange;
        url.port = static_cast<std::uint16_t>(*port);
        rest = rest.substr(0, colon);
    }
    if (!IsHost(rest)) return RedisUrlProblem::NotRedisUrl;
    url.host = std::string(rest);
    return url;
}

std::string ShownRedisUrl(const RedisUrl& url)
{
    std::string shown(kScheme);
    if (!url.user.empty()) shown += url.user + "@";
    return shown + url.host + ":" + std::to_string(url.port) + "/" + std::to_string(url.database);
}
