// Whether a rotation dials again, and its pauses.
#include "dial/address_rotation.h"

#include <algorithm>

bool IsAccountRefusal(std::uint32_t status)
{
    return status == 691 || status == 647 || status == 648 || status == 649;
}

TryVerdict JudgeTry(const TryResult& result, std::optional<AddressV4> before, const AddressMemory& memory,
                    const WallTime& now, std::uint32_t tryNumber, std::uint32_t moreTries)
{
    TryVerdict verdict;
    // A missing status also differs from 0 and counts as a failed dial; only after a 0 exit is the
    // line looked at.
    if (result.dialStatus != 0u) {
        verdict.failure = TaskFailure::DialFailed;
    } else if (result.line && !result.line->found) {
        verdict.failure = TaskFailure::AdapterNotFound;
    } else if (result.line && !result.line->up) {
        verdict.failure = TaskFailure::LineDown;
    } else if (result.line) {
        const AddressV4 address = result.line->address;
        // With no address before the task, the optional holds nothing and only the memory decides.
        if (address == before || memory.HeldWithinDay(address, now)) verdict.failure = TaskFailure::SameAddress;
    }
    const bool refused = result.dialStatus && IsAccountRefusal(*result.dialStatus);
    // Neither is an adapter of another name: the next dial would find it
    // missing again.
    const bool hopeless = refused || verdict.failure == TaskFailure::AdapterNotFound;
    // With moreTries 2, tries 1 and 2 may dial again and try 3 ends the rotation: three dials at
    // most.
    verdict.again = verdict.failure != TaskFailure::None && !hopeless && tryNumber <= moreTries;
    return verdict;
}

std::uint64_t PauseBeforeTryMilliseconds(std::uint32_t tryNumber)
{
    constexpr std::uint64_t kFirstMs = 2000;
    constexpr std::uint64_t kLongestMs = 30000;
    // The guard keeps the unsigned subtraction from wrapping: try 2 waits 2000, try 5 16000, and
    // try 6 would reach 32000 and is held to 30000.
    const std::uint32_t doublings = std::min<std::uint32_t>(tryNumber < 2 ? 0 : tryNumber - 2, 5);
    return std::min(kFirstMs << doublings, kLongestMs);
}
