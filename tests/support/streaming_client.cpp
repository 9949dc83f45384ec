// A client that keeps sending: a trickle or a flood.
#include "tests/support/streaming_client.h"

#include "tests/support/program_under_test.h"

#include <algorithm>
#include <string>

namespace {

// The size of each Flood send.
constexpr std::size_t kBlockBytes = 64 * 1024;
// A send that cannot go on gives up now and then, so that Stop is seen.
constexpr DWORD kSendTimeoutMs = 200;

}  // namespace

StreamingClient::StreamingClient(DWORD pauseMs, std::size_t limit)
    : pauseMs_(pauseMs), limit_(limit), client_(ConnectToProgram()), connected_(static_cast<bool>(client_))
{
    // Without a connection no thread starts. Connected() stays false, and Stop only resets the
    // empty socket.
    if (!client_) return;
    DWORD timeout = kSendTimeoutMs;
    // A send that stays blocked fails with WSAETIMEDOUT after 200 ms, so the loops get back to
    // checking stop_.
    setsockopt(client_.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // pauseMs 0 chooses Flood; any other value chooses Trickle.
    thread_ = std::thread([this] { pauseMs_ > 0 ? Trickle() : Flood(); });
}

StreamingClient::~StreamingClient()
{
    Stop();
}

void StreamingClient::Stop()
{
    // The flag is set before the join so the loop ends, and the join comes before Reset so the
    // thread never sends on a closed socket.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    client_.Reset();
}

void StreamingClient::Trickle()
{
    while (!stop_ && sent_ < limit_) {
        if (send(client_.Get(), "x", 1, 0) == 1) {
            ++sent_;
        } else if (WSAGetLastError() != WSAETIMEDOUT) {
            return;
        }
        Sleep(pauseMs_);
    }
}

void StreamingClient::Flood()
{
    std::string block(kBlockBytes, '\0');
    // A fixed pattern: bytes 01, 08, 0f and so on, wrapping as char.
    for (std::size_t at = 0; at < block.size(); ++at) block[at] = static_cast<char>(at * 7 + 1);
    while (!stop_ && sent_ < limit_) {
        // The last send stays within limit: with limit 100000 and 65536 sent, it sends 34464.
        const int length = static_cast<int>(std::min(block.size(), limit_ - sent_));
        const int sent = send(client_.Get(), block.data(), length, 0);
        if (sent > 0) {
            sent_ += static_cast<std::size_t>(sent);
        } else if (WSAGetLastError() != WSAETIMEDOUT) {
            return;
        }
    }
}
