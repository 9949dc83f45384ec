// The folder that holds the program file, derived from its full path.
#pragma once

#include <string>

// The path cut at its last backslash, the backslash dropped (a drive root
// keeps it); a path without one gives the empty text, and the caller then
// keeps its current directory.
std::wstring ProgramFolderOf(const std::wstring& programPath);
