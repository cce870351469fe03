#include "kepframework/service_mgr.h"

#include <memory>
#include <new>

#include "kepframework/framework_exception.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_controller.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

/// What the managed operations give until managed sessions exist in this library.
[[noreturn]] void throwNoManagedSessions() {
    throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED, u"Managed sessions are not available", 61300);
}

/// Takes the lock by `take`. Running out of memory is the framework's failure; any other failure is a misuse, which
/// is reported and passed on, since the caller must not go on as if it held the lock.
template <class Take>
void takeLock(MRWLock* lock, const char* misuse, Take take) {
    if (!lock) {
        TN_FAIL("p != NULL");
        throwFrameworkOutOfMemory();
    }
    try {
        take(*lock);
    } catch (const SynchronizationException& failure) {
        if (failure.getCode() == SynchronizationException::OUT_OF_MEMORY) throwFrameworkOutOfMemory();
        TN_FAIL("lock", "%1", misuse ? SWCharString(TNLib400::SWCharStringFromAnsi(misuse)) : failure.getMessage());
        throw;
    }
}

}  // namespace

ServiceMgr::ServiceMgr() = default;

ServiceMgr::~ServiceMgr() {
    const JTCAdoptCurrentThread adopt;
    m_controller = nullptr;
    shutdown();
    m_lock.reset();
    m_services.clear();
    m_adminServices.clear();
}

bool ServiceMgr::init() {
    try {
        m_lock = std::make_unique<MRWLock>();
        m_controller = new ServerController(this);
    } catch (const std::bad_alloc&) {
        m_lock.reset();
        m_controller = nullptr;
        TN_FAIL("new ServerController", "Out of memory");
        return false;
    }
    const JTCAdoptCurrentThread adopt;
    return startOrb();
}

void ServiceMgr::shutdown() {
    m_boa = nullptr;
    m_orb = nullptr;
}

CORBA_ORB* ServiceMgr::getORB() {
    const JTCAdoptCurrentThread adopt;
    return OBDuplicate(m_orb.in());
}

CSmartRefCountPtr<IManagedService> ServiceMgr::getManagedService(const SWCharString&, const SWCharString&,
                                                                 ServerSpecPtr&, const SWCharString&,
                                                                 const SWCharString&,
                                                                 const IManagedServiceHelperFactory&) {
    throwNoManagedSessions();
}

void ServiceMgr::removeService(const SWCharString&, const SWCharString&, ServerSpecPtr&, const SWCharString&) {
    throwNoManagedSessions();
}

void ServiceMgr::expireSession(const SWCharString&, ServerSpecPtr&) {
    throwNoManagedSessions();
}

void ServiceMgr::getServiceInfo(TNLib400::SIMap<SWCharString, ServiceNames*>*) {
    // No session is open, so there is nothing to report.
}

void ServiceMgr::pulse() {
    // The heartbeat beats for open sessions, and there are none.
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
    takeLock(m_lock.get(), nullptr, [](MRWLock& lock) { lock.lockWrite(); });
}

void ServiceMgr::releaseLock() {
    const JTCAdoptCurrentThread adopt;
    if (!m_lock) {
        TN_FAIL("p != NULL");
        return;
    }
    try {
        m_lock->unlock();
    } catch (const SynchronizationException& failure) {
        // Scope guards release from their destructors, so a release of nothing held is only reported.
        TN_FAIL("unlock", "%1", failure.getMessage());
    }
}

}  // namespace Keplibhelper400
