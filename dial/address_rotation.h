// The rotation's decisions: after each dial of a Reconnect with a new-address
// count, whether the line has a new address, whether to dial again, and how
// long to wait first.
#pragma once

#include "dial/address_memory.h"
#include "dial/task_record.h"
#include "line/line_lookup.h"

#include <cstdint>
#include <optional>

// What one dial of a rotation left: its exit status and the line just after.
struct TryResult {
    std::optional<std::uint32_t> dialStatus;
    std::optional<LineState> line;
};

struct TryVerdict {
    // The task's failure if it ended now (None: the line has a new address).
    TaskFailure failure = TaskFailure::None;
    // Whether to hang up, pause and dial again.
    bool again = false;
};

// Judges try number `tryNumber` (1 for the Reconnect's own dial) of a
// rotation that may dial `moreTries` times after the first. The address is
// new when it is not the one before the task and the line did not hold it in
// the day before `now` (asked before this try's address is noted). A dial
// the provider refused for the account is not tried again: each repeat would
// be one more failed logon toward a lock of the account. Nor is a dial that
// exited 0 after which no adapter of the entry's name is there.
TryVerdict JudgeTry(const TryResult& result, std::optional<AddressV4> before, const AddressMemory& memory,
                    const WallTime& now, std::uint32_t tryNumber, std::uint32_t moreTries);

// The pause before try `tryNumber` (2 and on): 2 s, doubled each time, at
// most 30 s. Providers refuse a dial right after a hang-up (619, 629).
std::uint64_t PauseBeforeTryMilliseconds(std::uint32_t tryNumber);

// How long a dial that exited 0 may take to show the line's address, and
// how often it is looked for meanwhile: the adapter may lack its address
// for a moment after the dialer has returned.
inline constexpr std::uint64_t kAddressSettleMilliseconds = 5000;
inline constexpr std::uint64_t kAddressSettleStepMilliseconds = 250;

// The dialer's exit statuses (rasdial's are the RAS error numbers) that say
// the account was refused, and that trying again unchanged cannot mend:
//   647  the account is disabled
//   648  the account's password has expired
//   649  the account has no permission to dial in
//   691  the user name or password is not valid on the domain
// Left out: 646 (not allowed at this time of day) passes by itself, and 718
// (no answer from the peer in time) is a timeout, though some providers
// send it on a wrong password. Keep-up stops on them, and a rotation does
// not dial again after one.
bool IsAccountRefusal(std::uint32_t status);
