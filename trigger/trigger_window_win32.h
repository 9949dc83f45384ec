// The listener as the main window carries it: the socket library, a hidden
// child window that receives the socket reports, and the TriggerServer.
#pragma once

#include "trigger/trigger_server.h"

#include <windows.h>

#include <memory>

class WinsockSession;

class TriggerServerWindow {
public:
    // Starts the socket library, creates the hidden child of parent and
    // starts listening; whether listening worked is nobody's concern. Null
    // only when the child window cannot be created.
    static std::unique_ptr<TriggerServerWindow> Create(HWND parent, TriggerServer::EventSink sink,
                                                       const ByteBuffer& settings = {});
    // Closes every connection and the listening socket, then stops the
    // socket library.
    ~TriggerServerWindow();
    TriggerServerWindow(const TriggerServerWindow&) = delete;
    TriggerServerWindow& operator=(const TriggerServerWindow&) = delete;

    TriggerServer& Server() { return *server_; }
    HWND Window() const { return window_; }

private:
    TriggerServerWindow() = default;

    std::unique_ptr<WinsockSession> library_;
    HWND window_ = nullptr;
    std::unique_ptr<SocketLayer> sockets_;
    std::unique_ptr<TriggerServer> server_;
};
