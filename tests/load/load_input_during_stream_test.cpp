// A person at the window while a client keeps sending: keys and clicks made
// during a Reconnect run are handled as soon as that run ends, ahead of the
// stream's next report, and never in the middle of a run. So it is for a
// client that trickles and one that floods, with and without another program
// sending the window messages meanwhile (whose messages jump every queue).
//
// The fixture dialer holds one command until the test lets it go, so that
// the test knows which run its input came during: the run of the held
// command's line in calls.log. Every input is real (SendInput to the window
// in front); the stream's bytes arrive during the held run as well, so a
// report is always waiting when it ends.
#include "tests/load/fast_dialer_program.h"
#include "tests/support/program_input.h"
#include "tests/support/streaming_client.h"
#include "tests/support/window_pinger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kBoundMs = 60000;
constexpr DWORD kPollMs = 20;
constexpr DWORD kTrickleMs = 100;
constexpr DWORD kPingIntervalMs = 100;
// Runs the stream has caused before the first input.
constexpr std::size_t kRunsFirst = 3;
// Runs after the one an input came during that show it was not handled in
// time: the stream has gone on without it.
constexpr std::size_t kRunsTooLate = 3;

// Logs each call; while hold.flag exists, the command that finds it logs it
// again in holds.log and waits for go.flag, which it removes.
constexpr char kHoldingDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.%*\r\n"
    "if not exist hold.flag goto end\r\n"
    ">>holds.log echo.%*\r\n"
    "load_dialer_helper.exe hold go.flag\r\n"
    "del go.flag\r\n"
    ":end\r\n"
    "echo.ok\r\n";

constexpr char kHangUp[] = " /disconnect";
constexpr char kDialArguments[] = " QRZT4827 502937";

bool IsHangUp(const std::string& line)
{
    return line.ends_with(kHangUp);
}

// Where the log is not what the inputs should have made of it: runs whose
// two commands name one entry (no input was handled inside a run), the typed
// entry from line `typed` on, and the click's hang-up alone at `clicked`.
std::string FirstDeviation(const std::vector<std::string>& calls, std::size_t typed, std::size_t clicked)
{
    for (std::size_t line = 0; line < calls.size();) {
        const std::string entry = line < typed ? "Velstrom" : "Velstromz";
        const std::string at = "line " + std::to_string(line + 1) + ": ";
        if (line == clicked) {
            if (calls[line] != entry + kHangUp) return at + "not the click's hang-up: " + calls[line];
            ++line;
            continue;
        }
        if (line + 1 == calls.size()) return at + "a run cut short: " + calls[line];
        if (calls[line] != entry + kHangUp || calls[line + 1] != entry + kDialArguments) {
            return at + "not a run for " + entry + ": " + calls[line] + " / " + calls[line + 1];
        }
        line += 2;
    }
    return "";
}

enum class CloseBy { EscapeKey, CloseBox };

struct StreamCase {
    const char* name;
    DWORD pauseMs;  // 0: a flood
    bool pinged;
    CloseBy closeBy;
};

// Failures name the case.
void PrintTo(const StreamCase& stream, std::ostream* out)
{
    *out << stream.name;
}

// Each way of closing once under a trickle and once under a flood, once
// pinged and once not.
const StreamCase kStreams[] = {
    {"Trickle", kTrickleMs, false, CloseBy::EscapeKey},
    {"TricklePinged", kTrickleMs, true, CloseBy::CloseBox},
    {"Flood", 0, false, CloseBy::CloseBox},
    {"FloodPinged", 0, true, CloseBy::EscapeKey},
};

