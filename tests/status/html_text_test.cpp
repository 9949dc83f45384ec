// HTML text from any bytes: a table of the texts that break pages (markup,
// references, quotes, broken and overlong UTF-8, controls), and every one-
// and two-byte text checked for what may never come out.
#include "status/html_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The three bytes of U+FFFD, the replacement character, in UTF-8. The cases expect one for each
// byte that cannot belong to a valid character, except that a valid start cut short, as E5 AE,
// becomes a single one.
const std::string kReplacement = "\xEF\xBF\xBD";

// Each case's bytes must come out of HtmlText exactly as html. The five characters & < > " '
// become references, and tab, CR and LF stay. Other C0 controls and DEL become the control picture
// at U+2400 plus the byte, so 0x01 gives E2 90 81. Ill-formed bytes and C1 controls become
// replacements.
TEST(HtmlText, NastyTextsBecomeTheirCharacters)
{
    const struct {
        const char* what;
        std::string bytes;
        std::string html;
    } cases[] = {
        {"plain text", "Connected to 203.0.113.9.", "Connected to 203.0.113.9."},
        {"an empty text", "", ""},
        {"a tag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"an attribute broken out of", "\"><img src=x onerror=alert(1)>",
         "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"single quotes", "it's 'quoted'", "it&#39;s &#39;quoted&#39;"},
        {"a reference already escaped, escaped again", "&amp; &lt; &#60;", "&amp;amp; &amp;lt; &amp;#60;"},
        {"an entry name in quotes, as typed in the field", "\"宽带连接\"", "&quot;宽带连接&quot;"},
        {"an entry name with markup and an ampersand", "A&B <宽带>", "A&amp;B &lt;宽带&gt;"},
        {"a comment and CDATA", "<!-- x --><![CDATA[y]]>", "&lt;!-- x --&gt;&lt;![CDATA[y]]&gt;"},
        {"a dialer's lines kept as they are", "line 1\r\nline 2\n\ttabbed\r", "line 1\r\nline 2\n\ttabbed\r"},
        {"CJK, a four-byte character and the largest code point", "宽带 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
         "宽带 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"a NUL and other C0 controls shown as their pictures", std::string("a\0b\x01\x1B[31m\x1F", 10),
         "a\xE2\x90\x80"
         "b\xE2\x90\x81\xE2\x90\x9B[31m\xE2\x90\x9F"},
        {"DEL", "x\x7Fy", "x\xE2\x90\xA1y"},
        {"a C1 control (U+0085)", "x\xC2\x85y", "x" + kReplacement + "y"},
        {"a lone continuation byte", "a\x80z", "a" + kReplacement + "z"},
        {"bytes never in UTF-8", "\xFF\xFE\xC0\xC1\xF5",
         kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
        {"an overlong '<' cannot sneak a tag in", "\xC0\xBCscript\xC0\xBE",
         kReplacement + kReplacement + "script" + kReplacement + kReplacement},
        {"an overlong three-byte form", "\xE0\x80\xBC", kReplacement + kReplacement + kReplacement},
        {"a UTF-16 surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"a character cut at the end of the text is one replacement", "ok\xE5\xAE", "ok" + kReplacement},
        {"a cut character followed by markup keeps the markup escaped", "\xE5\xAE<b>", kReplacement + "&lt;b&gt;"},
        {"code page 936 bytes that were never converted", "\xBF\xED\xB4\xF8",
         kReplacement + kReplacement + kReplacement + kReplacement},
    };
    for (const auto& c : cases) {
        // The trace labels any failure with the case's name, and EXPECT_EQ lets the loop go on, so
        // one run reports every wrong case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HtmlText(c.bytes), c.html);
    }
}

// Valid UTF-8 with no markup character, no reference other than ours and no
// control but tab, LF and CR.
::testing::AssertionResult SafeHtml(std::string_view html)
{
    // i moves by whole characters: by one for ASCII and for each &, and by the full length of a
    // multi-byte character once its bytes are checked.
    for (std::size_t i = 0; i < html.size();) {
        const auto byte = static_cast<std::uint8_t>(html[i]);
        if (byte == '<' || byte == '>' || byte == '"' || byte == '\'') {
            return ::testing::AssertionFailure() << "markup character at " << i;
        }
        // Only the five references HtmlText writes may start at an &. Just the & is passed over;
        // the rest of the reference is printable ASCII that later turns accept.
        if (byte == '&') {
            bool known = false;
            for (const std::string_view reference : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
                known = known || html.substr(i).starts_with(reference);
            }
            if (!known) return ::testing::AssertionFailure() << "a bare & at " << i;
            ++i;
            continue;
        }
        if (byte < 0x80) {
            // Of the ASCII controls only tab, LF and CR may stay; the others and DEL must have
            // become their pictures.
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) {
                return ::testing::AssertionFailure() << "control " << int(byte) << " at " << i;
            }
            ++i;
            continue;
        }
        // Well-formed UTF-8, Unicode's table 3-7.
        int more = 0;
        // low and high bound only the byte right after the lead; later bytes must lie in 80..BF.
        // E0 with A0 shuts out overlong three-byte forms, ED with 9F the surrogates, F0 with 90
        // overlong four-byte forms, and F4 with 8F anything past U+10FFFF. C0, C1 and F5..FF are
        // refused as leads.
        std::uint8_t low = 0x80, high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF)
            more = 1;
        else if (byte == 0xE0)
            more = 2, low = 0xA0;
        else if (byte >= 0xE1 && byte <= 0xEC)
            more = 2;
        else if (byte == 0xED)
            more = 2, high = 0x9F;
        else if (byte >= 0xEE && byte <= 0xEF)
            more = 2;
        else if (byte == 0xF0)
            more = 3, low = 0x90;
        else if (byte >= 0xF1 && byte <= 0xF3)
            more = 3;
        else if (byte == 0xF4)
            more = 3, high = 0x8F;
        else
            return ::testing::AssertionFailure() << "bad lead byte at " << i;
        // C2 followed by 80..9F encodes U+0080..U+009F, the C1 controls: well-formed UTF-8 that
        // still must not come out, as the U+0085 case shows.
        if (byte == 0xC2 && i + 1 < html.size() && static_cast<std::uint8_t>(html[i + 1]) <= 0x9F) {
            return ::testing::AssertionFailure() << "C1 control at " << i;
        }
        for (int n = 1; n <= more; ++n) {
            // A character whose bytes run past the end of the text fails here instead of being
            // read beyond it.
            if (i + n >= html.size()) return ::testing::AssertionFailure() << "cut character at " << i;
            const auto next = static_cast<std::uint8_t>(html[i + n]);
            if (next < (n == 1 ? low : 0x80) || next > (n == 1 ? high : 0xBF)) {
                return ::testing::AssertionFailure() << "bad continuation at " << i + n;
            }
        }
        i += 1 + more;
    }
    return ::testing::AssertionSuccess();
}

// All 256 one-byte and 65,536 two-byte texts. ASSERT_TRUE ends the test at the first failure, and
// the streamed numbers name its bytes.
TEST(HtmlText, EveryOneAndTwoByteTextComesOutSafe)
{
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, static_cast<char>(first));
        ASSERT_TRUE(SafeHtml(HtmlText(one))) << first;
        for (int second = 0; second < 256; ++second) {
            const std::string two = one + static_cast<char>(second);
            ASSERT_TRUE(SafeHtml(HtmlText(two))) << first << " " << second;
        }
    }
}

TEST(HtmlText, EveryLeadByteBeforeEveryKindOfFollowerComesOutSafe)
{
    // Three and four bytes: each lead byte, each boundary of the second
    // byte's range, then markup or an end.
    const std::string seconds = "\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0";
    // Every byte from 0x80 up leads, valid or not. Each second byte sits on one side of a range
    // edge (7F/80, 8F/90, 9F/A0, BF/C0). The tails finish the character, cut it or put markup
    // after it: 128 by 8 by 6 texts.
    for (int lead = 0x80; lead < 256; ++lead) {
        for (const char second : seconds) {
            for (const std::string tail : {"", "<", "\x80", "\x80\x80", "\x80<", "\x80\x80\x80\""}) {
                const std::string bytes = std::string(1, static_cast<char>(lead)) + second + tail;
                // The tail is given by its size, since its bytes would not print.
                ASSERT_TRUE(SafeHtml(HtmlText(bytes))) << lead << " " << int(second) << " " << tail.size();
            }
        }
    }
}

}  // namespace
