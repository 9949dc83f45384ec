// A thousand connections opened and closed in random order, some of them
// sending random bytes: the program survives, every sender is accounted for
// by at most one Reconnect run, and it still answers and closes normally.
#include "tests/load/fast_dialer_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kConnections = 1000;
// About one in thirty sends: each sender's bytes cost a whole Reconnect.
constexpr int kSenderOneIn = 30;
constexpr std::size_t kLargestSend = 512;
constexpr DWORD kBoundMs = 60000;

TEST(Connections, AThousandOpenedAndClosedInRandomOrderAreAllAccountedFor)
{
    FastDialerProgram started(L"dial-load-connections");
    const ProgramFolder& folder = started.folder;
    RunningProgram& program = *started.program;
    ASSERT_TRUE(program.Shown());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto chance = [&random](int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random) == 1; };

    // At every step either the next connection opens or a random open one
    // closes, a sender sending its bytes just before it closes.
    struct Open {
        UniqueSocket socket;
        bool sender;
    };
    std::vector<Open> open;
    int opened = 0, senders = 0, failedConnects = 0, failedSends = 0;
    while (opened < kConnections || !open.empty()) {
        if (opened < kConnections && (open.empty() || chance(2))) {
            UniqueSocket socket = ConnectToProgram();
            ++opened;
            if (!socket) {
                ++failedConnects;
                continue;
            }
            open.push_back({std::move(socket), chance(kSenderOneIn)});
            continue;
        }
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(random);
        if (open[at].sender) {
            std::string bytes(std::uniform_int_distribution<std::size_t>(1, kLargestSend)(random), '\0');
            for (char& byte : bytes) byte = static_cast<char>(random());
            if (SendAll(open[at].socket.Get(), bytes)) {
                ++senders;
            } else {
                ++failedSends;
            }
        }
        std::swap(open[at], open.back());
        open.pop_back();
    }

    ASSERT_TRUE(AwaitEarlierReports(program, kBoundMs)) << "the program does not show a new client";
    const std::size_t lines = folder.LineCount(L"calls.log");
    const std::size_t runs = lines / 2;
    std::printf("%d connections, %d senders, %zu Reconnect runs (seed %u)\n", opened, senders, runs, seed);
    EXPECT_EQ(failedConnects, 0);
    EXPECT_EQ(failedSends, 0);
    // Which command is missing, and what the shell said last, tell a run of
    // ours cut short from a command that Wine could not start.
    EXPECT_EQ(lines % 2, 0u) << "a Reconnect run stopped half-way; calls.log:\n"
                             << folder.Read(L"calls.log") << "last result: "
                             << program.TextInOneMessage(FormField::ResultText, kBoundMs).value_or(L"(no answer)");
    // A sender's bytes may be dropped with its connection when the close is
    // handled before they are read; they never cause more than one run.
    EXPECT_GE(runs, 1u);
    EXPECT_LE(runs, static_cast<std::size_t>(senders));
    EXPECT_TRUE(program.Answers(kBoundMs));
    EXPECT_TRUE(program.Close(kBoundMs));
}

}  // namespace
