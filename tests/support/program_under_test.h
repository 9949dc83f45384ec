// The real program run from outside, as the load tests and the benchmarks
// drive it: a copy in a fresh folder with fixture files beside it (the
// program makes its folder current, so a rasdial.cmd there stands in for the
// dialer), its window found and its fields read, and clients on loopback.
// Every wait is bounded; nothing here asserts.
#pragma once

#include "app/form_layout.h"
#include "form/dial_form.h"
#include "owners/win32_owners.h"
#include "tests/support/started_program.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr u_short kTriggerPort = 19730;

class ProgramFolder {
public:
    // A folder named <prefix>-<process id>-<serial> in the temporary folder,
    // holding a copy of the program built in binaryDir.
    ProgramFolder(std::wstring_view prefix, const std::filesystem::path& binaryDir);
    // Removes the folder, waiting a while for helpers that still use it.
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Program() const { return path_ / L"DialServer.exe"; }

    void Write(const std::wstring& name, std::string_view contents) const;
    // A copy of the file under its own name.
    void CopyIn(const std::filesystem::path& file) const;
    void Remove(const std::wstring& name) const;
    std::string Read(const std::wstring& name) const;
    // The file's lines without their line ends (LF or CR LF).
    std::vector<std::string> ReadLines(const std::wstring& name) const;
    // Lines (ended by '\n') in the file; 0 when it does not exist.
    std::size_t LineCount(const std::wstring& name) const;
    // Waits until the file holds at least count lines; false after timeoutMs.
    bool AwaitLines(const std::wstring& name, std::size_t count, DWORD timeoutMs) const;

private:
    std::filesystem::path path_;
};

// The program started from its folder, with the given arguments; its window
// once shown. Closed as a user closes it (or, failing that, ended) when it
// goes out of scope.
class RunningProgram {
public:
    explicit RunningProgram(const ProgramFolder& folder, const std::wstring& arguments = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Shown() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    HANDLE Process() const { return process_.Get(); }
    bool Running() const;

    // The program answers a message between its handlers only: true when a
    // message sent now has been handled within timeoutMs.
    bool Answers(DWORD timeoutMs) const;
    // A field's whole text; nothing when the program did not answer in time.
    std::optional<std::wstring> Text(FormField field, DWORD timeoutMs) const;
    // The same in one message (at most 64 Ki characters), so that a handler
    // that runs meanwhile cannot give a length from before it and a text from
    // after it. Asked while a handler runs, it is answered once that handler
    // has returned.
    std::optional<std::wstring> TextInOneMessage(FormField field, DWORD timeoutMs) const;
    // Puts text into a field as typing it would; false without an answer.
    bool SetText(FormField field, const std::wstring& text, DWORD timeoutMs) const;
    // Clicks a button; returns once its action has ended (true), or false
    // after timeoutMs.
    bool Click(FormItem button, DWORD timeoutMs) const;
    // The working set of the program's process in bytes (under Wine the
    // resident set of its Unix process); nothing when it cannot be read, so
    // that no caller takes a failed reading for a small one.
    std::optional<std::size_t> WorkingSetBytes() const;

    // Closes the window as the user does; true once the program has ended,
    // within timeoutMs, with exit status 0.
    bool Close(DWORD timeoutMs);

private:
    UniqueHandle process_;
    HWND window_ = nullptr;
};

// A client of the program on 127.0.0.1; empty when connecting failed.
UniqueSocket ConnectToProgram(u_short port = kTriggerPort);
// Sends every byte unless the connection fails; true when all went.
bool SendAll(SOCKET socket, std::string_view bytes);
// How the program names a client of it: "127.0.0.1:<the client's port>".
std::wstring AddressTextOf(SOCKET client);
// Waits until every report that reached the program before the call, and the
// handler each one ran, is done: connects sentinel clients and waits until
// the program shows them.
bool AwaitEarlierReports(const RunningProgram& program, DWORD timeoutMs);
