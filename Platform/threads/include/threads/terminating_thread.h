#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "threads/thread.h"
#include "tnlib/export.h"

namespace TNLib400 {

/// A thread that others can ask to end. Its run() looks at isStopped() and pauses with sleep_with_stop_alarm().
class KEP_API TerminatingThread : public JTCThread {
public:
    using JTCThread::JTCThread;

    virtual bool isStopped() const;
    /// Sets the stop flag for good, also before start(). It does not wait: join() does.
    virtual void stop();
    /// Cuts the present sleep short, or else the next one.
    virtual void awake();
    /// Sleeps for `milliseconds` of real time. Returns true when the thread is stopped, at once if it already was.
    virtual bool sleep_with_stop_alarm(std::int32_t milliseconds);

private:
    void raise(bool& flag);

    mutable std::mutex m_alarmMutex;
    std::condition_variable m_alarm;
    bool m_stopped = false;
    bool m_awoken = false;
};

}  // namespace TNLib400