class InputDuringStream : public testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override
    {
        folder_.Write(L"rasdial.cmd", kHoldingDialer);
        CopyInDialerHelper(folder_);
        program_.emplace(folder_);
        ASSERT_TRUE(program_->Shown());
        ASSERT_TRUE(BringProgramForward(*program_, kBoundMs));
        ASSERT_TRUE(AwaitFocus(*program_, FormItem::ConnectButton, kBoundMs));
    }
    // A command still held must not outlive the test.
    void TearDown() override { folder_.Write(L"go.flag", ""); }

    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        std::istringstream log(folder_.Read(L"calls.log"));
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Holds the program's next command, which belongs to a run of the
    // stream; the index of its line in calls.log, nothing when none came.
    std::optional<std::size_t> HoldNextCommand()
    {
        const std::size_t holds = folder_.LineCount(L"holds.log");
        folder_.Write(L"hold.flag", "");
        if (!folder_.AwaitLines(L"holds.log", holds + 1, kBoundMs)) return std::nullopt;
        // Only this one command waits: the input's own action must not.
        folder_.Remove(L"hold.flag");
        return folder_.LineCount(L"calls.log") - 1;
    }

    // Lets the held command go once the stream has sent during the hold (a
    // flood has its next read step waiting from its first byte on) and a
    // ping, if any, waits as well; true once the command has ended.
    bool Release(const StreamingClient& client, std::size_t sentWhenHeld, const WindowPinger* pinger)
    {
        const ULONGLONG deadline = GetTickCount64() + kBoundMs;
        while (GetParam().pauseMs > 0 && client.Sent() < sentWhenHeld + 2) {
            if (GetTickCount64() > deadline) return false;
            Sleep(kPollMs);
        }
        if (pinger && !pinger->AwaitWaitingPing(kBoundMs)) return false;
        folder_.Write(L"go.flag", "");
        while (std::filesystem::exists(folder_.Path() / L"go.flag")) {
            if (GetTickCount64() > deadline) return false;
            Sleep(kPollMs);
        }
        return true;
    }

    // The first line after the run of the held line. Runs are hang-up and
    // dial lines in pairs; `single` lines of buttons' actions came before.
    static std::size_t EndOfRun(std::size_t held, std::size_t single)
    {
        return (held - single) % 2 == 0 ? held + 2 : held + 1;
    }

    // Waits until the program has ended, or the stream has caused
    // kRunsTooLate runs after `line` without it; true when it ended.
    bool AwaitEnd(std::size_t line) const
    {
        const ULONGLONG deadline = GetTickCount64() + kBoundMs;
        while (WaitForSingleObject(program_->Process(), kPollMs) == WAIT_TIMEOUT) {
            if (folder_.LineCount(L"calls.log") >= line + 2 * kRunsTooLate || GetTickCount64() > deadline) {
                return false;
            }
        }
        return true;
    }

    WinsockSession winsock_{MAKEWORD(2, 2)};
    ProgramFolder folder_{L"dial-load-input", L"" DIAL_WIN_BINARY_DIR};
    std::optional<RunningProgram> program_;
};

