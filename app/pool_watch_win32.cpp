// The pool's wiring to the window and the line.
#include "app/pool_watch_win32.h"

#include "app/form_layout.h"
#include "clock/wall_time.h"
#include "line/line_adapters_win32.h"
#include "text/text_conversions.h"

#include <algorithm>

namespace {

// The computer's name, this server's field in the pool without
// --server-name.
std::string ComputerName()
{
    // The buffer holds the longest name plus its terminator; on success the call sets length to
    // the characters copied, without the terminator, so the name is taken exactly. When the call
    // fails, the fixed name "dialserver" stands in its place.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return "dialserver";
    const std::u16string wide(name, name + length);
    return Utf16ToUtf8(wide);
}

// A line that is down gives no address at all, so the worker hears "no address" rather than a
// stale one.
std::optional<AddressV4> UpAt(const LineState& line)
{
    if (!line.up) return std::nullopt;
    return line.address;
}

}  // namespace

// Without a proxy port there is no watch. The defaults are the key "adsl", the computer's name and
// an empty login; a given --new-address turns fleetMemory on.
std::unique_ptr<PoolWatch> PoolWatch::Create(const StartOptions& options)
{
    if (!options.proxyPort) return nullptr;
    PoolEntry entry;
    entry.key = options.redisKey.value_or("adsl");
    entry.name = options.serverName ? *options.serverName : ComputerName();
    entry.proxyPort = *options.proxyPort;
    entry.proxyLogin = options.proxyLogin.value_or("");
    entry.fleetMemory = options.newAddressTries.has_value();
    return std::make_unique<PoolWatch>(options.redis, std::move(entry), options.drainSeconds.value_or(0));
}

void PoolWatch::Watch(FormWatchers& watchers)
{
    // The worker takes the entry out using the window's own pause for its waits, so the window
    // keeps handling messages meanwhile. The drain follows: --drain 5 pauses 5000 ms. The pause's
    // result is not looked at.
    watchers.beforeHangUp = [this](const std::function<bool(std::uint64_t)>& pause) {
        worker_.TakeOut([&pause](std::uint32_t milliseconds) { pause(milliseconds); });
        if (drainSeconds_ > 0) pause(std::uint64_t{drainSeconds_} * 1000);
    };
    // Chains after any recorder already set, which runs first. The line after the task is there
    // only when the task looked at it.
    watchers.finished = [this, before = std::move(watchers.finished)](const TaskRecord& record) {
        if (before) before(record);
        if (record.lineAfter) worker_.LineSeen(UpAt(*record.lineAfter));
    };
}

void PoolWatch::Start(HWND window, std::function<void()> changed)
{
    window_ = window;
    // The worker nudges the look window only when that window was built. One look is taken at
    // once, without waiting for the first tick.
    looks_ = PoolLookWindow::Create([this] { Look(); }, std::move(changed));
    if (looks_) worker_.OnChange([looks = looks_.get()] { looks->Nudge(); });
    Look();
}

PoolStatusView PoolWatch::StatusView() const
{
    const PoolView view = worker_.View();
    // The state's change in wall time: how long ago it was on the clock that
    // only goes forward.
    const WallTime now = CurrentWallTime();
    // min keeps an unsigned wrap away when stateSince is later than the clock's reading. For
    // example, a clock of 10000 and stateSince 4000 give ago 6000, so the change is dated 6 s
    // before the wall time now.
    const std::uint64_t ago = MonotonicMilliseconds() - std::min(view.stateSince, MonotonicMilliseconds());
    const WallTime changed{now.unixMilliseconds - static_cast<std::int64_t>(ago), now.offsetMinutes};
    return {view.redis,
            view.key,
            view.name,
            ShownEntryValue(entry_, view.value),
            std::string(PoolStateName(view.state)),
            view.lastError,
            changed,
            view.errors,
            view.adds,
            view.removes};
}

void PoolWatch::Look()
{
    const DialFormWindow* shown = DialFormWindow::FromHandle(window_);
    // The window may already be gone; then there is nothing to look at.
    if (!shown) return;
    worker_.LineSeen(UpAt(ReadLineState(shown->GetText(FormField::EntryName))));
}

ProxyView PoolWatch::ProxyStatus() const
{
    const PoolView view = worker_.View();
    return {view.proxyPort, view.proxyAnsweredAt};
}

void PoolWatch::End()
{
    // The change callback is dropped first, so the worker cannot nudge the look window while it is
    // destroyed. Dropping the look window stops further looks, and only then does the worker end.
    worker_.OnChange({});
    looks_.reset();
    worker_.End();
}
