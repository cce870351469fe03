// The framework's lock for what many threads read and few change.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

/// The one exception of MRWLock, thrown by value.
class KEP_API SynchronizationException {
public:
    /// A time-out below -1.
    static constexpr std::int32_t INVALID_WAIT_TIME = 0;
    /// A reader asked for the write lock.
    static constexpr std::int32_t UPGRADE_NOT_SUPPORTED = 1;
    /// unlock() by a thread that holds nothing.
    static constexpr std::int32_t NOT_HOLDING_LOCK = 2;
    static constexpr std::int32_t OUT_OF_MEMORY = 3;

    SynchronizationException(std::int32_t code, TNLib400::SWCharString message)
        : m_code(code), m_message(std::move(message)) {}

    std::int32_t getCode() const { return m_code; }
    TNLib400::SWCharString getMessage() const { return m_message; }

private:
    std::int32_t m_code;
    TNLib400::SWCharString m_message;
};

/// Many readers or one writer, served in the order in which they asked: a writer that waits holds back the readers
/// that come after it, and no side starves. A thread that holds the lock, in either mode, may take it again at once
/// (a writer may also take read holds, which count as holds of its write lock); a reader cannot become a writer.
///
/// Time-outs are in milliseconds: -1 waits for as long as it takes, 0 not at all. A time-out is no failure: the call
/// gives false and the thread holds nothing new. Every hold is released by unlock() on the thread that took it.
/// Failures throw SynchronizationException and change nothing. The lock must outlive every hold.
class KEP_API MRWLock {
public:
    MRWLock();
    MRWLock(const MRWLock&) = delete;
    MRWLock& operator=(const MRWLock&) = delete;
    ~MRWLock();

    bool lockRead(std::int32_t timeoutMs);
    bool lockRead() { return lockRead(-1); }
    /// Throws code 1 when the thread holds a read lock.
    bool lockWrite(std::int32_t timeoutMs);
    bool lockWrite() { return lockWrite(-1); }
    /// Releases one hold of the calling thread.
    void unlock();
    /// Always throws code 1.
    [[noreturn]] void upgrade(std::int32_t timeoutMs);
    [[noreturn]] void upgrade() { upgrade(-1); }

    /// What the calling thread holds: the number of its holds, and whether they are of the write lock.
    struct Holds {
        std::int32_t count = 0;
        bool write = false;
    };
    Holds heldByCallingThread() const;

private:
    struct WaitingQueueElement;
    class Queues;

    bool tryFastRead();
    void releaseFastRead();
    /// Registers the thread's hold, then waits in the read queue.
    bool queuedRead(std::int32_t timeoutMs);
    /// Each gives the granted element, or null when the time-out passed.
    WaitingQueueElement* waitForRead(std::int32_t timeoutMs);
    WaitingQueueElement* waitForWrite(std::int32_t timeoutMs);
    void releaseQueued(WaitingQueueElement& element);

    /// While no writer holds or waits, readers count themselves here and never touch the queues.
    std::atomic<std::uint32_t> m_state{0};
    std::unique_ptr<Queues> m_queues;
};

enum class LockMode { Read, Write };

/// Takes an owner's lock for the length of a scope, with a reference on the owner: its lock() for reading or its
/// lockModify() for writing, and its releaseLock() at the end, also when an exception leaves the scope. A null owner
/// is reported, and nothing is taken.
template <class Owner>
class [[nodiscard]] MRWLockHelper {
public:
    explicit MRWLockHelper(Owner* owner, LockMode mode = LockMode::Read) : m_pointer(TNLib400::shareRef(owner)) {
        if (!m_pointer) {
            TN_FAIL("m_pointer != NULL", "The pointer shouldn't be null");
            return;
        }
        if (mode == LockMode::Write) {
            m_pointer->lockModify();
        } else {
            m_pointer->lock();
        }
        m_locked = true;
    }
    MRWLockHelper(const MRWLockHelper&) = delete;
    MRWLockHelper& operator=(const MRWLockHelper&) = delete;
    ~MRWLockHelper() {
        if (m_locked) m_pointer->releaseLock();
    }

private:
    TNLib400::CSmartRefCountPtr<Owner> m_pointer;
    bool m_locked = false;
};

}  // namespace Keplibhelper400
