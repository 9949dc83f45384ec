// The main window: built from the layout table, its field operations, its
// keys and focus, and the dispatch of button clicks to the event table.
#include "app/main_window_win32.h"

#include "app/event_table.h"
#include "app/focus_order.h"
#include "app/form_keys.h"
#include "app/form_text_win32.h"
#include "app/resource_ids.h"
#include "clock/timestamp.h"
#include "clock/wall_time.h"
#include "line/line_adapters_win32.h"
#include "runner/command_runner.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr wchar_t kWindowClass[] = L"DialServerMainWindow";
// What the system shows beside the program while it holds a shutdown.
constexpr wchar_t kShutdownReason[] = L"正在结束拨号任务并写入日志";
// The most keys and clicks a task's pauses take from the queue while
// looking for a close; more stay in the queue, after those.
constexpr std::size_t kMostHeldInput = 4096;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

struct ElementClass {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};

// Elements start hidden and are shown together once all of them exist.
ElementClass ClassOf(ElementKind kind)
{
    switch (kind) {
    case ElementKind::Caption: return {L"STATIC", WS_CHILD | SS_LEFT, 0};
    case ElementKind::TextField: return {L"EDIT", WS_CHILD | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ElementKind::PushButton:
        return {L"BUTTON", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE, 0};
    case ElementKind::Listener: break;
    }
    return {nullptr, 0, 0};
}

// What the window's handlers run commands and stamp times with: the real
// shell and the local clock; and for whoever watches the tasks, the line, the
// wall clock and the monotonic one; tasksStarted numbers the tasks.
DialServices SystemDialServices(const FormWatchers& watchers, std::uint64_t& tasksStarted)
{
    DialServices services{&RunCommandWithStatus, &CurrentDateTime, watchers.finished, watchers.started};
    services.nextSeq = [&tasksStarted] { return ++tasksStarted; };
    if (watchers.lookAtLine) services.readLine = &ReadLineState;
    services.addresses = watchers.addresses;
    services.newAddressTries = watchers.newAddressTries;
    if (watchers.started || watchers.finished || watchers.addresses) {
        services.wallNow = &CurrentWallTime;
        services.tickNow = &MonotonicMilliseconds;
    }
    return services;
}

// Height of one line of text in the font, as the fields' minimum needs it.
int LineHeightOf(HFONT font)
{
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return measured ? metrics.tmHeight : 0;
}

KeyModifiers CurrentModifiers()
{
    const auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    return {held(VK_SHIFT), held(VK_CONTROL), held(VK_MENU)};
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC windowProc, HICON largeIcon, HICON smallIcon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = largeIcon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HICON LoadAppIcon(HINSTANCE instance, int size)
{
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(DIAL_APP_ICON), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace

DialFormWindow* DialFormWindow::Create(HINSTANCE instance, FormWatchers watchers, TriggerGuard guard)
{
    auto* form = new DialFormWindow;
    form->watchers_ = std::move(watchers);
    form->guard_ = std::move(guard);
    if (form->Build(instance)) return form;
    // From the moment the window exists it owns the object.
    if (form->window_) {
        DestroyWindow(form->window_);
    } else {
        delete form;
    }
    return nullptr;
}

DialFormWindow* DialFormWindow::FromHandle(HWND window)
{
    wchar_t className[std::size(kWindowClass) + 1] = {};
    if (!window || !GetClassNameW(window, className, static_cast<int>(std::size(className)))) return nullptr;
    if (std::wstring_view(className) != kWindowClass) return nullptr;
    return reinterpret_cast<DialFormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool DialFormWindow::Build(HINSTANCE instance)
{
    HICON largeIcon = LoadAppIcon(instance, 32);
    HICON smallIcon = LoadAppIcon(instance, 16);
    if (!largeIcon || !smallIcon || !RegisterWindowClass(instance, &WindowProc, largeIcon, smallIcon)) return false;

    const WindowOrigin origin = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const std::wstring caption = WindowTextOf(kWindowCaption);
    window_ = CreateWindowExW(0, kWindowClass, caption.c_str(), kWindowStyle, origin.left, origin.top, kWindowWidth,
                              kWindowHeight, nullptr, nullptr, instance, nullptr);
    if (!window_) return false;
    // Messages of the creation itself need nothing of ours; from here on the
    // window owns this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));

    const auto font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const int lineHeight = LineHeightOf(font);
    for (const LayoutRow& row : FormLayout()) {
        if (!CreateElement(row, instance, font, lineHeight)) return false;
    }
    for (HWND element : elements_) {
        if (element) ShowWindow(element, SW_SHOW);
    }
    RaiseEvent(FormElement::Window, 0);

    built_ = true;
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    MoveFocus(FocusOrder().front());
    return true;
}

bool DialFormWindow::CreateElement(const LayoutRow& row, HINSTANCE instance, HFONT font, int lineHeight)
{
    if (row.kind == ElementKind::Listener) return CreateTriggerServer(row);

    const ElementClass elementClass = ClassOf(row.kind);
    const int height = row.kind == ElementKind::TextField
                           ? FieldHeight(row.height, lineHeight, GetSystemMetrics(SM_CYEDGE))
                           : row.height;
    const std::wstring text = WindowTextOf(row.startText);
    HWND element = CreateWindowExW(
        elementClass.exStyle, elementClass.className, text.c_str(), elementClass.style, row.left, row.top, row.width,
        height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlIdOf(row.item))), instance, nullptr);
    if (!element) return false;
    elements_[static_cast<std::size_t>(row.item)] = element;
    SendMessageW(element, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (row.kind == ElementKind::TextField) {
        // The default limit (about 30 000 characters) would cut typing and
        // appended dialer output; 0 lifts it to the largest length.
        SendMessageW(element, EM_SETLIMITTEXT, 0, 0);
        SendMessageW(element, EM_SETSEL, 0, 0);
    }
    return true;
}

bool DialFormWindow::CreateTriggerServer(const LayoutRow&)
{
    // Listens at once; its reports wait until the message loop runs.
    listener_ = TriggerServerWindow::Create(
        window_, [this](TriggerServer&, int eventIndex) { RaiseEvent(FormElement::TriggerServer, eventIndex); }, {},
        {watchers_.listenerChanged, guard_});
    if (!listener_) return false;
    trigger_ = &listener_->Server();
    return true;
}

void DialFormWindow::RaiseEvent(FormElement element, int eventIndex)
{
    // A window that is being closed starts nothing more.
    if (closeAsked_) return;
    if (EventHandler handler = FindEventHandler(element, eventIndex)) {
        FormContext context{*this, trigger_};
        DialServices services = SystemDialServices(watchers_, tasksStarted_);
        services.pause = [this](std::uint64_t milliseconds) { return PauseTask(milliseconds); };
        if (watchers_.beforeHangUp) {
            services.beforeHangUp = [this, pause = services.pause] { watchers_.beforeHangUp(pause); };
        }
        handlerRunning_ = true;
        handler(context, services);
        handlerRunning_ = false;
        // The task's record has been handed over: a shutdown may go on.
        if (std::exchange(shutdownHeld_, false)) ShutdownBlockReasonDestroy(window_);
        // Closed from here, not from within the handler: the listener whose
        // report may have called it goes with the window.
        if (closeAsked_) PostMessageW(window_, WM_CLOSE, 0, 0);
        ReplayHeldInput();
    }
}

bool DialFormWindow::TakeCloseRequest()
{
    MSG message;
    // Delivers what other threads and programs sent meanwhile (a WM_CLOSE
    // or a shutdown's query among them comes to HandleMessage).
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (PeekMessageW(&message, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE)) closeAsked_ = true;
    // A person's Esc, Alt+F4 or click on the close box, wherever it stands
    // among the keys and clicks: Alt goes down before F4, and a click on the
    // caption may come before the one on the close box. Only one message
    // can be seen at a time, so each one before the close is taken out and
    // held for after the task, with the keyboard's state that its taking
    // left (which Esc's modifiers are read from).
    while (!closeAsked_ && heldInput_.size() < kMostHeldInput &&
           PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) {
        if (ClosesWindow(message)) {
            closeAsked_ = true;
            break;
        }
        GetKeyboardState(keysTaken_.data());
        // A press on the frame (the caption, a border) is dropped: handled
        // after the task, it would start moving the window and wait for a
        // release that has long been taken.
        if (message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCXBUTTONDBLCLK) continue;
        heldInput_.push_back({message, keysTaken_});
    }
    return closeAsked_;
}

bool DialFormWindow::ClosesWindow(const MSG& input) const
{
    if (input.hwnd != window_ && !IsChild(window_, input.hwnd)) return false;
    const auto key = static_cast<std::uint32_t>(input.wParam);
    switch (input.message) {
    case WM_KEYDOWN: return ClassifyKeyDown(key, CurrentModifiers()) == KeyAction::CloseWindow;
    case WM_SYSKEYDOWN: return key == VK_F4;
    case WM_NCLBUTTONDOWN: return input.hwnd == window_ && input.wParam == HTCLOSE;
    default: return false;
    }
}

void DialFormWindow::ReplayHeldInput()
{
    std::vector<HeldInput> held = std::exchange(heldInput_, {});
    // As the message loop would have handled them; a click among them may
    // run its task from here, whose pauses hold input of their own.
    for (HeldInput& input : held) {
        // A window that closes needs none of the rest.
        if (closeAsked_) break;
        SetKeyboardState(input.keys.data());
        if (PreTranslate(input.message)) continue;
        TranslateMessage(&input.message);
        DispatchMessageW(&input.message);
    }
    // The state the last key taken from the queue left, as before.
    if (!held.empty()) SetKeyboardState(keysTaken_.data());
}

bool DialFormWindow::PauseTask(std::uint64_t milliseconds)
{
    // Repaints and takes a close request; clicks and keys are held, and the
    // listener's reports and timers stay queued, for after the task, as
    // during any task.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        if (TakeCloseRequest()) return false;
        RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return true;
        constexpr ULONGLONG kLookMs = 50;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min(end - now, kLookMs)),
                                    QS_SENDMESSAGE | QS_PAINT | QS_POSTMESSAGE | QS_KEY | QS_MOUSEBUTTON, 0);
    }
}

