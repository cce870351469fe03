// Mutexes and monitors. Their operations are const, so a class that is its own lock can take it in const members.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tnlib/export.h"

template <class Mutex>
class JTCMutex_t {
public:
    void lock() const { m_mutex.lock(); }
    void unlock() const { m_mutex.unlock(); }

private:
    mutable Mutex m_mutex;
};

using JTCMutex = JTCMutex_t<std::mutex>;
using JTCRecursiveMutex = JTCMutex_t<std::recursive_mutex>;

/// A recursive mutex with one condition. Only the thread that holds it may wait.
class KEP_API JTCMonitor {
public:
    void lock() const;
    void unlock() const;

    /// Gives up every level of the lock until it is notified, then takes them again. It may also return for no
    /// reason, so check the condition in a loop.
    void wait() const;
    /// The same for at most `milliseconds` of real time. Returns false when the time ran out, which a time of zero or
    /// less does at once.
    bool wait(std::int32_t milliseconds) const;

    void notify() const { m_condition.notify_one(); }
    void notifyAll() const { m_condition.notify_all(); }

private:
    class Waiting;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    mutable std::atomic<std::thread::id> m_owner;
    mutable std::uint32_t m_levels = 0;
};

/// Holds any lock for the length of a scope: `JTCLockGuard guard(m_monitor);`.
template <class Lock>
class [[nodiscard]] JTCLockGuard {
public:
    explicit JTCLockGuard(Lock& lock) : m_lock(lock) { m_lock.lock(); }
    JTCLockGuard(const JTCLockGuard&) = delete;
    JTCLockGuard& operator=(const JTCLockGuard&) = delete;
    ~JTCLockGuard() { m_lock.unlock(); }

private:
    Lock& m_lock;
};
