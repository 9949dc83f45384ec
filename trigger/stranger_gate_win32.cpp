// The trigger's gate thread: an accept loop that closes strangers where it
// takes them, so that however fast they come, an allowed controller never
// waits behind them in the listening socket's backlog.
#include "trigger/stranger_gate_win32.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Allowed connections that the window has not taken yet. A window busy for
// long leaves the rest in the backlog, where they would wait anyway.
constexpr std::size_t kMostQueued = 64;
// Between two looks at a full queue, or after the system ran short of
// sockets or buffers.
constexpr DWORD kPauseMs = 10;
// Between two reports that only tell the window of refusals.
constexpr std::uint64_t kTellRefusalsMs = 250;

}  // namespace

std::unique_ptr<StrangerGate> StrangerGate::Start(SOCKET listener, const TriggerGuard& guard, HWND reportWindow,
                                                  UINT message)
{
    std::unique_ptr<StrangerGate> gate(new StrangerGate(listener, guard, reportWindow, message));
    gate->stop_.Attach(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gate->waiting_.Attach(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!gate->stop_ || !gate->waiting_) return nullptr;
    // Also makes the listener non-blocking, so the loop ends where the
    // backlog does.
    if (WSAEventSelect(listener, gate->waiting_.Get(), FD_ACCEPT) != 0) return nullptr;
    try {
        gate->thread_ = std::thread([raw = gate.get()] { raw->Run(); });
    } catch (const std::system_error&) {
        WSAEventSelect(listener, nullptr, 0);
        return nullptr;
    }
    return gate;
}

StrangerGate::StrangerGate(SOCKET listener, const TriggerGuard& guard, HWND reportWindow, UINT message)
    : listener_(listener), guard_(guard), reportWindow_(reportWindow), message_(message)
{
}

StrangerGate::~StrangerGate()
{
    if (thread_.joinable()) {
        SetEvent(stop_.Get());
        thread_.join();
    }
    WSAEventSelect(listener_, nullptr, 0);
}

std::optional<SOCKET> StrangerGate::Take()
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (allowed_.empty()) return std::nullopt;
    const SOCKET taken = allowed_.front().Detach();
    allowed_.pop_front();
    return taken;
}

void StrangerGate::Run() noexcept
{
    const HANDLE events[] = {stop_.Get(), waiting_.Get()};
    DWORD timeout = INFINITE;
    std::uint64_t told = 0;
    std::uint64_t toldAtMs = 0;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
        if (woken == WAIT_OBJECT_0) return;
        const bool backlogEmpty = AcceptWaiting();
        timeout = backlogEmpty ? INFINITE : kPauseMs;
        // The window learns of refusals by a report that brings no
        // connection, after which its watchers read the count: at most one
        // such report per interval, and one after the last refusal.
        if (refused_ != told) {
            const std::uint64_t now = GetTickCount64();
            if (now >= toldAtMs + kTellRefusalsMs) {
                told = refused_;
                toldAtMs = now;
                PostMessageW(reportWindow_, message_, static_cast<WPARAM>(listener_), 0);
            } else {
                timeout = std::min<DWORD>(timeout, static_cast<DWORD>(toldAtMs + kTellRefusalsMs - now));
            }
        }
    }
}

bool StrangerGate::AcceptWaiting()
{
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (allowed_.size() >= kMostQueued) return false;
        }
        sockaddr_in peer{};
        int length = sizeof peer;
        UniqueSocket accepted(accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length));
        if (!accepted) {
            const int error = WSAGetLastError();
            // One client gone before its turn: the next one.
            if (error == WSAECONNRESET || error == WSAECONNABORTED) continue;
            if (error != WSAEWOULDBLOCK) {
                // Short of sockets or buffers: a look again in a moment.
                return false;
            }
            // The backlog is empty. A failed accept re-enables the report
            // on Windows; Wine keeps it off when a connection it reported
            // was taken by an earlier accept of the same loop, and would
            // never signal again. Asked for anew, the report comes on both,
            // at once for a connection that came meanwhile.
            WSAEventSelect(listener_, waiting_.Get(), FD_ACCEPT);
            return true;
        }
        // A stranger is closed here and now: nothing of it is kept or seen.
        if (peer.sin_family != AF_INET || !ClientAllowed(guard_, ntohl(peer.sin_addr.s_addr))) {
            ++refused_;
            continue;
        }
        // Every dial command starts its shell with handle inheritance on.
        SetHandleInformation(reinterpret_cast<HANDLE>(accepted.Get()), HANDLE_FLAG_INHERIT, 0);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            allowed_.push_back(std::move(accepted));
        }
        // The window takes one connection per message, as it would take
        // one per report of the listening socket.
        PostMessageW(reportWindow_, message_, static_cast<WPARAM>(listener_), 0);
    }
}
