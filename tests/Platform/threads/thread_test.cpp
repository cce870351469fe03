/*
 * Runs short bodies on real threads to check how a thread object starts, ends, is joined, stopped
 * and woken, and how threads keep values of their own. Worker passes itself to a callable, so each
 * test states its body in place. Latches and futures put events in order where the order matters.
 * Bodies that capture a test's locals by reference must end before those go, which a join or the
 * wait for destruction ensures.
 */
#include "threads/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <stdexcept>

#include "support/diagnostics.h"
#include "threads/terminating_thread.h"
#include "threads/thread_storage.h"

namespace {

using TNLib400::makeRef;

// So long that a sleep nobody ends hangs the test instead of passing by running out.
constexpr std::int32_t kForever = std::numeric_limits<std::int32_t>::max();

class Worker : public TNLib400::TerminatingThread {
public:
    explicit Worker(std::function<void(Worker&)> body)
        : TerminatingThread("a name longer than the system takes"), m_body(std::move(body)) {}
    ~Worker() override { m_destroyed.set_value(); }

    // May be called once per worker, as a promise gives out its future only once. The future stays
    // usable after the worker is gone.
    std::future<void> destroyed() { return m_destroyed.get_future(); }

private:
    void run() override { m_body(*this); }

    std::function<void(Worker&)> m_body;
    std::promise<void> m_destroyed;
};

TEST(Thread, IsAliveFromItsStartUntilItsEndAndRunsOnce) {
    std::latch go(1);
    int runs = 0;
    const auto worker = makeRef<Worker>([&](Worker&) {
        go.wait();
        ++runs;
    });
    // Joining a thread that was never started returns at once.
    worker->join();
    EXPECT_FALSE(worker->isAlive());

    worker->start();
    // The latch still holds the body back, so this cannot race with its end.
    EXPECT_TRUE(worker->isAlive());
    go.count_down();
    worker->join();
    EXPECT_FALSE(worker->isAlive());
    // Whatever reference the running thread had is given back by the time join returns.
    EXPECT_EQ(worker->refCount(), 1);

    const test::CapturedDiagnostics diagnostics;
    // A second start runs nothing and is reported as one assertion.
    worker->start();
    worker->join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(diagnostics.assertions().size(), 1U);
}

TEST(Thread, OutlivesItsLastHandleAndThenDeletesItself) {
    std::latch dropped(1);
    bool stopped = true;
    auto worker = makeRef<Worker>([&](Worker& self) {
        dropped.wait();
        stopped = self.isStopped();
    });
    const std::future<void> destroyed = worker->destroyed();
    worker->start();
    // Drops the last handle while the body is still blocked; the body uses the object after that.
    // `stopped` begins as true, so a body that never ran would fail the test too.
    worker = nullptr;
    dropped.count_down();
    destroyed.wait();
    EXPECT_FALSE(stopped);
}

TEST(Thread, MayBeJoinedByManyAndByItself) {
    std::latch joining(4);
    const auto worker = makeRef<Worker>([&](Worker& self) {
        // Keeps the thread alive until all four joiners have arrived. Its join on itself must then
        // return, or it would wait for its own end.
        joining.wait();
        self.join();
    });
    worker->start();
    std::jthread joiners[4];
    for (std::jthread& joiner : joiners) {
        joiner = std::jthread([&] {
            joining.count_down();
            worker->join();
            EXPECT_FALSE(worker->isAlive());
        });
    }
}

TEST(Thread, AnExceptionIsReportedAndEndsOnlyItsThread) {
    const test::CapturedDiagnostics diagnostics;
    for (const auto& worker : {makeRef<Worker>([](Worker&) { throw std::runtime_error("broken"); }),
                               makeRef<Worker>([](Worker&) { throw 1; })}) {
        worker->start();
        worker->join();
        EXPECT_FALSE(worker->isAlive());
    }
    EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre(testing::HasSubstr("broken"), testing::_));
}

TEST(TerminatingThread, AStopEndsEverySleepWheneverItComes) {
    // Repeated because the stop may come before the first sleep or during it. Round 0 also stops
    // the worker before its start. The second sleep must end too, so a stop is not used up by the
    // first.
    for (int round = 0; round < 100; ++round) {
        const auto worker = makeRef<Worker>([](Worker& self) {
            EXPECT_TRUE(self.sleep_with_stop_alarm(kForever));
            EXPECT_TRUE(self.sleep_with_stop_alarm(kForever));
            EXPECT_TRUE(self.isStopped());
        });
        if (round == 0) worker->stop();
        worker->start();
        worker->stop();
        worker->join();
    }
}

TEST(TerminatingThread, AnAwakeEndsOneSleepAndIsNoStop) {
    std::latch awoken(1);
    const auto worker = makeRef<Worker>([&](Worker& self) {
        EXPECT_FALSE(self.sleep_with_stop_alarm(kForever));
        // Must run out by itself, since the first sleep has used up the awake. The awake may come
        // before that first sleep begins and must not be lost. The latch holds back the stop until
        // both results are in.
        EXPECT_FALSE(self.sleep_with_stop_alarm(1));
        awoken.count_down();
        EXPECT_TRUE(self.sleep_with_stop_alarm(kForever));
    });
    worker->start();
    worker->awake();
    awoken.wait();
    worker->stop();
    worker->join();
}

TEST(ThreadStorage, EachThreadHasItsOwnValueWhichANewSlotDoesNotInherit) {
    int mine = 0;
    int theirs = 0;
    const JTCTSS::Key key = JTCTSS::allocate([](void* value) { ++*static_cast<int*>(value); });
    JTCTSS::set(key, &mine);
    std::thread([&] {
        EXPECT_EQ(JTCTSS::get(key), nullptr);
        JTCTSS::set(key, &theirs);
    }).join();
    EXPECT_EQ(JTCTSS::get(key), &mine);
    EXPECT_EQ(theirs, 1) << "cleaned up when its thread ended";
    JTCTSS::release(key);

    // The new slot may get the released key again, and this thread's old value must not show
    // through.
    const JTCTSS::Key next = JTCTSS::allocate();
    EXPECT_EQ(JTCTSS::get(next), nullptr);
    JTCTSS::release(next);
}

}  // namespace
