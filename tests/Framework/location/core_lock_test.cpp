#include <gmock/gmock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kepframework/mrwlock.h"
#include "support/diagnostics.h"
#include "support/waiting.h"

namespace Keplibhelper400 {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

/// Throws unless `call` throws the lock's exception with that code and message.
void expectFailure(const auto& call, std::int32_t code, std::u16string_view message) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const SynchronizationException& failure) {
        EXPECT_EQ(failure.getCode(), code);
        EXPECT_EQ(failure.getMessage(), message);
    }
}

/// Whether the lock can be had at once by a thread that holds nothing.
bool freeFor(MRWLock& lock, bool write) {
    bool taken = false;
    std::thread([&] {
        taken = write ? lock.lockWrite(0) : lock.lockRead(0);
        if (taken) lock.unlock();
    }).join();
    return taken;
}

/// What the threads of a test did, in order.
class Journal {
public:
    void add(std::string entry) {
        const std::lock_guard guard(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        const std::lock_guard guard(m_mutex);
        return m_entries;
    }
    std::size_t size() const { return entries().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

/// A thread that asks for the lock at once, and is known to be waiting for it once started() returns.
class Requester {
public:
    /// `hold` runs while the lock is held; the result of the request is journalled as NAME or "NAME timed out".
    Requester(
        MRWLock& lock, Journal& journal, const std::string& name, bool write, std::int32_t timeoutMs = -1,
        const std::function<void()>& hold = [] {})
        : m_thread([=, this, &lock, &journal] {
              m_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
              const bool taken = write ? lock.lockWrite(timeoutMs) : lock.lockRead(timeoutMs);
              journal.add(taken ? name : name + " timed out");
              if (!taken) return;
              hold();
              lock.unlock();
          }) {
        // Seen asleep a few times running, so that a short wait on the way in does not count.
        int seen = 0;
        EXPECT_TRUE(test::eventually([&] { return (seen = isWaiting() ? seen + 1 : 0) >= 3; }));
    }
    Requester(const Requester&) = delete;
    ~Requester() { m_thread.join(); }

private:
    /// The thread sleeps in the kernel, and it does so only while it waits for the lock.
    bool isWaiting() const {
        const pid_t tid = m_tid.load();
        if (tid == 0) return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
    }

    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

TEST(MRWLock, ReadHoldsAreReentrantAndEachIsReleased) {
    MRWLock lock;
    EXPECT_TRUE(lock.lockRead());
    EXPECT_TRUE(lock.lockRead(0));
    lock.unlock();
    EXPECT_FALSE(freeFor(lock, true));
    lock.unlock();
    EXPECT_TRUE(freeFor(lock, true));
    expectFailure([&] { lock.unlock(); }, SynchronizationException::NOT_HOLDING_LOCK, u"Not holding a lock");
}

TEST(MRWLock, AWriterTakesReadHoldsAsHoldsOfItsWriteLock) {
    MRWLock lock;
    ASSERT_TRUE(lock.lockWrite());
    EXPECT_TRUE(lock.lockRead(0));
    EXPECT_TRUE(lock.lockWrite(0));
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(freeFor(lock, false));
    lock.unlock();
    EXPECT_TRUE(freeFor(lock, false));
    EXPECT_TRUE(freeFor(lock, true));
}

TEST(MRWLock, RefusesUpgradesAndInvalidTimeOuts) {
    MRWLock lock;
    expectFailure([&] { lock.lockRead(-2); }, SynchronizationException::INVALID_WAIT_TIME, u"invalid waiting time");
    expectFailure([&] { lock.lockWrite(-2); }, SynchronizationException::INVALID_WAIT_TIME, u"Invalid wait time");
    expectFailure([&] { lock.upgrade(); }, SynchronizationException::UPGRADE_NOT_SUPPORTED,
                  u"Upgrade is not supported");
    ASSERT_TRUE(lock.lockRead());
    expectFailure([&] { lock.lockWrite(0); }, SynchronizationException::UPGRADE_NOT_SUPPORTED,
                  u"upgrade to write lock is not supported");
    // The failed request changed nothing: one hold, then none.
    lock.unlock();
    EXPECT_TRUE(freeFor(lock, true));
    expectFailure([&] { lock.unlock(); }, SynchronizationException::NOT_HOLDING_LOCK, u"Not holding a lock");
}

TEST(MRWLock, ARequestThatDoesNotWaitLeavesNoTrace) {
    MRWLock lock;
    ASSERT_TRUE(lock.lockWrite());
    EXPECT_FALSE(freeFor(lock, false));
    EXPECT_FALSE(freeFor(lock, true));
    lock.unlock();
    // A reader or writer left in a queue would now stand in the way.
    EXPECT_TRUE(freeFor(lock, true));
    EXPECT_TRUE(freeFor(lock, false));
    expectFailure([&] { lock.unlock(); }, SynchronizationException::NOT_HOLDING_LOCK, u"Not holding a lock");
}

TEST(MRWLock, AReaderWaitsBehindAWaitingWriter) {
    MRWLock lock;
    Journal journal;
    ASSERT_TRUE(lock.lockRead());
    {
        const Requester writer(lock, journal, "W", true);
        // Only readers hold the lock, yet a later reader does not join them.
        EXPECT_FALSE(freeFor(lock, false));
        std::thread([&] { journal.add(lock.lockRead(20) ? "R2" : "R2 timed out"); }).join();
        const Requester reader(lock, journal, "R3", false);
        lock.unlock();
    }
    EXPECT_THAT(journal.entries(), ElementsAre("R2 timed out", "W", "R3"));
}

TEST(MRWLock, ServesRequestsInTheOrderOfArrival) {
    MRWLock lock;
    Journal journal;
    std::atomic<int> readersIn{0};
    // The two first readers hold the lock together, or neither of them lets go.
    const auto together = [&] {
        ++readersIn;
        EXPECT_TRUE(test::eventually([&] { return readersIn.load() >= 2; }));
    };
    ASSERT_TRUE(lock.lockWrite());
    {
        const Requester r1(lock, journal, "R1", false, -1, together);
        const Requester r2(lock, journal, "R2", false, -1, together);
        const Requester w2(lock, journal, "W2", true);
        const Requester r3(lock, journal, "R3", false);
        const Requester w3(lock, journal, "W3", true);
        lock.unlock();
    }
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_THAT(std::vector(entries.begin(), entries.begin() + 2), UnorderedElementsAre("R1", "R2"));
    EXPECT_THAT(std::vector(entries.begin() + 2, entries.end()), ElementsAre("W2", "R3", "W3"));
}

TEST(MRWLock, AWriterThatTimesOutLetsTheReadersBehindItIn) {
    MRWLock lock;
    Journal journal;
    ASSERT_TRUE(lock.lockRead());
    {
        // Long enough for the reader to be seen queued behind the writer on a loaded machine.
        const Requester writer(lock, journal, "W", true, 3000);
        EXPECT_TRUE(test::eventually([&] { return !freeFor(lock, false); })) << "a new reader waits for the writer";
        const Requester reader(lock, journal, "R", false);
        EXPECT_THAT(journal.entries(), IsEmpty()) << "the reader is queued behind the writer";
        // The first reader still holds the lock, and the later one gets in beside it; which of the two threads
        // writes to the journal first, once the writer has given up, is theirs to settle.
        EXPECT_TRUE(test::eventually([&] { return journal.size() == 2; }));
        EXPECT_THAT(journal.entries(), UnorderedElementsAre("W timed out", "R"));
        lock.unlock();
    }
    EXPECT_TRUE(freeFor(lock, true));
}

TEST(MRWLock, AReaderThatTimesOutLeavesTheOrderIntact) {
    MRWLock lock;
    Journal journal;
    ASSERT_TRUE(lock.lockWrite());
    {
        const Requester early(lock, journal, "R1", false, 30);
        EXPECT_TRUE(test::eventually([&] { return journal.size() == 1; }));
        const Requester writer(lock, journal, "W2", true);
        const Requester reader(lock, journal, "R3", false);
        lock.unlock();
    }
    EXPECT_THAT(journal.entries(), ElementsAre("R1 timed out", "W2", "R3"));
}

TEST(MRWLock, ManyTimedOutWaitersDoNotHoldUpOthers) {
    MRWLock lock;
    ASSERT_TRUE(lock.lockWrite());
    std::vector<std::thread> waiters;
    waiters.reserve(60);
    for (int i = 0; i < 60; ++i) {
        waiters.emplace_back([&lock, i] { EXPECT_FALSE(i % 2 ? lock.lockRead(1) : lock.lockWrite(1)); });
    }
    for (std::thread& waiter : waiters) waiter.join();
    lock.unlock();
    EXPECT_TRUE(freeFor(lock, true));
    EXPECT_TRUE(freeFor(lock, false));
}

/// Readers and writers, with re-entrant holds and time-outs, on a value that only writers change. Run under tsan.
TEST(MRWLock, KeepsWritersAloneUnderLoad) {
    MRWLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlap{false};
    std::int64_t value = 0;
    std::int64_t writes = 0;
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        threads.emplace_back([&, seed] {
            std::mt19937 random(seed);
            for (int i = 0; i < 2000; ++i) {
                const auto pick = static_cast<unsigned>(random() % 10);
                const bool write = pick < 2;
                const std::int32_t timeout = pick == 9 ? 0 : -1;
                if (!(write ? lock.lockWrite(timeout) : lock.lockRead(timeout))) continue;
                if (write) {
                    if (++writers != 1 || readers.load() != 0) overlap = true;
                    ++value;
                    ++writes;
                    if (pick == 0 && lock.lockRead(0)) lock.unlock();
                    --writers;
                } else {
                    ++readers;
                    if (writers.load() != 0) overlap = true;
                    const std::int64_t seen = value;
                    if (pick == 5 && lock.lockRead(0)) lock.unlock();
                    if (seen != value) overlap = true;
                    --readers;
                }
                lock.unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(value, writes);
    EXPECT_GT(writes, 0);
    EXPECT_TRUE(freeFor(lock, true));
}

struct Guarded : TNLib400::CRefCount {
    void lock() { calls.push_back("lock"); }
    void lockModify() { calls.push_back("lockModify"); }
    void releaseLock() { calls.push_back("releaseLock"); }
    std::vector<std::string> calls;
};

TEST(MRWLockHelper, ReleasesAndDropsItsReferenceAtTheEndOfTheScope) {
    const auto owner = TNLib400::makeRef<Guarded>();
    {
        const MRWLockHelper read(owner.get());
        EXPECT_EQ(owner->refCount(), 2);
    }
    try {
        const MRWLockHelper write(owner.get(), LockMode::Write);
        throw 1;
    } catch (int) {
    }
    EXPECT_THAT(owner->calls, ElementsAre("lock", "releaseLock", "lockModify", "releaseLock"));
    EXPECT_EQ(owner->refCount(), 1);

    const test::CapturedDiagnostics diagnostics;
    { const MRWLockHelper<Guarded> none(nullptr); }
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("m_pointer != NULL: The pointer shouldn't be null"));
}

}  // namespace
}  // namespace Keplibhelper400
