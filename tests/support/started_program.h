// Programs that a test or a benchmark starts beside itself. Each one joins a
// job that ends with the starting process, so a run that is killed (a test
// past its time limit) leaves nothing behind that holds the port, the display
// or a folder: under Wine a started program is no child of its starter that
// the killer could find.
#pragma once

#include "owners/win32_owners.h"

#include <filesystem>
#include <string>

// The program started with the given arguments after its quoted path; empty
// when it could not be started. Its process and main thread ids go where
// asked.
UniqueHandle StartProgram(const std::filesystem::path& program, const std::wstring& arguments = {},
                          DWORD* processId = nullptr, DWORD* threadId = nullptr);
