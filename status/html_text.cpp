// HTML text from any bytes: references for markup characters, replacement
// characters for what is not UTF-8, pictures for control characters.
#include "status/html_text.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Writes the code point as one to four UTF-8 bytes, chosen by its range, with no range check of
// its own. For example, 0x2400 is below 0x10000, so it takes three bytes: 0xE0|2, 0x80|0x10,
// 0x80|0 (E2 90 80).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The range the byte after a lead byte must fall in: it rules out overlong
// forms, surrogates and code points beyond U+10FFFF at the earliest byte.
struct Lead {
    // How many continuation bytes follow the lead. The defaults are the full continuation range;
    // only the second byte's range is narrowed per lead.
    int continuations = 0;
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
};

// Leaves lead unset and answers false for C0, C1, F5 to FF and stray continuation bytes 80 to BF.
// Bytes below 0x80 also answer false, but HtmlText handles them before it calls here. E0 needs A0
// or more next, so E0 80 (overlong) breaks at once. ED stops at 9F, which keeps out surrogates. F4
// stops at 8F, which caps at U+10FFFF.
bool LeadOf(std::uint8_t byte, Lead& lead)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        lead = {1, 0x80, 0xBF};
    else if (byte == 0xE0)
        lead = {2, 0xA0, 0xBF};
    else if (byte == 0xED)
        lead = {2, 0x80, 0x9F};
    else if (byte >= 0xE1 && byte <= 0xEF)
        lead = {2, 0x80, 0xBF};
    else if (byte == 0xF0)
        lead = {3, 0x90, 0xBF};
    else if (byte == 0xF4)
        lead = {3, 0x80, 0x8F};
    else if (byte >= 0xF1 && byte <= 0xF3)
        lead = {3, 0x80, 0xBF};
    else
        return false;
    return true;
}

// A code point reaches here only from ASCII or from a whole, well-formed sequence. A C0 control
// maps to 0x2400 plus its value, for example 0x1B to U+241B.
void AppendCharacter(std::string& out, char32_t c)
{
    switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&#39;"; return;
    case '\t':
    case '\n':
    case '\r': out += static_cast<char>(c); return;
    default: break;
    }
    if (c < 0x20) {
        AppendUtf8(out, 0x2400 + c);
    } else if (c == 0x7F) {
        AppendUtf8(out, 0x2421);
    } else if (c >= 0x80 && c <= 0x9F) {
        out += kReplacement;
    } else {
        AppendUtf8(out, c);
    }
}

}  // namespace

// One input byte gives at least one output byte, so the input size is the least the output needs.
std::string HtmlText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte < 0x80) {
            AppendCharacter(out, byte);
            ++i;
            continue;
        }
        Lead lead;
        if (!LeadOf(byte, lead)) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Keeps the lead's payload bits: the mask is 0x1F for one continuation, 0x0F for two and
        // 0x07 for three. For example, E2 with two continuations keeps 2.
        char32_t c = byte & (0x3F >> lead.continuations);
        std::size_t next = i + 1;
        bool whole = true;
        for (int n = 0; n < lead.continuations; ++n, ++next) {
            const std::uint8_t low = n == 0 ? lead.secondLow : 0x80;
            const std::uint8_t high = n == 0 ? lead.secondHigh : 0xBF;
            // Input that ends inside a sequence counts as a broken sequence too.
            if (next >= bytes.size() || static_cast<std::uint8_t>(bytes[next]) < low ||
                static_cast<std::uint8_t>(bytes[next]) > high) {
                whole = false;
                break;
            }
            c = (c << 6) | (static_cast<std::uint8_t>(bytes[next]) & 0x3F);
        }
        // A broken sequence is one replacement up to the byte that broke it,
        // which is then read afresh.
        if (whole)
            AppendCharacter(out, c);
        else
            out += kReplacement;
        // A break leaves next on the offending byte, since the loop's increment is skipped. For
        // example, E2 41 gives one replacement and then "A".
        i = next;
    }
    return out;
}
