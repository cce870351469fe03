#include "threads/terminating_thread.h"

#include <chrono>

namespace TNLib400 {

bool TerminatingThread::isStopped() const {
    const std::lock_guard lock(m_alarmMutex);
    return m_stopped;
}

void TerminatingThread::stop() {
    raise(m_stopped);
}

void TerminatingThread::awake() {
    raise(m_awoken);
}

bool TerminatingThread::sleep_with_stop_alarm(std::int32_t milliseconds) {
    std::unique_lock lock(m_alarmMutex);
    m_alarm.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stopped || m_awoken; });
    m_awoken = false;
    return m_stopped;
}

void TerminatingThread::raise(bool& flag) {
    const std::lock_guard lock(m_alarmMutex);
    flag = true;
    m_alarm.notify_all();
}

}  // namespace TNLib400
