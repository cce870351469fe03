/*
 * Checks the locks, thread ids and environment variables with real threads and a child process.
 * The lock tests try a lock from other threads, because a reentrant lock would admit its own
 * thread again.
 */
#include "tnlib/system.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "tnlib/locks.h"

namespace TNLib400 {
namespace {

using namespace std::literals;

TEST(Locks, SpinLockAdmitsOneThreadAtATime) {
    SSpinLock lock;
    int count = 0;
    std::vector<std::jthread> threads(4);
    for (std::jthread& thread : threads) {
        thread = std::jthread([&] {
            for (int i = 0; i < 20000; ++i) {
                const std::lock_guard guard(lock);
                ++count;
            }
        });
    }
    // Destroying a jthread joins it, so the count is read after all 4 * 20000 increments.
    threads.clear();
    EXPECT_EQ(count, 80000);
}

TEST(Locks, CriticalSectionIsReentrantAndItsCopyIsFree) {
    CS_Wrapper section;
    const CS_WrapperLock outer(section);
    const CS_WrapperLock inner(section);
    CS_Wrapper copy = section;
    // The temporary thread is joined at the end of this statement, while both outer locks are
    // still held.
    std::jthread([&] {
        EXPECT_FALSE(std::unique_lock(section, std::try_to_lock).owns_lock());
        EXPECT_TRUE(std::unique_lock(copy, std::try_to_lock).owns_lock());
    });
}

TEST(System, EachThreadHasItsOwnId) {
    const std::uint32_t mine = CSIProcess::GetCurrentThreadID();
    std::jthread([&] { EXPECT_NE(CSIProcess::GetCurrentThreadID(), mine); });
    EXPECT_EQ(CSIProcess::GetCurrentThreadID(), mine);
}

TEST(System, AVariableReachesChildrenWholeOrIsRefused) {
    const test::ScopedEnv restore("KEP_TEST_VARIABLE", nullptr);
    EXPECT_EQ(SEnvironment::get(u"KEP_TEST_VARIABLE"), u"");

    ASSERT_TRUE(SEnvironment::set(u"KEP_TEST_VARIABLE", u"-Da=\u00e9"));
    // An embedded zero or a lone surrogate is refused, and the earlier value stays.
    EXPECT_FALSE(SEnvironment::set(u"KEP_TEST_VARIABLE", u"cut\0here"sv));
    EXPECT_FALSE(SEnvironment::set(u"KEP_TEST_VARIABLE", u"\xD800"));
    EXPECT_EQ(SEnvironment::get(u"KEP_TEST_VARIABLE"), u"-Da=\u00e9");
    EXPECT_EQ(test::Process({"printenv", "KEP_TEST_VARIABLE"}).readLine(), "-Da=\xC3\xA9");
}

}  // namespace
}  // namespace TNLib400
