// The name under which a copy of the program claims its line, so that two
// copies never dial one line against each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name the system takes for a named kernel object.
inline constexpr std::size_t kLongestClaimName = 260;

// The name of the line's claim in this logon session's namespace; empty for
// an empty adapter name, which names no line. Two adapter names give one
// claim exactly when the line's lookup takes them for the same adapter:
// letters A to Z without regard to case. A backslash, which the namespace
// would take for a folder, and the escape mark itself are escaped; a name
// too long for the system is cut and a hash of the whole added.
std::u16string LineClaimName(std::u16string_view adapterName);
