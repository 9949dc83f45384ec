// Secrets taken out of texts: where they stand, how often, overlapping,
// broken by line ends, too short to search for, and beyond ASCII.
#include "text/hidden_secret.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* what;
    std::string_view text;
    std::string_view secret;
    std::string_view expected;
};

// Each case gives a label for the failure message, the text, one secret and the expected result.
// Separate stretches each get their own "***", as in "back to back". A stretch that overlapping
// matches cover gets one mark. Secrets of three characters or fewer stay unmasked. A single line
// end of CR, LF, CR LF or CR CR LF between two characters still matches. Two line ends in one gap
// do not match, and neither does a blank.
constexpr Case kCases[] = {
    {"nowhere", "Command completed successfully.", "Pw-7Xq2", "Command completed successfully."},
    {"alone", "Pw-7Xq2", "Pw-7Xq2", "***"},
    {"at the start", "Pw-7Xq2 was refused", "Pw-7Xq2", "*** was refused"},
    {"at the end", "[dsl-user]\r\n[Pw-7Xq2]", "Pw-7Xq2", "[dsl-user]\r\n[***]"},
    {"repeated", "a Pw-7Xq2 b Pw-7Xq2 c", "Pw-7Xq2", "a *** b *** c"},
    {"back to back", "Pw-7Pw-7", "Pw-7", "******"},
    {"overlapping, one mark for the stretch", "x abababab y", "ababab", "x *** y"},
    {"overlapping by one character", "aaaaa", "aaaa", "***"},
    {"a prefix only", "Pw-7Xq", "Pw-7Xq2", "Pw-7Xq"},
    {"case matters", "pw-7xq2", "Pw-7Xq2", "pw-7xq2"},
    {"empty text", "", "Pw-7Xq2", ""},
    {"empty secret", "text", "", "text"},
    {"three characters are not searched for", "rasdial abc abc", "abc", "rasdial abc abc"},
    {"four characters are", "rasdial abcd", "abcd", "rasdial ***"},
    {"multibyte", "命令 [密码Pw9] 完成", "密码Pw9", "命令 [***] 完成"},
    {"four multibyte characters", "口令密码拨号", "密码拨号", "口令***"},
    // Six bytes, but three characters: short.
    {"three multibyte characters", "拨号密码", "号密码", "拨号密码"},
    // As a console program prints a line longer than its width.
    {"broken by CR LF", "rasdial e u Pws\r\n3cret9\r\nok", "Pws3cret9", "rasdial e u ***\r\nok"},
    {"broken by LF", "[Pws3\ncret9]", "Pws3cret9", "[***]"},
    {"broken by a lone CR", "[Pws3cret\r9]", "Pws3cret9", "[***]"},
    {"broken by CR CR LF", "[P\r\r\nws3cret9]", "Pws3cret9", "[***]"},
    {"a line end after it stays", "Pws3cret9\r\nnext", "Pws3cret9", "***\r\nnext"},
    {"two line ends within it, each at its own place", "Pw\r\ns3c\r\nret9", "Pws3cret9", "***"},
    {"two line ends in one place are not one", "Pws\r\n\r\n3cret9", "Pws3cret9", "Pws\r\n\r\n3cret9"},
    {"a blank is not a line end", "Pws 3cret9", "Pws3cret9", "Pws 3cret9"},
    {"broken between two characters beyond ASCII", "口令密\r\n码拨号", "密码拨号", "口令***"},
};

TEST(HideSecrets, ReplacesEveryStretchTheSecretCovers)
{
    for (const Case& c : kCases) {
        // A one-element array serves as the range of secrets.
        const std::string secrets[] = {std::string(c.secret)};
        EXPECT_EQ(HideSecrets(c.text, secrets), c.expected) << c.what;
    }
}

TEST(HideSecrets, OneMarkForEachStretchThatSeveralSecretsCover)
{
    // Here each case holds several secrets, so that overlapping and nested matches can be tried.
    const struct {
        const char* what;
        std::string_view text;
        std::vector<std::string> secrets;
        std::string_view expected;
    } cases[] = {
        {"none", "Tr0ub&4dor3", {}, "Tr0ub&4dor3"},
        {"the whole and its pieces inside it", "[Tr0ub&4dor3]", {"Tr0ub&4dor3", "Tr0ub", "4dor3"}, "[***]"},
        {"pieces apart",
         "[Tr0ub]\r\n'4dor3' is not a command",
         {"Tr0ub&4dor3", "Tr0ub", "4dor3"},
         "[***]\r\n'***' is not a command"},
        {"two secrets that overlap", "x Redis-Pw-proxy y", {"Redis-Pw", "Pw-proxy"}, "x *** y"},
        {"two secrets back to back", "abcdwxyz", {"abcd", "wxyz"}, "******"},
        {"a short one among them is passed over", "abc abcd", {"abc", "abcd"}, "abc ***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HideSecrets(c.text, c.secrets), c.expected) << c.what;
    }
}

TEST(HideSecrets, TheLongestSpanHoldsALineEndBetweenEveryTwoCharacters)
{
    const std::vector<std::string> secrets = {"abc", "密码Pw", "abcdefgh"};
    // The span is taken from the secret with the most bytes plus gaps. "abcdefgh" gives 8 bytes
    // and 7 gaps. "密码Pw" gives 8 bytes and only 3 gaps. "abc" is too short to count.
    EXPECT_EQ(LongestSecretSpan(secrets), 8 + 7 * kLongestLineEndInSecret);
    // With only short secrets, there is nothing to search for and the span is 0.
    EXPECT_EQ(LongestSecretSpan(std::vector<std::string>{"abc"}), 0u);
    std::string broken;
    // "\r\r\n" follows each of the 8 characters, and the last one is cut off. That gives 8 + 7 × 3
    // = 29 bytes, which equals the span only when kLongestLineEndInSecret is three.
    for (const char c : std::string_view("abcdefgh")) broken += std::string(1, c) + "\r\r\n";
    broken.resize(broken.size() - 3);
    EXPECT_EQ(broken.size(), LongestSecretSpan(secrets));
    EXPECT_EQ(HideSecrets(broken, secrets), "***");
}

TEST(HideSecrets, CountsCharactersNotBytes)
{
    EXPECT_EQ(Utf8Characters(""), 0u);
    EXPECT_EQ(Utf8Characters("abcd"), 4u);
    // Nine bytes, three characters.
    EXPECT_EQ(Utf8Characters("号密码"), 3u);
    // The four-byte UTF-8 sequence counts as one character.
    EXPECT_EQ(Utf8Characters("a\xF0\x9F\x98\x80"), 2u);
}

}  // namespace
