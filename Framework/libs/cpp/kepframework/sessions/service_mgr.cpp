/*
 * Owns the four things a client needs to reach its servers: the session store, the server
 * controller, one reader/writer lock and the references to the ORB and its BOA. Session calls are
 * passed to the store and server calls to the controller, with no test of either pointer, so
 * init() must have succeeded first. Most entry points adopt the calling thread into JTC for the
 * length of the call, since it may be a thread that JTC did not start. OutsideManagerLock lets a
 * thread step out of the lock around a slow remote call and takes its holds back afterwards.
 */
#include "kepframework/service_mgr.h"

#include <memory>
#include <new>

#include "kepframework/framework_exception.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_controller.h"
#include "lock_holds.h"
#include "managed_sessions.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

ServiceMgr::ServiceMgr() = default;

// The controller and the sessions, both given this manager in init(), are let go while the ORB
// references and the lock still exist. Keep that order, or a call from them back into the manager
// would find these gone.
ServiceMgr::~ServiceMgr() {
    const JTCAdoptCurrentThread adopt;
    m_controller = nullptr;
    m_sessions = nullptr;
    shutdown();
    m_lock.reset();
    m_services.clear();
    m_adminServices.clear();
}

bool ServiceMgr::init() {
    try {
        // The sessions receive this manager while, on a first init(), the lock and the controller
        // are still null, so their constructor must not call back into either.
        m_sessions = new ManagedSessions(this);
        m_lock = std::make_unique<MRWLock>();
        m_controller = new ServerController(this);
    } catch (const std::bad_alloc&) {
        // A failure at any of the three allocations clears them all, so no half-built manager
        // stays behind.
        m_sessions = nullptr;
        m_lock.reset();
        m_controller = nullptr;
        TN_FAIL("new ServerController", "Out of memory");
        return false;
    }
    const JTCAdoptCurrentThread adopt;
    // A failed start is logged there and comes back as false; the three objects made above stay in
    // place.
    return startOrb();
}

// Only this manager's references are dropped. A caller that still holds one from getORB() keeps
// the ORB object alive.
void ServiceMgr::shutdown() {
    m_boa = nullptr;
    m_orb = nullptr;
}

CORBA_ORB* ServiceMgr::getORB() {
    const JTCAdoptCurrentThread adopt;
    // The caller gets a reference of its own and must release it.
    return OBDuplicate(m_orb.in());
}

CSmartRefCountPtr<IManagedService> ServiceMgr::getManagedService(const SWCharString& serviceId,
                                                                 const SWCharString& serviceName, ServerSpecPtr& spec,
                                                                 const SWCharString& uri,
                                                                 const SWCharString& logonToken,
                                                                 const IManagedServiceHelperFactory& helperFactory) {
    const JTCAdoptCurrentThread adopt;
    spec->setServiceName(serviceName);
    return m_sessions->get(serviceId, serviceName, spec, uri, logonToken, helperFactory);
}

void ServiceMgr::removeService(const SWCharString& serviceId, const SWCharString& serviceName, ServerSpecPtr& spec,
                               const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    m_sessions->remove(serviceId, serviceName, spec, uri);
}

void ServiceMgr::expireSession(const SWCharString& uri, ServerSpecPtr& spec) {
    const JTCAdoptCurrentThread adopt;
    m_sessions->expireSession(uri, spec);
}

void ServiceMgr::getServiceInfo(TNLib400::SIMap<SWCharString, ServiceNames*>* info) {
    m_sessions->getServiceInfo(info);
}

void ServiceMgr::pulse() {
    const JTCAdoptCurrentThread adopt;
    m_sessions->pulse();
}

void ServiceMgr::endSessions() {
    const JTCAdoptCurrentThread adopt;
    m_sessions->end();
}

void ServiceMgr::clearServerInfo(ServerSpecPtr& spec) {
    const JTCAdoptCurrentThread adopt;
    m_controller->clearServerInfo(spec);
}

void ServiceMgr::setCMSDirectory(CSmartRefCountPtr<IDirectory> directory) {
    const JTCAdoptCurrentThread adopt;
    m_controller->setCMSDirectory(directory);
}

void ServiceMgr::setDirectory(CSmartRefCountPtr<IDirectory> directory) {
    const JTCAdoptCurrentThread adopt;
    m_controller->setDirectory(std::move(directory));
}

void ServiceMgr::registerServerHandler(const SWCharString& kind, CSmartRefCountPtr<IServerHandler> handler) {
    const JTCAdoptCurrentThread adopt;
    m_controller->registerHandler(kind, std::move(handler));
}

SWCharString ServiceMgr::validateServer(ServerSpecPtr& spec, const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    return m_controller->validateServer(spec, uri);
}

void ServiceMgr::redirectServer(ServerSpecPtr& spec, const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    m_controller->redirectServer(spec, uri);
}

void ServiceMgr::invalidateServer(ServerSpecPtr& spec, const SWCharString&) {
    const JTCAdoptCurrentThread adopt;
    m_controller->invalidate(spec);
}

bool ServiceMgr::isServerAvailable(ServerSpecPtr& spec) {
    const JTCAdoptCurrentThread adopt;
    return m_controller->isServerAvailable(spec);
}

void ServiceMgr::manageCaches() {
    const JTCAdoptCurrentThread adopt;
    m_controller->manageCaches();
}

void ServiceMgr::pingCMS(const SWCharString& cms, const OBWStrSeq& sessionIds) {
    m_controller->ping(cms, sessionIds);
}

void ServiceMgr::pingServers() {
    m_controller->pingServers();
}

void ServiceMgr::lock() {
    const JTCAdoptCurrentThread adopt;
    takeLock(m_lock.get(), "lock(): this should never happen", [](MRWLock& lock) { lock.lockRead(); });
}

void ServiceMgr::lockModify() {
    const JTCAdoptCurrentThread adopt;
    takeLock(m_lock.get(), "%1", [](MRWLock& lock) { lock.lockWrite(); });
}

// Gives back one hold, read or write. A thread that locked twice must release twice.
void ServiceMgr::releaseLock() {
    const JTCAdoptCurrentThread adopt;
    releaseHold(m_lock.get(), "%1");
}

// Without a lock, as before init(), the answer is no holds, and OutsideManagerLock then has
// nothing to release.
MRWLock::Holds ServiceMgr::heldLock() const {
    return m_lock ? m_lock->heldByCallingThread() : MRWLock::Holds{};
}

OutsideManagerLock::OutsideManagerLock() : m_manager(ServiceMgr::current()) {
    if (!m_manager) return;
    m_holds = m_manager->heldLock();
    // A thread with two read holds releases twice here and calls lock() twice in the destructor.
    // Other threads may write in between, so what was read under the lock before must be read
    // again.
    for (std::int32_t i = 0; i < m_holds.count; ++i) m_manager->releaseLock();
}

OutsideManagerLock::~OutsideManagerLock() {
    try {
        for (std::int32_t i = 0; i < m_holds.count; ++i) m_holds.write ? m_manager->lockModify() : m_manager->lock();
    } catch (...) {
        // An exception that left a destructor could end the process, so a failed relock is only
        // reported here.
        TN_FAIL("false", "The service manager's lock was not taken again");
    }
}

}  // namespace Keplibhelper400
