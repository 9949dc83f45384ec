// The status answer as the program serves it with --status: the window's
// thread publishes the snapshot at start, when a task starts and ends, after
// each listener report and when the entry or user field changes; the
// responder's thread answers from it.
#pragma once

#include "app/main_window_win32.h"
#include "dial/address_memory.h"
#include "ipv4/ipv4_text.h"
#include "status/status_board.h"
#include "status/status_keeper.h"
#include "status/status_responder_win32.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class StatusPublisher {
public:
    // listenAddress: the trigger's address as the answer names it.
    // linesLost: the task log's count of lines it could not write, if any;
    // read from the responder's thread for every answer.
    StatusPublisher(std::string listenAddress, std::function<std::uint64_t()> linesLost);
    // The responder stops before the board it reads goes.
    ~StatusPublisher() = default;
    StatusPublisher(const StatusPublisher&) = delete;
    StatusPublisher& operator=(const StatusPublisher&) = delete;

    // Adds the publisher to the watchers, after those already there.
    void Watch(FormWatchers& watchers);
    // Once the window is built: publishes, then starts the responder.
    void Start(HWND window, const Ipv4Endpoint& endpoint);
    // Keep-up's state as each publish takes it; none without --keep-up.
    void ShowKeepUp(std::function<KeepUpView()> keepUp) { keepUp_ = std::move(keepUp); }
    // The line's addresses of the last day as each publish takes them;
    // fromLog: they were to be read back from the task log at start;
    // notRead: why they could not be.
    void ShowAddresses(AddressMemory* addresses, bool fromLog, std::optional<std::string> notRead);
    // The pool's entry as each publish takes it; none without --redis.
    void ShowPool(std::function<PoolStatusView()> pool) { pool_ = std::move(pool); }
    // The proxy as each publish takes it, for /proxy; none without
    // --proxy-port.
    void ShowProxy(std::function<ProxyView()> proxy) { proxy_ = std::move(proxy); }
    // Publishes the snapshot now; also for changes the watchers do not see.
    void Publish();

private:
    std::string listenAddress_;
    std::function<KeepUpView()> keepUp_;
    std::function<PoolStatusView()> pool_;
    std::function<ProxyView()> proxy_;
    AddressMemory* addresses_ = nullptr;
    StatusKeeper keeper_;
    StatusBoard board_;
    HWND window_ = nullptr;
    std::unique_ptr<StatusResponder> responder_;
};
