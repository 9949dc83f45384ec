// What Wine does not report about another process, read from the Linux side
// through Wine's Z: drive: the Unix process behind a Windows one, its CPU
// time and its resident memory. Meaningful only under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The first Unix process whose command line contains the text (matched
// without regard to case); Wine shows a process's Windows command line there.
std::optional<int> FindUnixProcess(std::wstring_view commandLinePart);

// User plus system CPU time of the process, in milliseconds.
std::optional<double> CpuMilliseconds(int unixPid);

// A "Name: N kB" field of the process's status (VmRSS:, RssAnon:, ...) in KiB.
std::optional<std::size_t> StatusKiB(int unixPid, std::string_view field);
