// The listener's hidden child window, which turns socket reports into the
// listener's steps on the UI thread.
#include "trigger/trigger_window_win32.h"

#include "owners/hidden_window_win32.h"
#include "owners/win32_owners.h"
#include "trigger/winsock_layer_win32.h"

#include <utility>

namespace {

constexpr wchar_t kWindowClass[] = L"DialServerTriggerServer";
constexpr WORD kWinsockVersion = MAKEWORD(1, 1);
// A listen address that is not on the machine yet (at boot, before the
// network is up) or a port that is taken is tried again this often. The
// system delivers a timer only when no input waits; a retry that comes
// before a report of the listener's leaves that report as it is.
constexpr UINT_PTR kListenRetryTimer = 1;
constexpr UINT kListenRetryMilliseconds = 3000;
// Bounds the removal of queued accept reports against a queue refilled as
// fast as it is read.
constexpr int kMostQueuedReportsTaken = 4096;

}  // namespace

// noexcept: nothing may unwind through the window system; running out of
// memory in a handler ends the process.
LRESULT CALLBACK TriggerServerWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* trigger = reinterpret_cast<TriggerServerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (trigger && message == WM_TIMER && wParam == kListenRetryTimer) {
        trigger->RetryListening();
        return 0;
    }
    if (!trigger || (message != kAcceptReportMessage && message != kConnectionReportMessage)) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    TriggerServer& server = *trigger->server_;
    if (message == kAcceptReportMessage) {
        // A step that drains the backlog leaves the reports queued behind
        // it with nothing to do, and each accept it makes may queue one
        // more: under a flood they would stand between the controller's
        // report and the window. Taken out before the step accepts, so that
        // a report posted while it accepts still brings the next step.
        // With the gate, each report stands for one allowed connection and
        // none may be lost.
        if (server.AcceptsInBulk() && !trigger->sockets_->Gated()) {
            MSG queued;
            for (int taken = 0; taken < kMostQueuedReportsTaken &&
                                PeekMessageW(&queued, window, kAcceptReportMessage, kAcceptReportMessage, PM_REMOVE);
                 ++taken) {
            }
        }
        server.AcceptStep();
    } else if (WSAGETSELECTEVENT(lParam) == FD_CLOSE) {
        server.CloseStep(wParam);
    } else {
        server.ReadStep(wParam);
    }
    if (trigger->options_.afterReport) trigger->options_.afterReport();
    return 0;
}

void TriggerServerWindow::RetryListening()
{
    server_->StartListening();
    if (server_->RetriesListening()) return;
    KillTimer(window_, kListenRetryTimer);
    if (options_.afterReport) options_.afterReport();
}

std::unique_ptr<TriggerServerWindow> TriggerServerWindow::Create(HWND parent, TriggerServer::EventSink sink,
                                                                 const ByteBuffer& settings, ListenerOptions options)
{
    std::unique_ptr<TriggerServerWindow> trigger(new TriggerServerWindow);
    trigger->options_ = std::move(options);
    trigger->library_ = std::make_unique<WinsockSession>(kWinsockVersion);

    // Never shown, and disabled as well, so that it can never take the focus.
    trigger->window_ = CreateHiddenWindow(kWindowClass, &WindowProc, parent);
    if (!trigger->window_) return nullptr;

    trigger->sockets_ = std::make_unique<WinsockLayer>(trigger->window_, trigger->options_.guard);
    trigger->server_ = std::make_unique<TriggerServer>(*trigger->sockets_, trigger->library_->Ready(), std::move(sink),
                                                       settings, trigger->options_.guard);
    SetWindowLongPtrW(trigger->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(trigger.get()));
    trigger->server_->StartListening();
    if (trigger->server_->RetriesListening())
        SetTimer(trigger->window_, kListenRetryTimer, kListenRetryMilliseconds, nullptr);
    return trigger;
}

TriggerServerWindow::~TriggerServerWindow()
{
    // Sockets first, while their report window still exists; the library
    // last, once nothing is left open.
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    server_.reset();
    sockets_.reset();
    if (window_) DestroyWindow(window_);
    library_.reset();
}
