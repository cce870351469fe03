/*
 * Checks that locks keep other threads out and that a monitor's waits, timeouts and notifications
 * work. The threads share plain integers that nothing but the lock under test protects, so a
 * failing lock shows as a wrong count and a lost notification as a test that hangs.
 */
#include "threads/locks.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

template <class Lock>
class AnyLock : public testing::Test {};
using Locks = testing::Types<JTCMutex, JTCRecursiveMutex, JTCMonitor>;
TYPED_TEST_SUITE(AnyLock, Locks, );

TYPED_TEST(AnyLock, ExcludesOtherThreads) {
    const TypeParam lock{};
    int count = 0;
    std::vector<std::jthread> threads(4);
    for (std::jthread& thread : threads) {
        thread = std::jthread([&] {
            for (int i = 0; i < 10'000; ++i) {
                const JTCLockGuard guard(lock);
                ++count;
            }
        });
    }
    // Joins the threads, so the count is read without the lock.
    threads.clear();
    EXPECT_EQ(count, 40'000);
}

TEST(Monitor, AWaitGivesUpEveryLevelAndTakesThemBack) {
    const JTCMonitor monitor;
    int step = 0;
    const auto advanceFrom = [&](int awaited) {
        const JTCLockGuard guard(monitor);
        while (step != awaited) monitor.wait();
        ++step;
        monitor.notify();
    };
    const std::jthread other([&] {
        advanceFrom(1);
        advanceFrom(3);
    });

    // The wait inside advanceFrom(2) happens with the lock held twice. Unless it gives up both
    // levels, the other thread cannot move from 1 to 2. Afterwards both are held again, so step
    // stays at 3 until the wait below.
    const JTCLockGuard outer(monitor);
    advanceFrom(0);
    advanceFrom(2);
    EXPECT_EQ(step, 3) << "the outer level is still held";
    while (step != 4) EXPECT_TRUE(monitor.wait(std::numeric_limits<std::int32_t>::max()));
}

TEST(Monitor, ATimedWaitRunsOut) {
    const JTCMonitor monitor;
    const JTCLockGuard guard(monitor);
    // Zero and negative times run out as well, rather than meaning no limit.
    for (const std::int32_t milliseconds : {1, 0, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_FALSE(monitor.wait(milliseconds)) << milliseconds;
    }
}

TEST(Monitor, NotifyAllWakesEveryWaiter) {
    const JTCMonitor monitor;
    int arrived = 0;
    // Declared after the monitor and the count, so the threads are joined before those are
    // destroyed.
    std::vector<std::jthread> threads(4);
    for (std::jthread& thread : threads) {
        thread = std::jthread([&] {
            const JTCLockGuard guard(monitor);
            if (++arrived == 4) monitor.notifyAll();
            while (arrived < 4) monitor.wait();
        });
    }
}

}  // namespace
