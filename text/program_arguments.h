// A command line's tail split into a program's arguments as its C runtime
// splits it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments by the C runtime's rules: blanks outside quotes separate
// them; 2n backslashes before a quote stand for n and the quote opens or
// closes a quoted stretch, 2n+1 for n and a quote of the text; other
// backslashes are themselves. Blanks at either end give no argument; "" is
// an empty one.
std::vector<std::u16string> ProgramArguments(std::u16string_view line);
