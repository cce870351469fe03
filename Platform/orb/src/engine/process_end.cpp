#include "engine/process_end.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/omni.h"
#include "orb/exceptions.h"
#include "tnlib/immortal.h"

#include <omniORB4/giopEndpoint.h>
#include <omniORB4/internal/giopServer.h>
#include <omniORB4/internal/giopStrand.h>

namespace OB {
namespace {

/// For each of the two steps of the end.
constexpr std::chrono::seconds kTimeForAStep{1};
/// For the calls under way to fail once their connections are closed, within the step that ends the engine. One that
/// takes longer waits for a connection of its own to be made, in the kernel, and the process ends before it returns.
constexpr std::chrono::milliseconds kTimeForCalls{500};

/// A forked child shares the sockets but has none of the threads, and must leave both alone.
constinit std::atomic<pid_t> g_engineProcess{0};
constinit std::atomic<bool> g_ended{false};

/// The calls that the program's threads have under way in the engine. With g_ended, each side writes its own and then
/// reads the other's, so that a call that begins as the end does is either counted or refused.
constinit std::atomic<int> g_callsUnderWay{0};

/// Waits up to `limit` for the last call under way to leave the engine.
void waitForTheCalls(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (g_callsUnderWay != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// Waits for the requests under way, of which one may be stuck or be the caller of exit().
void stopServing() {
    if (omni::giopServer* server = omni::giopServer::singleton()) server->stop();
}

/// Closes the connections that this process opened, which wakes a call that waits on a frozen peer, such as a
/// heartbeat's ping on a thread of its own: it fails at once, where the engine's end would wait for it up to its
/// time-out.
void closeOutgoingConnections() {
    const omni_tracedmutex_lock guard(*omni::omniTransportLock);
    for (omni::StrandList* list : {&omni::giopStrand::active, &omni::giopStrand::active_timedout}) {
        for (omni::StrandList* link = list->next; link != list; link = link->next) {
            auto* strand = static_cast<omni::giopStrand*>(static_cast<omni::Strand*>(link));
            if (strand->connection) strand->connection->Shutdown();
        }
    }
}

/// Closes every connection and ends the engine's threads, the client side's too: one of those closes idle connections,
/// and would otherwise still be at work while exit() destroys what it locks. A call that another thread begins from
/// here on fails at once, and those under way, which the closed connections wake, are let out of the engine first;
/// with no request being served, nothing here waits for long.
void endEngine() {
    g_ended = true;
    closeOutgoingConnections();
    waitForTheCalls(kTimeForCalls);
    try {
        engine()->destroy();
    } catch (const CORBA::Exception&) {
        // Ended already, by another thread.
    }
}

/// Whether the step ended in its time. One that did not is left behind, blocked where the engine waits, which is why
/// the engine's end begins only once no request is under way.
bool endsInTime(void (*step)()) {
    std::packaged_task<void()> task(step);
    const std::future<void> ended = task.get_future();
    std::thread thread(std::move(task));
    const bool inTime = ended.wait_for(kTimeForAStep) == std::future_status::ready;
    inTime ? thread.join() : thread.detach();
    return inTime;
}

/// Built when the library is loaded, which gives its destructor that place in the order.
const struct ProcessEnd {
    ~ProcessEnd() {
        try {
            if (g_engineProcess == ::getpid() && endsInTime(stopServing)) endsInTime(endEngine);
        } catch (const std::system_error&) {
            // With no thread to be had, the process ends as it is.
        }
    }
} g_processEnd;

}  // namespace

bool engineHasEnded() {
    return g_ended;
}

EngineCall::EngineCall() {
    ++g_callsUnderWay;
    if (!g_ended) return;
    --g_callsUnderWay;
    throw CORBA_BAD_INV_ORDER("The process ends: no call begins");
}

EngineCall::~EngineCall() {
    --g_callsUnderWay;
}

void endEngineAtExit() {
    // The engine's thread library is torn down with its last user, and some of its threads last as long as the process.
    static const TNLib400::Immortal<omni_thread::init_t> lastUser;
    g_engineProcess = ::getpid();
}

}  // namespace OB
