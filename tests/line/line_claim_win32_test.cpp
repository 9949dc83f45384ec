// The line's claim as the system holds it: taken once, found by every later
// copy with the holder's process id, and free again once let go.
#include "line/line_claim_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(LineClaimWin32, TheFirstTakesItAndLaterOnesFindTheHolder)
{
    std::optional<LineClaim> first = LineClaim::Take(u"claim test line");
    ASSERT_TRUE(first->Held());
    EXPECT_EQ(first->HeldBy(), std::nullopt);

    // The same line named in other letter cases, as the lookup compares.
    const LineClaim second = LineClaim::Take(u"CLAIM test LINE");
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.HeldBy(), GetCurrentProcessId());

    const LineClaim other = LineClaim::Take(u"claim test line 2");
    EXPECT_TRUE(other.Held());

    first.reset();
    const LineClaim after = LineClaim::Take(u"claim test line");
    EXPECT_TRUE(after.Held());
    EXPECT_EQ(after.HeldBy(), std::nullopt);
}

TEST(LineClaimWin32, NoNameNoClaim)
{
    const LineClaim none = LineClaim::Take(u"");
    EXPECT_FALSE(none.Held());
    EXPECT_EQ(none.HeldBy(), std::nullopt);
}

}  // namespace
