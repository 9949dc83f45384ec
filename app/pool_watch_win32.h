// The pool's thread wired to the window: the entry taken out before each
// hang-up (then the drain), and told the line after each task and at every
// look, every 5 s.
#pragma once

#include "app/main_window_win32.h"
#include "app/start_options.h"
#include "pool/pool_look_window_win32.h"
#include "pool/pool_worker_win32.h"
#include "status/status_snapshot.h"

#include <windows.h>

#include <memory>

class PoolWatch {
public:
    // None without --proxy-port; without --redis only the proxy is
    // checked, for /proxy.
    static std::unique_ptr<PoolWatch> Create(const StartOptions& options);

    // Before each hang-up, and each finished task's line, after what the
    // watchers already do.
    void Watch(FormWatchers& watchers);
    // Looks at the window's line now and every 5 s after; changed runs on
    // the window's thread after the pool's thread carried out a step.
    void Start(HWND window, std::function<void()> changed = {});
    // The program ends cleanly: the entry goes, within the bound.
    void End();
    PoolView View() const { return worker_.View(); }
    // The entry as /status shows it, without a secret.
    PoolStatusView StatusView() const;
    ProxyView ProxyStatus() const;

    PoolWatch(std::optional<RedisUrl> url, PoolEntry entry, std::uint32_t drainSeconds)
        : worker_(std::move(url), entry), entry_(std::move(entry)), drainSeconds_(drainSeconds)
    {
    }

private:
    void Look();

    PoolWorker worker_;
    // For the value as shown: the proxy login's password is hidden.
    const PoolEntry entry_;
    const std::uint32_t drainSeconds_;
    HWND window_ = nullptr;
    std::unique_ptr<PoolLookWindow> looks_;
};
