// A cluster's name while the member that it stood for is frozen: each test starts a manager of its own, whose calls
// are bounded by the shortest time-out that a client takes, so that a call to the frozen member ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "road.h"
#include "support/diagnostics.h"
#include "support/frozen.h"
#include "tnlib/registry.h"

namespace test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

/// The client's ConnectionTimeout: the lowest that it takes.
constexpr std::chrono::milliseconds kBound{30000};

/// Two members of one cluster that list each other, remembered as a client remembers them, and a manager that starts
/// after them with the shortest bound.
struct FrozenCluster : ::testing::Test {
    void SetUp() override {
        OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
        const TNLib400::CompanyRegistry tav(u"TAV");
        tav.WriteValue(u"ConnectionTimeout", wide(std::to_string(kBound.count())));
        rememberMembers(name, {first.address, second.address});
        ServiceMgrFactory::init();
        ASSERT_TRUE(manager());
    }
    void TearDown() override { ServiceMgrFactory::release(); }

    std::string memberFor(const char16_t* uri) const { return test::memberFor(wide("@" + name), uri); }

    ScratchRegistry registry;
    std::string name = freshClusterName();
    CentralServer first{{"--name", "first", "--cluster", name}};
    CentralServer second{{"--name", "second", "--cluster", name, "--peer", first.address}};
};

/// The member that the cluster's name stood for is frozen. The first request may wait on it for its bound; every later
/// one goes to the member that lives without waiting on the frozen one again, and once it goes on, requests work. When
/// the cluster is read again, the frozen member, marked failed, is not the one whose port is asked first.
TEST_F(FrozenCluster, LaterRequestsGoToTheLiveMemberWithoutWaitingOnTheFrozenOne) {
    // The first request may take another member than the one that the name stands for after it.
    memberFor(kDiscoveryUri);
    const std::string stoodFor = memberFor(kDiscoveryUri);
    ASSERT_THAT(stoodFor, AnyOf(first.address, second.address));
    CentralServer& stopped = stoodFor == first.address ? first : second;
    const std::string living = stoodFor == first.address ? second.address : first.address;

    const CapturedDiagnostics diagnostics;
    Frozen frozen(stopped);
    const Clock::time_point frozenAt = Clock::now();
    EXPECT_EQ(memberFor(kDiscoveryUri), living) << "the first request";
    ASSERT_GE(Clock::now() - frozenAt, kBound) << "the first request did not ask the frozen member";
    for (const char16_t* uri : {kDiscoveryUri, u"", kDiscoveryUri}) {
        const Clock::time_point started = Clock::now();
        EXPECT_EQ(memberFor(uri), living);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        EXPECT_LT(took, kBound / 3) << "a later request waited on the frozen member";
    }
    EXPECT_THAT(diagnostics.traces(), Not(Contains(HasSubstr("Timeout reading for IOR"))));
    frozen.thaw();
    EXPECT_THAT(memberFor(kDiscoveryUri), AnyOf(first.address, second.address)) << "after the thaw";
}

}  // namespace
}  // namespace test
