#include "engine/process_end.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/omni.h"
#include "tnlib/immortal.h"

#include <omniORB4/giopEndpoint.h>
#include <omniORB4/internal/giopServer.h>
#include <omniORB4/internal/giopStrand.h>

namespace OB {
namespace {

/// For each of the two steps of the end.
constexpr std::chrono::seconds kTimeForAStep{1};

/// A forked child shares the sockets but has none of the threads, and must leave both alone.
constinit std::atomic<pid_t> g_engineProcess{0};
constinit std::atomic<bool> g_ended{false};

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
/// and would otherwise still be at work while exit() destroys what it locks. A call that another thread still makes
/// fails at once; with no request being served, nothing here waits for long.
void endEngine() {
    g_ended = true;
    closeOutgoingConnections();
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

void endEngineAtExit() {
    // The engine's thread library is torn down with its last user, and some of its threads last as long as the process.
    static const TNLib400::Immortal<omni_thread::init_t> lastUser;
    g_engineProcess = ::getpid();
}

}  // namespace OB
