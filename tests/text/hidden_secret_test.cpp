// The secret taken out of texts: where it stands, how often, overlapping,
// too short to search for, and beyond ASCII.
#include "text/hidden_secret.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::string_view text;
    std::string_view secret;
    std::string_view expected;
};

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
};

TEST(HideSecret, ReplacesEveryStretchTheSecretCovers)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(HideSecret(c.text, c.secret), c.expected) << c.what;
    }
}

TEST(HideSecret, CountsCharactersNotBytes)
{
    EXPECT_EQ(Utf8Characters(""), 0u);
    EXPECT_EQ(Utf8Characters("abcd"), 4u);
    EXPECT_EQ(Utf8Characters("号密码"), 3u);
    EXPECT_EQ(Utf8Characters("a\xF0\x9F\x98\x80"), 2u);
}

}  // namespace
