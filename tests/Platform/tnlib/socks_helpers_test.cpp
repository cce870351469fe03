/*
 * Checks that a SOCKS prefix and its target survive being joined into one URI and split again, and
 * that the readable form hides credentials.
 */
#include "tnlib/socks_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace TNLib400;

TEST(SocksHelpers, AUriIsSplitBeforeItsTargetAndJoinedAgain) {
    for (const auto& [socks, host] : {std::pair{u"", u"host:1"}, {u"socks://5;u:p@a:1&4;b:2", u"host:1"}, {u"", u""}}) {
        // Both outputs start filled, so an empty part has to be written too.
        SWCharString socksPart = u"old", target = u"old";
        SocksHelpers::SplitURI(SocksHelpers::MakeURI(socks, host), socksPart, target);
        EXPECT_EQ(socksPart, socks);
        EXPECT_EQ(target, host);
    }
}

TEST(SocksHelpers, APasswordIsMaskedEvenInAMalformedUri) {
    // Masking reaches to the last @ before the target, since a password may itself hold @, / or
    // ://.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"socks://5;me:secret@a:1&5;you:secret@b:2/host", "socks://***@b:2/host"},
        {u"socks://5;me:se@c/r&et@a:1", "socks://***@a:1"},
        {u"5;me:sec://ret@a:1/host", "***@a:1/host"},
        {u"socks://4;a:1/host", "socks://4;a:1/host"},
        {u"@cluster", "@cluster"},
    };
    for (const auto& [uri, shown] : cases) EXPECT_EQ(readableAnsi(SocksHelpers::masked(uri)), shown);
}

}  // namespace