AnsiText DialFormWindow::GetText(FormField field) const
{
    HWND element = ElementHandle(FieldItem(field));
    const int length = GetWindowTextLengthW(element);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(element, text.data(), length + 1)));
    return AnsiTextOf(text);
}

void DialFormWindow::SetText(FormField field, const AnsiText& text)
{
    HWND element = ElementHandle(FieldItem(field));
    SetWindowTextW(element, WindowTextOf(text).c_str());
    SendMessageW(element, EM_SETSEL, 0, 0);
    SendMessageW(element, EM_SCROLLCARET, 0, 0);
}

void DialFormWindow::AppendText(FormField field, const AnsiText& text)
{
    HWND element = ElementHandle(FieldItem(field));
    const int end = GetWindowTextLengthW(element);
    SendMessageW(element, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(element, EM_SCROLLCARET, 0, 0);
    SendMessageW(element, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(WindowTextOf(text).c_str()));
}

std::optional<FormItem> DialFormWindow::FocusedItem() const
{
    HWND focus = GetFocus();
    if (!focus) return std::nullopt;
    for (std::size_t index = 0; index < elements_.size(); ++index) {
        if (elements_[index] == focus) return static_cast<FormItem>(index);
    }
    return std::nullopt;
}

void DialFormWindow::MoveFocus(FormItem item)
{
    SetFocus(ElementHandle(item));
}

HWND DialFormWindow::FocusOnActivation() const
{
    if (lastFocus_ && IsWindow(lastFocus_)) return lastFocus_;
    return ElementHandle(FocusOrder().front());
}

bool DialFormWindow::PreTranslate(const MSG& message)
{
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;

    switch (ClassifyKeyDown(static_cast<std::uint32_t>(message.wParam), CurrentModifiers())) {
    case KeyAction::PassOn: return false;
    case KeyAction::FocusNext: MoveFocus(NextFocus(FocusedItem(), FocusDirection::Next)); return true;
    case KeyAction::FocusPrevious: MoveFocus(NextFocus(FocusedItem(), FocusDirection::Previous)); return true;
    case KeyAction::CloseWindow: SendMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0); return true;
    case KeyAction::Swallow: return true;
    }
    return false;
}

