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

#include <omniORB4/internal/giopServer.h>

namespace OB {
namespace {

constexpr std::chrono::seconds kTimeForLastRequests{1};

/// A forked child shares the sockets but has none of the threads, and must leave both alone.
constinit std::atomic<pid_t> g_servingProcess{0};

void stopServing() {
    if (omni::giopServer* server = omni::giopServer::singleton()) server->stop();
}

/// The engine waits for the requests under way, of which one may be stuck or be the caller of exit().
void stopServingInTime() {
    std::packaged_task<void()> task(stopServing);
    const std::future<void> stopped = task.get_future();
    std::thread stopper(std::move(task));
    stopped.wait_for(kTimeForLastRequests) == std::future_status::ready ? stopper.join() : stopper.detach();
}

/// Built when the library is loaded, which gives its destructor that place in the order.
const struct ProcessEnd {
    ~ProcessEnd() {
        try {
            if (g_servingProcess == ::getpid()) stopServingInTime();
        } catch (const std::system_error&) {
            // With no thread to be had, the process ends as it is.
        }
    }
} g_processEnd;

}  // namespace

void stopServingAtExit() {
    // The engine's thread library is torn down with its last user, and some of its threads last as long as the process.
    static const TNLib400::Immortal<omni_thread::init_t> lastUser;
    g_servingProcess = ::getpid();
}

}  // namespace OB
