// The redis:// URL: a table of right and wrong ones, and the text shown for
// a right one, which never holds the password.
#include "pool/redis_url.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

struct UrlCase {
    const char* text;
    std::variant<RedisUrl, RedisUrlProblem> expected;
    const char* shown = "";
};

RedisUrl Url(std::string user, std::string password, std::string host, std::uint16_t port = 6379,
             std::uint32_t database = 0)
{
    return {std::move(user), std::move(password), std::move(host), port, database};
}

TEST(RedisUrl, Table)
{
    const UrlCase cases[] = {
        {"redis://10.0.0.5", Url("", "", "10.0.0.5"), "redis://10.0.0.5:6379/0"},
        {"redis://10.0.0.5:6380/3", Url("", "", "10.0.0.5", 6380, 3), "redis://10.0.0.5:6380/3"},
        {"redis://:s3cret@pool.lan/2", Url("", "s3cret", "pool.lan", 6379, 2), "redis://pool.lan:6379/2"},
        {"redis://dialer:s3cret@pool.lan:7000", Url("dialer", "s3cret", "pool.lan", 7000),
         "redis://dialer@pool.lan:7000/0"},
        {"REDIS://h/", Url("", "", "h"), "redis://h:6379/0"},
        {"redis://:p%40ss%3Aword@h", Url("", "p@ss:word", "h")},
        // The last '@' ends the password; '/' and ':' may stand in it as they are.
        {"redis://:a@b/c:d@h:1/15", Url("", "a@b/c:d", "h", 1, 15)},
        {"redis://h:65535/2147483647", Url("", "", "h", 65535, 2147483647)},
        {"rediss://:p@h:6380", RedisUrlProblem::TlsNotSupported},
        {"RedisS://h", RedisUrlProblem::TlsNotSupported},
        {"redis://h:0", RedisUrlProblem::PortOutOfRange},
        {"redis://h:65536", RedisUrlProblem::PortOutOfRange},
        {"redis://h/2147483648", RedisUrlProblem::DatabaseOutOfRange},
        {"http://h", RedisUrlProblem::NotRedisUrl},
        {"h:6379", RedisUrlProblem::NotRedisUrl},
        {"redis://", RedisUrlProblem::NotRedisUrl},
        {"redis://:p@", RedisUrlProblem::NotRedisUrl},
        {"redis://h:", RedisUrlProblem::NotRedisUrl},
        {"redis://h:x", RedisUrlProblem::NotRedisUrl},
        {"redis://h:-1", RedisUrlProblem::NotRedisUrl},
        {"redis://h/x", RedisUrlProblem::NotRedisUrl},
        {"redis://h/01", RedisUrlProblem::NotRedisUrl},
        {"redis://h/1?timeout=1", RedisUrlProblem::NotRedisUrl},
        {"redis://[::1]:6379", RedisUrlProblem::NotRedisUrl},
        {"redis://h_st", RedisUrlProblem::NotRedisUrl},
        {"redis://-h", RedisUrlProblem::NotRedisUrl},
        {"redis://user@h", RedisUrlProblem::NotRedisUrl},
        {"redis://user:@h", RedisUrlProblem::NotRedisUrl},
        {"redis://:p%4@h", RedisUrlProblem::NotRedisUrl},
        {"redis://:p%0Aq@h", RedisUrlProblem::NotRedisUrl},
        {"redis://:p\tq@h", RedisUrlProblem::NotRedisUrl},
    };
    for (const UrlCase& c : cases) {
        const auto parsed = ParseRedisUrl(c.text);
        EXPECT_EQ(parsed, c.expected) << c.text;
        if (const RedisUrl* url = std::get_if<RedisUrl>(&parsed); url && *c.shown) {
            EXPECT_EQ(ShownRedisUrl(*url), c.shown) << c.text;
        }
    }
}

}  // namespace