void DialFormWindow::PostClick(FormItem button)
{
    // Posted messages come before paint messages: without painting first,
    // the window would stay blank while the click's task runs.
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    HWND element = ElementHandle(button);
    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(ControlIdOf(button), BN_CLICKED), reinterpret_cast<LPARAM>(element));
}

LRESULT CALLBACK DialFormWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* form = reinterpret_cast<DialFormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete form;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT DialFormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Asked during a rotation's pause: ends the task at its next step,
        // and the window after it.
        if (handlerRunning_) {
            closeAsked_ = true;
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        // A shutdown or logoff during a rotation's pause: the task ends at
        // its next step, as on a close request, and the shutdown is held,
        // with a reason the system shows, until the task's record (its log
        // line, the addresses the next start reads back) has been handed to
        // the log. The window then closes, which lets the shutdown go on.
        if (handlerRunning_) {
            closeAsked_ = true;
            if (!shutdownHeld_) shutdownHeld_ = ShutdownBlockReasonCreate(window_, kShutdownReason);
            return FALSE;
        }
        break;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns.
        if (wParam && watchers_.sessionEnding) watchers_.sessionEnding();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && handlerRunning_) {
            // A click sent during a pause runs after the task, as any other.
            PostMessageW(window_, message, wParam, lParam);
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            const std::optional<FormItem> item = ItemOfControlId(LOWORD(wParam));
            const std::optional<FormElement> element = item ? ClickEventElement(*item) : std::nullopt;
            if (element && watchers_.buttonClicked) watchers_.buttonClicked();
            if (element) RaiseEvent(*element, 0);
            return 0;
        }
        if (HIWORD(wParam) == EN_CHANGE) {
            const std::optional<FormItem> item = ItemOfControlId(LOWORD(wParam));
            const bool shown = item == FieldItem(FormField::EntryName) || item == FieldItem(FormField::UserName);
            if (shown && watchers_.formEdited) watchers_.formEdited();
            if ((shown || item == FieldItem(FormField::Password)) && watchers_.fieldEdited) watchers_.fieldEdited();
            return 0;
        }
        break;
    case WM_CTLCOLOREDIT: {
        auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORSTATIC: {
        auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus)) lastFocus_ = focus;
        }
        break;
    case WM_SETFOCUS:
        // Activation hands the focus to the window itself; pass it on.
        if (HWND target = FocusOnActivation()) SetFocus(target);
        return 0;
    case WM_DESTROY:
        // Connections and the listening socket close with the window.
        trigger_ = nullptr;
        listener_.reset();
        if (built_) PostQuitMessage(0);
        return 0;
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

bool PreTranslateMainWindowMessage(MSG& message)
{
    DialFormWindow* form = DialFormWindow::FromHandle(GetAncestor(message.hwnd, GA_ROOT));
    return form && form->PreTranslate(message);
}
