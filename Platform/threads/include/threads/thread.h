#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tnlib/export.h"
#include "tnlib/ref_count.h"

/// A thread whose body is run(). Make it with makeRef(). It holds a reference to itself while it runs, so its handles
/// may be dropped at any time; the destructor then runs on the thread itself.
class KEP_API JTCThread : public virtual TNLib400::CRefCount {
public:
    explicit JTCThread(std::string name = {});
    ~JTCThread() override;

    /// A thread starts once; a further call is reported and does nothing. Throws std::system_error when the system
    /// has no thread to give.
    void start();
    /// Waits until the thread has ended and let go of itself. Returns at once when the thread was never started, or
    /// is the caller. Any number of threads may join.
    void join();
    /// True from start() until run() has returned.
    bool isAlive() const { return m_state == State::Running; }

protected:
    /// An exception that leaves it is reported, and ends only this thread.
    virtual void run() = 0;

private:
    enum class State { New, Running, Ended };

    void threadMain();

    const std::string m_name;
    std::atomic<State> m_state{State::New};
    std::atomic<std::thread::id> m_id;
    std::mutex m_threadMutex;
    std::thread m_thread;
};

/// The handle of a derived class is a CSmartRefCountPtr to that class.
using JTCThreadHandle = TNLib400::CSmartRefCountPtr<JTCThread>;

/// Any thread may use this layer and the ORB at any time, so these two scopes have nothing to do.
struct [[maybe_unused]] JTCInitialize {};
struct [[maybe_unused]] JTCAdoptCurrentThread {};
