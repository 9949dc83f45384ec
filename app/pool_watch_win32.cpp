// The pool's wiring to the window and the line.
#include "app/pool_watch_win32.h"

#include "app/form_layout.h"
#include "line/line_adapters_win32.h"
#include "text/text_conversions.h"

namespace {

// The computer's name, this server's field in the pool without
// --server-name.
std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return "dialserver";
    const std::u16string wide(name, name + length);
    return Utf16ToUtf8(wide);
}

std::optional<AddressV4> UpAt(const LineState& line)
{
    if (!line.up) return std::nullopt;
    return line.address;
}

}  // namespace

std::unique_ptr<PoolWatch> PoolWatch::Create(const StartOptions& options)
{
    if (!options.redis || !options.proxyPort) return nullptr;
    PoolEntry entry;
    entry.key = options.redisKey.value_or("adsl");
    entry.name = options.serverName ? *options.serverName : ComputerName();
    entry.proxyPort = *options.proxyPort;
    entry.proxyLogin = options.proxyLogin.value_or("");
    entry.fleetMemory = options.newAddressTries.has_value();
    return std::make_unique<PoolWatch>(*options.redis, std::move(entry), options.drainSeconds.value_or(0));
}

void PoolWatch::Watch(FormWatchers& watchers)
{
    watchers.beforeHangUp = [this](const std::function<bool(std::uint64_t)>& pause) {
        worker_.TakeOut([&pause](std::uint32_t milliseconds) { pause(milliseconds); });
        if (drainSeconds_ > 0) pause(std::uint64_t{drainSeconds_} * 1000);
    };
    watchers.finished = [this, before = std::move(watchers.finished)](const TaskRecord& record) {
        if (before) before(record);
        if (record.lineAfter) worker_.LineSeen(UpAt(*record.lineAfter));
    };
}

void PoolWatch::Start(HWND window)
{
    window_ = window;
    Look();
    looks_ = PoolLookWindow::Create([this] { Look(); });
}

void PoolWatch::Look()
{
    const DialFormWindow* shown = DialFormWindow::FromHandle(window_);
    if (!shown) return;
    worker_.LineSeen(UpAt(ReadLineState(shown->GetText(FormField::EntryName))));
}

void PoolWatch::End()
{
    looks_.reset();
    worker_.End();
}
