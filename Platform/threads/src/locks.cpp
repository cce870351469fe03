#include "threads/locks.h"

#include <chrono>
#include <utility>

/// Lends the monitor's mutex to its condition, and gives the waiting thread its levels back afterwards.
class JTCMonitor::Waiting {
public:
    explicit Waiting(const JTCMonitor& monitor)
        : m_monitor(monitor), m_lock(monitor.m_mutex, std::adopt_lock), m_levels(std::exchange(monitor.m_levels, 0)) {
        m_monitor.m_owner.store({}, std::memory_order_relaxed);
    }
    ~Waiting() {
        m_monitor.m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_monitor.m_levels = m_levels;
        m_lock.release();
    }

    std::unique_lock<std::mutex>& lock() { return m_lock; }

private:
    const JTCMonitor& m_monitor;
    std::unique_lock<std::mutex> m_lock;
    std::uint32_t m_levels;
};

void JTCMonitor::lock() const {
    // No other thread ever stores our id, so a relaxed load tells whether we hold the lock.
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) != self) {
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_levels;
}

void JTCMonitor::unlock() const {
    if (--m_levels > 0) return;
    m_owner.store({}, std::memory_order_relaxed);
    m_mutex.unlock();
}

void JTCMonitor::wait() const {
    Waiting waiting(*this);
    m_condition.wait(waiting.lock());
}

bool JTCMonitor::wait(std::int32_t milliseconds) const {
    Waiting waiting(*this);
    return m_condition.wait_for(waiting.lock(), std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
}
