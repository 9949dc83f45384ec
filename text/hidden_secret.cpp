// The secrets' occurrences found and replaced.
#include "text/hidden_secret.h"

#include "text/text_conversions.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The bytes of a line end at the start of the text, 0 when none.
std::size_t LineEndAt(std::string_view text)
{
    for (const std::string_view end : {"\r\r\n", "\r\n", "\n", "\r"}) {
        if (text.starts_with(end)) return end.size();
    }
    return 0;
}

// Where an occurrence of the secret that begins at the text's start ends,
// if one does.
std::optional<std::size_t> OccurrenceEnd(std::string_view text, std::string_view secret)
{
    std::size_t at = 0;
    for (std::size_t index = 0; index < secret.size(); ++index) {
        if (at < text.size() && text[at] == secret[index]) {
            ++at;
            continue;
        }
        // A line end only between two characters, never inside one.
        if (index == 0 || ContinuesUtf8Character(secret[index])) return std::nullopt;
        const std::size_t lineEnd = LineEndAt(text.substr(at));
        if (lineEnd == 0 || at + lineEnd >= text.size() || text[at + lineEnd] != secret[index]) {
            return std::nullopt;
        }
        at += lineEnd + 1;
    }
    return at;
}

}  // namespace

std::size_t Utf8Characters(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !ContinuesUtf8Character(c); }));
}

std::size_t LongestSecretSpan(std::span<const std::string> secrets)
{
    std::size_t longest = 0;
    for (const std::string& secret : secrets) {
        const std::size_t characters = Utf8Characters(secret);
        if (characters < kShortestHiddenSecret) continue;
        longest = std::max(longest, secret.size() + (characters - 1) * kLongestLineEndInSecret);
    }
    return longest;
}

std::string HideSecrets(std::string_view text, std::span<const std::string> secrets)
{
    std::vector<std::string_view> searched;
    for (const std::string& secret : secrets) {
        if (Utf8Characters(secret) >= kShortestHiddenSecret) searched.push_back(secret);
    }
    if (searched.empty()) return std::string(text);

    // The stretches the occurrences cover, in order of their starts; one
    // mark for each stretch that overlapping occurrences make, so that no
    // piece of a secret is left between two marks.
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t start = 0; start < text.size(); ++start) {
        std::size_t end = start;
        for (const std::string_view secret : searched) {
            if (const std::optional<std::size_t> length = OccurrenceEnd(text.substr(start), secret)) {
                end = std::max(end, start + *length);
            }
        }
        if (end == start) continue;
        if (!stretches.empty() && start < stretches.back().second) {
            stretches.back().second = std::max(stretches.back().second, end);
        } else {
            stretches.emplace_back(start, end);
        }
    }

    std::string hidden;
    std::size_t copied = 0;
    for (const auto& [start, end] : stretches) {
        hidden.append(text, copied, start - copied);
        hidden += kSecretMark;
        copied = end;
    }
    hidden.append(text, copied);
    return hidden;
}
