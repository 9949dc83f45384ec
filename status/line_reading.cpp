// The kept reading of the line and when it is taken anew.
#include "status/line_reading.h"

const LineState& LineReading::Get(const std::u16string& adapterName, std::uint64_t nowMs,
                                  const std::optional<LineState>& seen, std::uint64_t seenAtMs)
{
    // A task's reading is taken only if it is not later than nowMs, and only if it is newer or of
    // another adapter. Its seenAtMs then dates the kept reading.
    if (seen && seenAtMs <= nowMs && (!readAtMs_ || seenAtMs > *readAtMs_ || adapterName != adapterName_)) {
        state_ = *seen;
        adapterName_ = adapterName;
        readAtMs_ = seenAtMs;
    }
    // Testing nowMs first keeps the unsigned subtraction from wrapping.
    const bool fresh = readAtMs_ && nowMs >= *readAtMs_ && nowMs - *readAtMs_ < kLineReadingLifeMs;
    if (!fresh || adapterName != adapterName_) {
        state_ = reader_(adapterName);
        adapterName_ = adapterName;
        readAtMs_ = nowMs;
        ++reads_;
    }
    return state_;
}
