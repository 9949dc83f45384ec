// The real program in a folder of its own, driven from outside.
#include "tests/support/program_under_test.h"

#include "tests/support/program_window.h"

#include <psapi.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pause between polls of files, windows and fields, and between attempts to remove the folder.
constexpr DWORD kPollIntervalMs = 50;
// Generous bounds for starting and for removing the folder; reached only
// when something is broken.
constexpr ULONGLONG kShowTimeoutMs = 60000;
// With kPollIntervalMs this gives up after about 100 × 50 = 5000 ms of waiting.
constexpr int kRemoveAttempts = 100;
constexpr DWORD kEndTimeoutMs = 60000;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t caption[16] = {};
    GetWindowTextW(window, caption, 16);
    // wchar_t is 16 bits on Windows, so the caption can be viewed as char16_t for comparing with
    // kWindowCaption.
    if (processId != search.processId || !IsWindowVisible(window) ||
        std::u16string_view(reinterpret_cast<const char16_t*>(caption)) != kWindowCaption) {
        return TRUE;
    }
    search.found = window;
    // FALSE stops EnumWindows at the first visible window of the process with the program's
    // caption.
    return FALSE;
}

HWND FieldWindow(HWND window, FormField field)
{
    return GetDlgItem(window, ControlIdOf(FieldItem(field)));
}

}  // namespace

