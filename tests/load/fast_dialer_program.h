// The set-up the load tests share: the real program in a folder of its own
// with a fast fixture dialer, which logs each call's arguments to calls.log
// (one line a call, two a Reconnect run) and prints "ok"; and the helper
// program that the other fixture dialers call.
#pragma once

#include "tests/support/program_under_test.h"

#include <filesystem>
#include <optional>
#include <string_view>

inline constexpr char kFastDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.%*\r\n"
    "echo.ok\r\n";

// load_dialer_helper.exe beside the program, for a fixture dialer to call.
inline void CopyInDialerHelper(const ProgramFolder& folder)
{
    folder.CopyIn(std::filesystem::path(L"" DIAL_WIN_BINARY_DIR) / L"tests" / L"load" / L"load_dialer_helper.exe");
}

struct FastDialerProgram {
    explicit FastDialerProgram(std::wstring_view prefix) : folder(prefix, L"" DIAL_WIN_BINARY_DIR)
    {
        folder.Write(L"rasdial.cmd", kFastDialer);
        program.emplace(folder);
    }

    WinsockSession winsock{MAKEWORD(2, 2)};
    ProgramFolder folder;
    std::optional<RunningProgram> program;
};
