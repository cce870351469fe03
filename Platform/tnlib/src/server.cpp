#include "tnlib/server.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "tnlib/immortal.h"
#include "tnlib/trace.h"

namespace TNLib400 {
namespace {

constinit std::atomic<SIServerController*> g_controller{nullptr};

void stopServer(const CSmartRefCountPtr<SIServer>& server) {
    try {
        server->stop();
    } catch (...) {
        TN_FAIL("false", "An exception left the server's stop()");
    }
}

}  // namespace

SIServerController* SIServerController::instance() {
    return g_controller;
}

void SIServerController::setServer(CSmartRefCountPtr<SIServer> server) {
    static const Immortal<SIServerController> controller;
    const std::lock_guard lock(controller->m_mutex);
    std::swap(controller->m_server, server);
    g_controller = &*controller;
}

void SIServerController::shutdown() {
    CSmartRefCountPtr<SIServer> server = instance() ? instance()->getServer() : nullptr;
    if (!server) return TN_FAIL("server", "There is no server to shut down");
    try {
        std::thread(stopServer, std::move(server)).detach();
    } catch (const std::system_error& error) {
        TN_FAIL("false", "The server cannot be shut down: %1", error.what());
    }
}

CSmartRefCountPtr<SIServer> SIServerController::getServer() const {
    const std::lock_guard lock(m_mutex);
    return m_server;
}

}  // namespace TNLib400
