// The task log's file: each line appended on its own handle, closed at once.
#pragma once

#include <string>
#include <string_view>

// Appends the bytes at the file's end with one write, on a handle opened for
// this append alone that lets every other program read, write and delete
// meanwhile, and in turn with every other caller of this function; the file
// is created if missing. False when the file could not be opened or not all
// bytes were written. Empty bytes only open the file: the check at start
// that appends will find it.
bool AppendToFile(const std::wstring& path, std::string_view bytes);
