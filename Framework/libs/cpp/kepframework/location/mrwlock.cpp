#include "kepframework/mrwlock.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "threads/locks.h"
#include "tnlib/clock.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

/// Set in MRWLock::m_state while a writer holds the lock or waits for it; the other bits count the readers that
/// came in by the fast path.
constexpr std::uint32_t kWriterBit = std::uint32_t{1} << 31;

constexpr std::int32_t kRead = 1;
constexpr std::int32_t kWrite = 2;

/// Done elements are swept out at once beyond this many, or beyond half of the queue.
constexpr std::size_t kSweepThreshold = 20;

}  // namespace

/// One request that waited in a queue: granted, then done when its last hold goes or its wait runs out.
struct MRWLock::WaitingQueueElement {
    WaitingQueueElement(std::int32_t requestMode, std::int64_t arrival) : ticket(arrival), mode(requestMode) {}

    /// Wide enough never to wrap, so the order of arrival holds for the life of the lock.
    std::int64_t ticket;
    std::int32_t mode;
    bool granted = false;
    bool done = false;
};

namespace {

/// The requests of one mode in order of arrival. Elements that are done are dropped lazily.
template <class Element>
class WaitingQueue {
public:
    using Ptr = std::shared_ptr<Element>;

    /// The oldest element that still counts, or null.
    Element* front() {
        sweepIfDue();
        while (!m_elements.empty() && m_elements.front()->done) {
            m_elements.pop_front();
            if (m_done > 0) --m_done;
        }
        return m_elements.empty() ? nullptr : m_elements.front().get();
    }
    void append(Ptr element) {
        sweepIfDue();
        try {
            m_elements.push_back(std::move(element));
        } catch (const std::bad_alloc&) {
            throw SynchronizationException(SynchronizationException::OUT_OF_MEMORY, u"Out of memory");
        }
    }
    /// Takes back the element that the caller appended last, under the same hold of the monitor.
    void dropLast() { m_elements.pop_back(); }
    void markDone(Element& element) {
        element.done = true;
        ++m_done;
        sweepIfDue();
    }

private:
    void sweepIfDue() {
        if (m_done <= kSweepThreshold && m_done <= m_elements.size() / 2) return;
        std::erase_if(m_elements, [](const Ptr& element) { return element->done; });
        m_done = 0;
    }

    std::deque<Ptr> m_elements;
    std::size_t m_done = 0;
};

std::int32_t remainingOf(std::int32_t timeoutMs, MonotonicClock::time_point start) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
    return static_cast<std::int32_t>(std::max<std::int64_t>(timeoutMs - waited, 0));
}

}  // namespace

/// The queues of the requests that must wait: every writer, and the readers that arrive while a writer holds or waits.
class MRWLock::Queues {
public:
    JTCMonitor monitor;
    std::int64_t nextTicket = std::int64_t{std::numeric_limits<std::int32_t>::min()} + 1;
    WaitingQueue<WaitingQueueElement> reads;
    WaitingQueue<WaitingQueueElement> writes;
    /// Writers that hold or wait; while there are any, m_state carries kWriterBit.
    std::int32_t liveWriters = 0;

    WaitingQueue<WaitingQueueElement>& queueOf(const WaitingQueueElement& element) {
        return element.mode == kRead ? reads : writes;
    }

    /// Keeps kWriterBit in `state` while writers hold or wait, so that readers take the queues meanwhile.
    void writerCame(std::atomic<std::uint32_t>& state) {
        if (++liveWriters == 1) state.fetch_or(kWriterBit, std::memory_order_relaxed);
    }
    void writerWent(std::atomic<std::uint32_t>& state) {
        if (--liveWriters == 0) state.fetch_and(~kWriterBit, std::memory_order_release);
    }

    std::shared_ptr<WaitingQueueElement> newElement(std::int32_t mode) {
        try {
            return std::make_shared<WaitingQueueElement>(mode, nextTicket++);
        } catch (const std::bad_alloc&) {
            throw SynchronizationException(SynchronizationException::OUT_OF_MEMORY, u"Out of memory");
        }
    }

    /// Waits for a change of the queues. False when the time-out has passed.
    bool waitTurn(std::int32_t timeoutMs, MonotonicClock::time_point start) {
        if (timeoutMs == -1) {
            monitor.wait();
            return true;
        }
        monitor.wait(remainingOf(timeoutMs, start));
        return remainingOf(timeoutMs, start) > 0;
    }
};

