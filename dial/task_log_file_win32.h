// The task log's file: each line appended on its own handle, closed at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends the bytes at the file's end with one write, on a handle opened for
// this append alone that lets every other program read, write and delete
// meanwhile, and in turn with every other caller of this function; the file
// is created if missing. An open that another program's unshared hold
// refuses is tried again, and a turn that another caller holds is waited
// for, together at most kAppendTurnWaitMs; past that, a refused open fails
// and a turn not had is written without. False when the file could not be
// opened or not all bytes were written. Empty bytes only open the file: the
// check at start that appends will find it.
bool AppendToFile(const std::wstring& path, std::string_view bytes);

// The byte, far beyond any data, that an append locks for its turn, and how
// long an append waits for the file and the turn: a copy that is stuck
// holding it must not hold another's lines for long.
inline constexpr std::uint64_t kAppendTurnOffset = 0x7FFFFFFF00000000;
inline constexpr unsigned kAppendTurnWaitMs = 1000;

// The file's last mostBytes bytes (all of a smaller file), from the first
// line that begins within them; read on a handle that lets every other
// program read, write and delete meanwhile. The system's error number when
// the file could not be opened or read.
struct FileTail {
    std::string bytes;
    std::uint32_t error = 0;
};
FileTail ReadFileTail(const std::wstring& path, std::uint64_t mostBytes);
