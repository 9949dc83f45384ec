// The listener as the main window carries it: the socket library, a hidden
// child window that receives the socket reports, and the TriggerServer.
#pragma once

#include "trigger/trigger_server.h"

#include <windows.h>

#include <functional>
#include <memory>

class WinsockLayer;
class WinsockSession;

// What the listener's window takes besides its settings record; all optional.
struct ListenerOptions {
    // Called after each report has been handled, and after a listen that
    // was tried again has held, so that a watcher can take stock of the
    // listener (its clients, its counts, whether it listens).
    std::function<void()> afterReport;
    // Where it listens and whom it takes; everywhere and anyone without.
    TriggerGuard guard = {};
};

class TriggerServerWindow {
public:
    // Starts the socket library, creates the hidden child of parent and
    // starts listening; whether listening worked is nobody's concern. On a
    // listen address of its own, a listen that failed is tried again every
    // few seconds until it holds. Null only when the child window cannot be
    // created.
    static std::unique_ptr<TriggerServerWindow> Create(HWND parent, TriggerServer::EventSink sink,
                                                       const ByteBuffer& settings = {}, ListenerOptions options = {});
    // Closes every connection and the listening socket, then stops the
    // socket library.
    ~TriggerServerWindow();
    TriggerServerWindow(const TriggerServerWindow&) = delete;
    TriggerServerWindow& operator=(const TriggerServerWindow&) = delete;

    TriggerServer& Server() { return *server_; }
    HWND Window() const { return window_; }

private:
    TriggerServerWindow() = default;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void RetryListening();

    ListenerOptions options_;
    std::unique_ptr<WinsockSession> library_;
    HWND window_ = nullptr;
    std::unique_ptr<WinsockLayer> sockets_;
    std::unique_ptr<TriggerServer> server_;
};