TEST_P(InputDuringStream, IsHandledAsSoonAsTheRunItCameDuringHasEnded)
{
    const StreamCase& stream = GetParam();
    RunningProgram& program = *program_;
    const HWND window = program.Window();
    const POINT closeBox = CloseBoxOf(window);
    DWORD_PTR hit = 0;
    ASSERT_TRUE(
        SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(closeBox.x, closeBox.y), SMTO_NORMAL, kBoundMs, &hit));
    ASSERT_EQ(hit, static_cast<DWORD_PTR>(HTCLOSE)) << "the close box is not at " << closeBox.x << "," << closeBox.y;

    StreamingClient client(stream.pauseMs);
    ASSERT_TRUE(client.Connected());
    std::optional<WindowPinger> pinger;
    if (stream.pinged) pinger.emplace(window, kPingIntervalMs);
    const WindowPinger* const pinging = pinger ? &*pinger : nullptr;
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", 2 * kRunsFirst, kBoundMs));

    // Typing: a click into EntryName, End and a letter, whose character the
    // key's translation posts behind the waiting report. The next run names
    // the typed entry already.
    std::optional<std::size_t> held = HoldNextCommand();
    ASSERT_TRUE(held);
    std::size_t sent = client.Sent();
    ClickItem(program, FormItem::EntryName);
    PressKeys({VK_END});
    PressKeys({'Z'});
    ASSERT_TRUE(Release(client, sent, pinging));
    std::size_t next = EndOfRun(*held, 0);
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", next + 2, kBoundMs));
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls[next], std::string("Velstromz") + kHangUp) << "the typing waited behind the stream";

    // A click on DisconnectButton: its action runs right after the held run,
    // before the next one.
    held = HoldNextCommand();
    ASSERT_TRUE(held);
    sent = client.Sent();
    ClickItem(program, FormItem::DisconnectButton);
    ASSERT_TRUE(Release(client, sent, pinging));
    const std::size_t clicked = EndOfRun(*held, 0);
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", clicked + 3, kBoundMs));
    calls = Calls();
    EXPECT_TRUE(IsHangUp(calls[clicked]) && IsHangUp(calls[clicked + 1]) && !IsHangUp(calls[clicked + 2]))
        << "the click's action did not run between the held run and the next";

    // Closing: Esc or the close box; the program ends right after the held
    // run, with status 0.
    held = HoldNextCommand();
    ASSERT_TRUE(held);
    sent = client.Sent();
    if (stream.closeBy == CloseBy::EscapeKey) {
        PressKeys({VK_ESCAPE});
    } else {
        ClickAt(closeBox);
    }
    ASSERT_TRUE(Release(client, sent, pinging));
    const std::size_t last = EndOfRun(*held, 1);
    const bool ended = AwaitEnd(last);
    calls = Calls();
    client.Stop();
    if (pinger) pinger->Stop();

    EXPECT_TRUE(ended) << "the program did not end while the stream went on";
    EXPECT_EQ(calls.size(), last) << "runs after the one the close came during";
    DWORD status = 1;
    EXPECT_TRUE(ended && GetExitCodeProcess(program.Process(), &status) && status == 0) << "status " << status;
    if (pinger) {
        EXPECT_GT(pinger->Answered(), 0) << "the pinger never reached the window";
    }
    EXPECT_EQ(FirstDeviation(calls, next, clicked), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, InputDuringStream, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Typing ahead during a run: keys, characters that no key of the layout has
// (as an on-screen keyboard sends them, a pair of surrogates among them) and
// an input method's messages, all arriving while a client keeps sending.
using TypedAheadDuringStream = InputDuringStream;

// What the input method composes, and where the window's thread finds its
// messages: posted to the field while the run holds the thread, they come
// before the keys that wait there, as with any window (the window's own
// order), and before the next run, like everything the person did.
constexpr wchar_t kComposed[] = L"文";

TEST_P(TypedAheadDuringStream, ArrivesInTheFieldInOrderBeforeTheNextRun)
{
    const StreamCase& stream = GetParam();
    RunningProgram& program = *program_;
    StreamingClient client(stream.pauseMs);
    ASSERT_TRUE(client.Connected());
    std::optional<WindowPinger> pinger;
    if (stream.pinged) pinger.emplace(program.Window(), kPingIntervalMs);
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", 2 * kRunsFirst, kBoundMs));
    ClickItem(program, FormItem::EntryName);
    PressKeys({VK_END});
    ASSERT_TRUE(AwaitFocus(program, FormItem::EntryName, kBoundMs));

    const std::optional<std::size_t> held = HoldNextCommand();
    ASSERT_TRUE(held);
    const std::size_t sent = client.Sent();
    PressKeys({'A'});
    TypeCharacters(L"中\U0001F600");
    PressKeys({'B'});
    PostComposition(GetDlgItem(program.Window(), ControlIdOf(FormItem::EntryName)), kComposed[0]);
    PressKeys({'C'});
    TypeCharacters(L"连");
    PressKeys({'D'});
    ASSERT_TRUE(Release(client, sent, pinger ? &*pinger : nullptr));

    // The next run's hang-up already names the whole entry (its last key
    // among them): everything typed was in the field before it began.
    const std::size_t next = EndOfRun(*held, 0);
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", next + 1, kBoundMs));
    const std::string nextHangUp = Calls()[next];
    EXPECT_TRUE(nextHangUp.starts_with("Velstrom") && nextHangUp.ends_with(std::string("d") + kHangUp))
        << "the next run began before the typing was in the field: " << nextHangUp;
    const std::wstring typed = std::wstring(L"Velstrom") + kComposed + L"a中\U0001F600bc连d";
    EXPECT_EQ(program.Text(FormField::EntryName, kBoundMs), typed);
    client.Stop();
    if (pinger) pinger->Stop();
}

INSTANTIATE_TEST_SUITE_P(Streams, TypedAheadDuringStream, testing::Values(kStreams[1], kStreams[2]),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
