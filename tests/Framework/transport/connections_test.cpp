// What strangers who open connections to a server's ORB port and hold them cost it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer.h"
#include "support/strangers.h"
#include "support/waiting.h"

namespace {

using namespace test;

TEST(HeldConnections, CostABoundedNumberOfThreadsAndKeepNoGoodCallWaiting) {
    constexpr int kStrangers = 5000;
    ASSERT_TRUE(allowDescriptors(kStrangers + 1000)) << "the hard limit of descriptors is too low for this test";
    for (const std::string protocol : {"iiop", "ssl"}) {
        // Held until the server has ended: an SSL server may crash at its end while the engine drops thousands of
        // connections that have just closed, in its pool, before their handshake (docs/limits.md).
        std::vector<TNLib400::ScopedSocket> strangers;
        Peer server;
        const std::string ior = server.setUp(settingsFor(protocol)).serve();
        const std::ptrdiff_t threads = threadsOf(server.pid());
        strangers = holdConnections(portOf(ior), kStrangers);
        ASSERT_TRUE(eventually([&] { return descriptorsOf(server.pid()) > kStrangers; })) << "the server takes them";

        // Beyond the connections that have threads of their own, they share a pool.
        EXPECT_LT(threadsOf(server.pid()) - threads, kStrangers / 10) << protocol;
        EXPECT_TRUE(Peer().setUp(settingsFor(protocol)).reaches(ior)) << protocol;
    }
}

}  // namespace