ProgramFolder::ProgramFolder(std::wstring_view prefix, const fs::path& binaryDir)
{
    // Counts folders made in this test process, so two with one prefix differ: for process 1234,
    // "load-1234-1" then "load-1234-2".
    static int serial = 0;
    path_ = fs::temp_directory_path() /
            (std::wstring(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // left behind by a run that was killed
    fs::create_directories(path_);
    // Without an error code this throws if the copy fails, so no folder is handed back without the
    // program in it.
    fs::copy_file(binaryDir / L"app" / L"DialServer.exe", Program());
}

ProgramFolder::~ProgramFolder()
{
    // Removal can fail while files inside are still open; it is retried until it succeeds or the
    // attempts run out, and a failure after that is left silent.
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        std::error_code failed;
        fs::remove_all(path_, failed);
        if (!failed) return;
        Sleep(kPollIntervalMs);
    }
}

void ProgramFolder::Write(const std::wstring& name, std::string_view contents) const
{
    // The unnamed stream is closed at the end of the statement, so the file is complete on return;
    // binary mode keeps the bytes as given.
    std::ofstream(path_ / name, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void ProgramFolder::CopyIn(const fs::path& file) const
{
    fs::copy_file(file, path_ / file.filename(), fs::copy_options::overwrite_existing);
}

void ProgramFolder::Remove(const std::wstring& name) const
{
    std::error_code ignored;
    fs::remove(path_ / name, ignored);
}

std::string ProgramFolder::Read(const std::wstring& name) const
{
    std::ifstream file(path_ / name, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ProgramFolder::ReadLines(const std::wstring& name) const
{
    std::istringstream text(Read(name));
    std::vector<std::string> lines;
    // A last line with no '\n' still counts here, unlike in LineCount: "a\nb" gives two lines here
    // and a count of one there.
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::size_t ProgramFolder::LineCount(const std::wstring& name) const
{
    const std::string text = Read(name);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool ProgramFolder::AwaitLines(const std::wstring& name, std::size_t count, DWORD timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // Only ended lines count, so a line the program is still writing does not end the wait
        // early.
        if (LineCount(name) >= count) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(kPollIntervalMs);
    }
}

RunningProgram::RunningProgram(const ProgramFolder& folder, const std::wstring& arguments)
{
    DWORD processId = 0;
    process_ = StartProgram(folder.Program(), arguments, &processId);
    if (!process_) return;
    WindowSearch search{processId, nullptr};
    const ULONGLONG deadline = GetTickCount64() + kShowTimeoutMs;
    // Stops early when the program ends; window_ then stays null, and Shown() reports false.
    while (!search.found && GetTickCount64() < deadline && Running()) {
        EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(kPollIntervalMs);
    }
    window_ = search.found;
}

RunningProgram::~RunningProgram()
{
    // Close clears process_ once the program ends, so only a program that never ended in time is
    // terminated; one that ended with a nonzero status is not.
    if (!Close(kEndTimeoutMs) && process_) TerminateProcess(process_.Get(), 1);
}

bool RunningProgram::Running() const
{
    return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

bool RunningProgram::Answers(DWORD timeoutMs) const
{
    DWORD_PTR ignored = 0;
    // WM_NULL does nothing, so its being handled only shows that the window's thread took a
    // message from its queue in time.
    return window_ && SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

std::optional<std::wstring> RunningProgram::Text(FormField field, DWORD timeoutMs) const
{
    return FieldTextOf(window_, field, timeoutMs);
}

std::optional<std::wstring> RunningProgram::TextInOneMessage(FormField field, DWORD timeoutMs) const
{
    const HWND edit = FieldWindow(window_, field);
    // Room for 65536 characters; WM_GETTEXT copies at most one fewer plus a terminating zero.
    std::wstring text(1 << 16, L'\0');
    DWORD_PTR copied = 0;
    if (!edit || !SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                                      timeoutMs, &copied)) {
        return std::nullopt;
    }
    // The min keeps the resize within the buffer whatever count the answer gives.
    text.resize(std::min<std::size_t>(copied, text.size()));
    return text;
}

bool RunningProgram::SetText(FormField field, const std::wstring& text, DWORD timeoutMs) const
{
    return SetFieldText(window_, field, text, timeoutMs);
}

bool RunningProgram::Click(FormItem button, DWORD timeoutMs) const
{
    return ClickButton(window_, button, timeoutMs);
}

std::optional<std::size_t> RunningProgram::WorkingSetBytes() const
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!process_ || !GetProcessMemoryInfo(process_.Get(), &counters, sizeof counters) ||
        counters.WorkingSetSize == 0) {
        return std::nullopt;
    }
    return counters.WorkingSetSize;
}

bool RunningProgram::Close(DWORD timeoutMs)
{
    if (!process_) return true;
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    // Starts nonzero, so a failed exit-code read never counts as a clean end.
    DWORD status = 1;
    const bool ended =
        WaitForSingleObject(process_.Get(), timeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process_.Get(), &status);
    // Once the process has ended its handle is let go, so later calls, and the destructor, see no
    // process.
    if (ended) process_.Reset();
    return ended && status == 0;
}

UniqueSocket ConnectToProgram(u_short port)
{
    UniqueSocket client(socket(AF_INET, SOCK_STREAM, 0));
    BOOL noDelay = TRUE;  // each send its own segment
    setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // On failure the socket is closed and the empty one returned.
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) client.Reset();
    return client;
}

bool SendAll(SOCKET socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Sends at most 1 MiB a call, which keeps the length within int; a partial send leaves the
        // rest for the next pass.
        const int sent = send(socket, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::wstring AddressTextOf(SOCKET client)
{
    sockaddr_in address{};
    int length = sizeof address;
    // The client's own local port, which the program sees as its peer's port.
    getsockname(client, reinterpret_cast<sockaddr*>(&address), &length);
    return L"127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));
}

namespace {

bool AwaitShown(const RunningProgram& program, DWORD timeoutMs)
{
    // A fresh connection whose address is then looked for in the ClientAddress field.
    const UniqueSocket sentinel = ConnectToProgram();
    if (!sentinel) return false;
    const std::wstring shown = AddressTextOf(sentinel.Get());
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // An empty reading (no answer) never equals shown, so the wait goes on until the deadline.
        if (program.Text(FormField::ClientAddress, timeoutMs) == shown) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(kPollIntervalMs);
    }
}

}  // namespace

bool AwaitEarlierReports(const RunningProgram& program, DWORD timeoutMs)
{
    // Accepting one connection may queue the report of the next waiting one
    // ahead of the data report of the connection just accepted: a client
    // that was still waiting to be accepted can have its data read after the
    // first sentinel is shown, but never after a second one that connects
    // only then.
    return AwaitShown(program, timeoutMs) && AwaitShown(program, timeoutMs);
}
