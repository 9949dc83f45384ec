// The line's state as the responder reads it when asked: one reading serves
// every request within a second, so that many clients at once make one
// look at the system's adapters, not one each.
#pragma once

#include "status/status_snapshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

inline constexpr std::uint64_t kLineReadingLifeMs = 1000;

class LineReading {
public:
    // Reads the line of the adapter named; done on the responder's thread.
    using Reader = std::function<LineState(const std::u16string& adapterName)>;

    explicit LineReading(Reader reader) : reader_(std::move(reader)) {}

    // The reading kept, unless it is older than kLineReadingLifeMs at
    // nowMs (a monotonic clock) or was of another adapter; then a new one.
    // A task's own look (seen, taken at seenAtMs) newer than the reading
    // kept takes its place, so that a reading made during a task is not
    // told after it.
    const LineState& Get(const std::u16string& adapterName, std::uint64_t nowMs,
                         const std::optional<LineState>& seen = std::nullopt, std::uint64_t seenAtMs = 0);
    // How many times the reader ran.
    std::uint64_t Reads() const { return reads_; }

private:
    Reader reader_;
    std::optional<std::uint64_t> readAtMs_;
    std::u16string adapterName_;
    LineState state_;
    std::uint64_t reads_ = 0;
};
