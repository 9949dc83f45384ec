// Text put into the status page: any bytes made into HTML text that shows
// them as characters and can never be read as markup.
#pragma once

#include <string>
#include <string_view>

// The bytes as HTML text, safe in an element and in a quoted attribute.
// & < > " ' become character references. A byte sequence that is not UTF-8
// becomes U+FFFD, one for each maximal part of a sequence that could have
// begun a character, as browsers decode it. Control characters other than
// tab, line feed and carriage return become visible: U+0000 to U+001F and
// U+007F as their control pictures (U+2400 to U+2421), U+0080 to U+009F as
// U+FFFD, so that nothing a dialer printed is hidden or swallowed.
std::string HtmlText(std::string_view bytes);
