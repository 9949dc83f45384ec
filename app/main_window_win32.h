// The program's one window: DialForm built from the layout table.
#pragma once

#include "app/form_layout.h"
#include "dial/address_memory.h"
#include "dial/task_record.h"
#include "form/dial_form.h"
#include "trigger/trigger_window_win32.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TriggerServer;

// Who watches the window besides the person at it; nobody unless given.
struct FormWatchers {
    // Each task's record once StartTime is written, and once FinishTime is.
    TaskRecorder started;
    TaskRecorder finished;
    // Each task looks at the line just before its first command and just
    // after its last, for its record.
    bool lookAtLine = false;
    // Called after each report of the listener has been handled.
    std::function<void()> listenerChanged;
    // Called when the text of the entry or user field has changed, typed
    // or set.
    std::function<void()> formEdited;
    // Called when the text of the entry, user or password field has changed,
    // typed or set.
    std::function<void()> fieldEdited;
    // Called when a button is clicked, before its task runs.
    std::function<void()> buttonClicked;
    // Called when the session ends (shutdown, logoff): the process may be
    // ended as soon as it returns, so it waits for what must be written.
    std::function<void()> sessionEnding;
    // Keeps the addresses the line is seen with; none: not kept.
    AddressMemory* addresses = nullptr;
    // How many more times a Reconnect may dial for a new address (0: once,
    // as always).
    std::uint32_t newAddressTries = 0;
    // Called just before each hang-up command, with a wait that serves the
    // window as a rotation's pause does (false once it is being closed).
    std::function<void(const std::function<bool(std::uint64_t milliseconds)>& pause)> beforeHangUp;
};

// The main window and its elements. The window owns this object: it is
// deleted when the window is destroyed, so the pointer is valid while the
// window exists.
class DialFormWindow final : public DialForm {
public:
    // Builds and shows the window; null when any step of the build failed.
    // The guard says where the listener listens and whom it takes.
    static DialFormWindow* Create(HINSTANCE instance, FormWatchers watchers = {}, TriggerGuard guard = {});
    // The object behind one of our main windows, or null.
    static DialFormWindow* FromHandle(HWND window);

    DialFormWindow(const DialFormWindow&) = delete;
    DialFormWindow& operator=(const DialFormWindow&) = delete;

    HWND Handle() const { return window_; }
    // The listener, while the window exists.
    const TriggerServer& Listener() const { return *trigger_; }
    // Null for TriggerServer, which has no window.
    HWND ElementHandle(FormItem item) const { return elements_[static_cast<std::size_t>(item)]; }

    // Sees a queued message before the element it is for; true when consumed.
    bool PreTranslate(const MSG& message);
    // Paints the window now and queues a click of the button behind
    // everything already queued, for the message loop to handle as a click.
    void PostClick(FormItem button);

    AnsiText GetText(FormField field) const override;
    void SetText(FormField field, const AnsiText& text) override;
    void AppendText(FormField field, const AnsiText& text) override;

private:
    DialFormWindow() = default;
    ~DialFormWindow() override = default;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool Build(HINSTANCE instance);
    bool CreateElement(const LayoutRow& row, HINSTANCE instance, HFONT font, int lineHeight);
    bool CreateTriggerServer(const LayoutRow& row);
    void RaiseEvent(FormElement element, int eventIndex);
    bool PauseTask(std::uint64_t milliseconds);
    bool TakeCloseRequest();
    bool ClosesWindow(const MSG& input) const;
    void ReplayHeldInput();
    std::optional<FormItem> FocusedItem() const;
    void MoveFocus(FormItem item);
    HWND FocusOnActivation() const;

    HWND window_ = nullptr;
    FormWatchers watchers_;
    TriggerGuard guard_;
    std::array<HWND, kFormItemCount> elements_{};
    // The element that had the focus when the window was last deactivated.
    HWND lastFocus_ = nullptr;
    // Set once the build has finished; a window torn down half-built does
    // not end the message loop, so the fatal message can still be shown.
    bool built_ = false;
    TriggerServer* trigger_ = nullptr;
    std::unique_ptr<TriggerServerWindow> listener_;
    // Tasks started since the window was built: the last task's number.
    std::uint64_t tasksStarted_ = 0;
    // Whether a handler runs now; a rotation's pauses handle messages while
    // it does, and what would start a task then is put off until it ends.
    bool handlerRunning_ = false;
    // The window was asked to close while a handler ran: it closes once the
    // handler has ended, and starts no task meanwhile.
    bool closeAsked_ = false;
    // A shutdown is held, with a reason, until the running task's record
    // has been handed to the log.
    bool shutdownHeld_ = false;
    // A key or click taken from the queue during a pause, while looking for
    // a close behind it, with the keyboard's state as taking it left it.
    struct HeldInput {
        MSG message;
        std::array<BYTE, 256> keys;
    };
    // What a pause took and could not close the window: handled once the
    // task has ended, in its order, as if it had waited in the queue.
    std::vector<HeldInput> heldInput_;
    // The keyboard's state after the last key or click a pause took.
    std::array<BYTE, 256> keysTaken_{};
};

// Lets the window look at a key before the focused element does; true when
// the message was consumed.
bool PreTranslateMainWindowMessage(MSG& message);