namespace {

/// What a thread holds of one lock. Only the owning thread reads or writes it.
struct Hold {
    const MRWLock* lock;
    std::int32_t count;
    bool write;
    /// The granted element of a request that waited in a queue; null for a read hold that came in by the fast path.
    /// The queue keeps the element until the hold ends.
    void* element;
};

/// The holds of the calling thread, of every lock. A thread holds few locks at once, so the first few fit in storage
/// that needs no construction; the rest go to a list.
class ThreadHolds {
public:
    Hold* find(const MRWLock* lock) {
        for (std::uint32_t i = 0; i < m_used; ++i) {
            if (m_inlined[i].lock == lock) return &m_inlined[i];
        }
        return m_overflowed ? findMore(lock) : nullptr;
    }

    /// Registers the thread's new hold before it is granted, so that granting cannot fail for lack of memory.
    Hold& add(const MRWLock* lock, bool write) {
        if (hasRoom()) return m_inlined[m_used++] = Hold{lock, 1, write, nullptr};
        return addMore(lock, write);
    }

    /// Whether add() can neither allocate nor fail.
    bool hasRoom() const { return m_used < kInline; }

    /// `hold` is what find() gave.
    void drop(Hold* hold) {
        if (hold >= m_inlined && hold < m_inlined + m_used) {
            // Moves the last hold into the gap, unless it is the one that goes.
            if (Hold* last = &m_inlined[--m_used]; hold != last) *hold = *last;
        } else {
            dropMore(hold->lock);
        }
    }

private:
    static constexpr std::uint32_t kInline = 8;

    static std::vector<Hold>& more() {
        thread_local std::vector<Hold> holds;
        return holds;
    }

    [[gnu::noinline]] Hold* findMore(const MRWLock* lock) {
        auto& holds = more();
        const auto hold = std::find_if(holds.begin(), holds.end(), [lock](const Hold& h) { return h.lock == lock; });
        return hold == holds.end() ? nullptr : &*hold;
    }

    [[gnu::noinline]] Hold& addMore(const MRWLock* lock, bool write) {
        try {
            Hold& hold = more().emplace_back(Hold{lock, 1, write, nullptr});
            m_overflowed = true;
            return hold;
        } catch (const std::bad_alloc&) {
            throw SynchronizationException(SynchronizationException::OUT_OF_MEMORY, u"Out of memory");
        }
    }

    [[gnu::noinline]] void dropMore(const MRWLock* lock) {
        auto& holds = more();
        std::erase_if(holds, [lock](const Hold& h) { return h.lock == lock; });
        m_overflowed = !holds.empty();
    }

    Hold m_inlined[kInline];
    std::uint32_t m_used;
    bool m_overflowed;
};

// Zero-initialised, with nothing to construct or destroy. The library is loaded with the program, so its few bytes
// of thread storage can be reached without a call.
__attribute__((tls_model("initial-exec"))) thread_local ThreadHolds t_holds;

/// Gives `hold` the element that `wait` was granted; drops the hold when the wait times out or fails.
bool granted(Hold& hold, const auto& wait) {
    void* element = nullptr;
    try {
        element = wait();
    } catch (...) {
        t_holds.drop(&hold);
        throw;
    }
    if (!element) {
        t_holds.drop(&hold);
        return false;
    }
    hold.element = element;
    return true;
}

}  // namespace

MRWLock::MRWLock() : m_queues(std::make_unique<Queues>()) {}

MRWLock::~MRWLock() = default;

bool MRWLock::lockRead(std::int32_t timeoutMs) {
    if (timeoutMs < -1) {
        throw SynchronizationException(SynchronizationException::INVALID_WAIT_TIME, u"invalid waiting time");
    }
    ThreadHolds& holds = t_holds;
    if (Hold* hold = holds.find(this)) {
        ++hold->count;
        return true;
    }
    if (holds.hasRoom() && tryFastRead()) {
        holds.add(this, false);
        return true;
    }
    return queuedRead(timeoutMs);
}

[[gnu::noinline]] bool MRWLock::queuedRead(std::int32_t timeoutMs) {
    ThreadHolds& holds = t_holds;
    Hold* hold = &holds.add(this, false);
    if (tryFastRead()) return true;
    return granted(*hold, [&] { return waitForRead(timeoutMs); });
}

