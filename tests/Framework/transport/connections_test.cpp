// What strangers who open connections to a server's ORB port and hold them cost it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer.h"
#include "support/strangers.h"
#include "support/waiting.h"

namespace {

using namespace test;

// Under the thread sanitizer the server takes connections about ten times slower; so many that it takes them for
// longer than an SSL handshake may last would be closed before the test has counted them.
#if defined(__SANITIZE_THREAD__)
constexpr int kStrangers = 2000;
#else
constexpr int kStrangers = 5000;
#endif
// The 256 connections with threads of their own, the pool of 64 and the server's own threads, with room to spare.
constexpr int kMostNewThreads = 500;

TEST(HeldConnections, CostABoundedNumberOfThreadsAndKeepNoGoodCallWaiting) {
    ASSERT_TRUE(allowDescriptors(kStrangers + 1000)) << "the hard limit of descriptors is too low for this test";
    for (const std::string protocol : {"iiop", "ssl"}) {
        // Held until the server has ended: an SSL server may crash at its end while the engine drops thousands of
        // connections that have just closed, in its pool, before their handshake (docs/limits.md).
        std::vector<TNLib400::ScopedSocket> strangers;
        Peer server;
        const std::string ior = server.setUp(settingsFor(protocol)).serve();
        const std::ptrdiff_t threads = threadsOf(server.pid());
        strangers = holdConnections(portOf(ior), kStrangers);
        // Taken once none waits in the port's queue. A slow server may already have closed the first SSL ones, whose
        // handshake has a time limit, so it need not hold them all at once.
        ASSERT_TRUE(eventually([&] { return waitingToBeTakenAt(portOf(ior)) == 0; })) << "the server takes them";
        if (protocol == "iiop") {
            EXPECT_GT(descriptorsOf(server.pid()), kStrangers) << "and holds them";
        }

        // Beyond the connections that have threads of their own, they share a pool.
        EXPECT_LT(threadsOf(server.pid()) - threads, kMostNewThreads) << protocol;
        EXPECT_TRUE(Peer().setUp(settingsFor(protocol)).reaches(ior)) << protocol;
    }
}

}  // namespace
