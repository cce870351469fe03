#include "threads/thread.h"

#include <pthread.h>

#include <exception>
#include <utility>

#include "tnlib/trace.h"

namespace {

void nameCurrentThread(const std::string& name) {
    constexpr std::size_t kLongestName = 15;
    if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, kLongestName).c_str());
}

}  // namespace

JTCThread::JTCThread(std::string name) : m_name(std::move(name)) {}

JTCThread::~JTCThread() {
    if (m_thread.joinable()) m_thread.detach();
}

void JTCThread::start() {
    if (State expected = State::New; !m_state.compare_exchange_strong(expected, State::Running)) {
        TN_FAIL("m_state == State::New", "The thread \"%1\" was started before", m_name);
        return;
    }
    // The new thread may drop every other handle before we have stored it.
    const JTCThreadHandle self = TNLib400::shareRef(this);
    const std::lock_guard lock(m_threadMutex);
    try {
        m_thread = std::thread([self] { self->threadMain(); });
    } catch (...) {
        m_state = State::New;
        throw;
    }
}

void JTCThread::join() {
    if (m_id == std::this_thread::get_id()) return;
    const std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable()) m_thread.join();
}

void JTCThread::threadMain() {
    m_id = std::this_thread::get_id();
    nameCurrentThread(m_name);
    try {
        run();
    } catch (const std::exception& error) {
        TN_FAIL("run()", "An exception ended the thread \"%1\": %2", m_name, error.what());
    } catch (...) {
        TN_FAIL("run()", "An exception ended the thread \"%1\"", m_name);
    }
    m_state = State::Ended;
}