bool MRWLock::lockWrite(std::int32_t timeoutMs) {
    if (timeoutMs < -1) {
        throw SynchronizationException(SynchronizationException::INVALID_WAIT_TIME, u"Invalid wait time");
    }
    ThreadHolds& holds = t_holds;
    if (Hold* hold = holds.find(this)) {
        if (!hold->write) {
            throw SynchronizationException(SynchronizationException::UPGRADE_NOT_SUPPORTED,
                                           u"upgrade to write lock is not supported");
        }
        ++hold->count;
        return true;
    }
    return granted(holds.add(this, true), [&] { return waitForWrite(timeoutMs); });
}

void MRWLock::unlock() {
    ThreadHolds& holds = t_holds;
    Hold* hold = holds.find(this);
    if (!hold) [[unlikely]] {
        throw SynchronizationException(SynchronizationException::NOT_HOLDING_LOCK, u"Not holding a lock");
    }
    if (--hold->count > 0) return;
    auto* element = static_cast<WaitingQueueElement*>(hold->element);
    holds.drop(hold);
    if (element) [[unlikely]] {
        releaseQueued(*element);
    } else {
        releaseFastRead();
    }
}

MRWLock::Holds MRWLock::heldByCallingThread() const {
    const Hold* hold = t_holds.find(this);
    return hold ? Holds{hold->count, hold->write} : Holds{};
}

void MRWLock::upgrade(std::int32_t /*timeoutMs*/) {
    throw SynchronizationException(SynchronizationException::UPGRADE_NOT_SUPPORTED, u"Upgrade is not supported");
}

bool MRWLock::tryFastRead() {
    if ((m_state.fetch_add(1, std::memory_order_acquire) & kWriterBit) == 0) [[likely]] {
        return true;
    }
    // A writer holds or waits: step back as a reader that lets go would, which wakes a writer that counted us.
    releaseFastRead();
    return false;
}

void MRWLock::releaseFastRead() {
    // The last fast reader before a writer wakes it; the writer looks at the count under the monitor.
    if (m_state.fetch_sub(1, std::memory_order_release) == (kWriterBit | 1)) [[unlikely]] {
        const JTCLockGuard guard(m_queues->monitor);
        m_queues->monitor.notifyAll();
    }
}

[[gnu::noinline]] MRWLock::WaitingQueueElement* MRWLock::waitForRead(std::int32_t timeoutMs) {
    Queues& queues = *m_queues;
    const JTCLockGuard guard(queues.monitor);
    const std::shared_ptr<WaitingQueueElement> element = queues.newElement(kRead);
    queues.reads.append(element);
    const auto start = MonotonicClock::now();
    for (;;) {
        const WaitingQueueElement* writer = queues.writes.front();
        if (!writer || writer->ticket > element->ticket) break;
        if (timeoutMs == 0) {
            queues.reads.dropLast();
            return nullptr;
        }
        if (!queues.waitTurn(timeoutMs, start)) {
            queues.reads.markDone(*element);
            queues.monitor.notifyAll();
            return nullptr;
        }
    }
    element->granted = true;
    return element.get();
}

MRWLock::WaitingQueueElement* MRWLock::waitForWrite(std::int32_t timeoutMs) {
    Queues& queues = *m_queues;
    const JTCLockGuard guard(queues.monitor);
    const std::shared_ptr<WaitingQueueElement> element = queues.newElement(kWrite);
    queues.writes.append(element);
    queues.writerCame(m_state);
    const auto start = MonotonicClock::now();
    for (;;) {
        const WaitingQueueElement* reader = queues.reads.front();
        const bool readerFirst = reader && reader->ticket < element->ticket;
        const bool fastReaders = (m_state.load(std::memory_order_acquire) & ~kWriterBit) != 0;
        if (!readerFirst && !fastReaders && queues.writes.front() == element.get()) break;
        if (timeoutMs == 0) {
            queues.writes.dropLast();
            queues.writerWent(m_state);
            return nullptr;
        }
        if (!queues.waitTurn(timeoutMs, start)) {
            queues.writes.markDone(*element);
            queues.writerWent(m_state);
            queues.monitor.notifyAll();
            return nullptr;
        }
    }
    element->granted = true;
    return element.get();
}

[[gnu::noinline]] void MRWLock::releaseQueued(WaitingQueueElement& element) {
    Queues& queues = *m_queues;
    const JTCLockGuard guard(queues.monitor);
    const bool write = element.mode == kWrite;
    // The queue may free the element once it is done.
    queues.queueOf(element).markDone(element);
    if (write) queues.writerWent(m_state);
    queues.monitor.notifyAll();
}

}  // namespace Keplibhelper400
