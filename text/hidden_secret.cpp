// The secret's occurrences found and replaced.
#include "text/hidden_secret.h"

std::size_t Utf8Characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string HideSecret(std::string_view text, std::string_view secret)
{
    if (Utf8Characters(secret) < kShortestHiddenSecret) return std::string(text);
    std::string hidden;
    std::size_t copied = 0;
    std::size_t found = text.find(secret);
    while (found != std::string_view::npos) {
        // One mark for the whole stretch that overlapping occurrences cover,
        // so that no piece of the secret is left between two marks.
        std::size_t end = found + secret.size();
        std::size_t next = text.find(secret, found + 1);
        while (next != std::string_view::npos && next < end) {
            end = next + secret.size();
            next = text.find(secret, next + 1);
        }
        hidden.append(text, copied, found - copied);
        hidden += kSecretMark;
        copied = end;
        found = next;
    }
    hidden.append(text, copied);
    return hidden;
}
