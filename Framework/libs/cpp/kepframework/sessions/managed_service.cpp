// A managed service: the stub of one remote service, how it is had again, and its state.
#include "kepframework/managed_service.h"

#include <utility>

#include "fault_injection.h"
#include "kepframework/mrwlock.h"
#include "managed_session.h"
#include "session_uri.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

constexpr std::uint32_t kSessionExpiredResource = 61300;
constexpr std::uint32_t kSystemErrorResource = 61301;
constexpr std::uint32_t kNarrowResource = 61302;
constexpr double kFaultRate = 0.9;

/// Swaps `stub` into `slot` and releases what was there.
void replaceStub(CORBA_Object*& slot, CORBA_Object* stub) {
    OBRelease(std::exchange(slot, stub));
}

/// Whatever the helper throws while it lets go of the stub is of no use to anyone.
void letHelperRelease(IManagedService::IStubHelper* helper, CORBA_Object*& stub) {
    if (!helper) return;
    try {
        helper->releaseStub(stub);
    } catch (...) {
        TN_TRACE("releaseStub(): the stub helper failed to release the stub");
    }
}

[[noreturn]] void throwNarrowFailure(const char16_t* details, const SWCharString& svc, const SWCharString& server) {
    throw KEPFrameworkException(KEPFrameworkException::NARROW_FAILED, details, kNarrowResource, svc.c_str(),
                                server.c_str());
}

}  // namespace

ManagedService::ManagedService(ServiceMgr* mgr, ManagedSession* session, const SWCharString& id,
                               const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec, IStubHelper* helper)
    : m_mgr(mgr), m_session(session), m_svc(svc), m_svr(spec), m_id(id), m_helper(helper) {
    if (m_session) m_session->holdFromService();
}

ManagedService::ManagedService(const ManagedService& other)
    : IManagedService(other),
      m_mgr(other.m_mgr),
      m_session(other.m_session),
      m_svc(other.getSvc()),
      m_svr(other.getSvr()),
      m_id(other.getID()),
      m_stub(OBDuplicate(other.m_stub)),
      m_helper(other.m_helper),
      m_state(other.m_state.load()),
      m_testExceptionThrown(other.m_testExceptionThrown.load()) {
    if (m_helper) m_helper->addRef();
    if (m_session) m_session->holdFromService();
}

ManagedService& ManagedService::operator=(const ManagedService& other) {
    if (this == &other) return *this;
    if (m_stub != other.m_stub) replaceStub(m_stub, OBDuplicate(other.m_stub));
    if (other.m_helper) other.m_helper->addRef();
    if (m_helper) m_helper->release();
    m_helper = other.m_helper;
    if (other.m_session) other.m_session->holdFromService();
    if (m_session) m_session->forgetService(this);
    if (m_session) m_session->releaseFromService();
    m_session = other.m_session;
    m_mgr = other.m_mgr;
    setSvc(other.getSvc());
    setSvr(other.getSvr());
    setOwnID(other.getID());
    m_state = other.m_state.load();
    m_testExceptionThrown = other.m_testExceptionThrown.load();
    return *this;
}

// The stub goes before the session, whose end may take the service manager and its ORB with it.
ManagedService::~ManagedService() {
    if (m_session) m_session->forgetService(this);
    letHelperRelease(m_helper, m_stub);
    if (m_helper) m_helper->release();
    replaceStub(m_stub, nullptr);
    if (m_session) m_session->releaseFromService();
}

SWCharString ManagedService::getSvc() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_svc;
}

CSmartRefCountPtr<ServerSpec> ManagedService::getSvr() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_svr;
}

SWCharString ManagedService::getCMS() const {
    return getSvr()->getCMS();
}

SWCharString ManagedService::getURI() const {
    return m_session ? m_session->getURI() : SWCharString();
}

SWCharString ManagedService::getID() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_id;
}

SWCharString ManagedService::getCookie() const {
    return getSvr()->getCookie();
}

IManagedService::IStubHelper* ManagedService::getHelper() const {
    return m_helper;
}

SWCharString ManagedService::getToken() const {
    return m_session ? m_session->getToken() : SWCharString();
}

// Every key under which the service was filed goes, so that no request finds it under its old id.
void ManagedService::setID(const SWCharString& id) {
    {
        const MRWLockHelper<ManagedSession> reading(m_session, LockMode::Read);
        if (getID() == id) return;
    }
    const MRWLockHelper<ManagedSession> writing(m_session, LockMode::Write);
    const CSmartRefCountPtr<ManagedService> self = getManagedService();
    if (m_session) m_session->removeService(self);
    setOwnID(id);
    if (m_session) m_session->addService(getSvr(), self);
}

void ManagedService::setOwnID(const SWCharString& id) {
    const std::lock_guard guard(m_fieldsLock);
    m_id = id;
}

void ManagedService::setCookie(const SWCharString& cookie) {
    getSvr()->setCookie(cookie);
}

void ManagedService::setSvc(const SWCharString& svc) {
    const std::lock_guard guard(m_fieldsLock);
    m_svc = svc;
}

void ManagedService::setSvr(const CSmartRefCountPtr<ServerSpec>& spec) {
    const std::lock_guard guard(m_fieldsLock);
    m_svr = spec;
}

CORBA_Object* ManagedService::getStub() {
    return m_stub;
}

CSmartRefCountPtr<ManagedSession> ManagedService::getSession() const {
    return TNLib400::shareRef(m_session);
}

void ManagedService::pulse() {
    if (!m_mgr || (m_session && m_session->isExpired())) return;
    m_mgr->pulse();
}

void ManagedService::getSessionLock() {
    if (m_session) m_session->lock();
}

void ManagedService::releaseSessionLock() {
    if (m_session) m_session->releaseLock();
}

bool ManagedService::checkState() {
    if (m_session) m_session->checkExpired();
    return m_state == OK;
}

bool ManagedService::isRecoverable(CORBA_SystemException& e) {
    return m_helper->isRecoverable(e);
}

void ManagedService::markFailedState() {
    m_state = FAILED;
}

bool ManagedService::isDead() const {
    return m_state == DEAD;
}

bool ManagedService::isSuspended() const {
    return m_state == SUSPENDED;
}

void ManagedService::invalidate() {
    replaceStub(m_stub, nullptr);
    m_state = INVALID;
}

void ManagedService::kill(const KEPFrameworkException&) {
    replaceStub(m_stub, nullptr);
    m_state = DEAD;
}

void ManagedService::suspend(const KEPFrameworkException&) {
    replaceStub(m_stub, nullptr);
    m_state = SUSPENDED;
}

void ManagedService::releaseStub() {
    letHelperRelease(m_helper, m_stub);
    replaceStub(m_stub, nullptr);
}

// A suspended service is validated again as an invalid one is: the next call after a failed revalidation tries anew.
// The helper works on the service's own spec, and may put another in its place.
void ManagedService::validate() {
    const JTCAdoptCurrentThread adopt;
    TN_ASSERT(m_state == INVALID || m_state == SUSPENDED, "validate(): must be invalid to be validated");
    const SWCharString svc = getSvc();
    CSmartRefCountPtr<ServerSpec> spec = getSvr();
    const ServerSpec* const own = spec.get();
    try {
        const OBObjVar<CORBA_Object> object = m_helper->getService(svc, spec, getURI(), getToken());
        if (spec.get() != own) setSvr(spec);
        if (!object) throwNarrowFailure(u"The returned service object is null", svc, spec->getName());
        replaceStub(m_stub, m_helper->narrowStub(object));
        if (!m_stub) {
            TN_FAIL("false",
                    "validate(): failed to narrow object, serviceName: %1, make sure the stubhelper are the "
                    "correct one",
                    svc);
            throwNarrowFailure(u"Failed to narrow down the service, make sure the stubhelper is the right one", svc,
                               spec->getName());
        }
        m_state = OK;
    } catch (const CORBA_SystemException& failure) {
        const SWCharString reason = TNLib400::SWCharStringFromAnsi(failure.what());
        TN_TRACE("validate(): catch system exception when get service %1 from server %2, reason: %3", svc,
                 spec->getName(), reason);
        throw KEPFrameworkException(KEPFrameworkException::CORBA_SYSTEM_ERROR, reason.c_str(), kSystemErrorResource,
                                    spec->getName().c_str());
    }
}

void ManagedService::reValidate() {
    const MRWLockHelper<ManagedSession> guard(m_session, LockMode::Write);
    const CSmartRefCountPtr<ManagedService> self = getManagedService();
    if (m_state == FAILED) dropFailedStub(self);
    const std::int32_t state = m_state;
    if (state != INVALID && state != SUSPENDED) return;
    try {
        TN_TRACE("reValidate(): Validating %1", getSvc());
        if (!m_session)
            throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED, u"Session has expired",
                                        kSessionExpiredResource);
        m_session->validateService(self, true);
        m_state = OK;
    } catch (...) {
        giveUp(self, m_helper->isStateful() ? DEAD : SUSPENDED);
        throw;
    }
}

/// A stateful service cannot be replaced by a fresh object, so it is lost with its stub.
void ManagedService::dropFailedStub(const CSmartRefCountPtr<ManagedService>& self) {
    try {
        replaceStub(m_stub, nullptr);
        m_state = INVALID;
        if (m_helper->isStateful()) {
            throw KEPFrameworkException(KEPFrameworkException::CORBA_SYSTEM_ERROR, u"", kSystemErrorResource,
                                        getSvr()->getName().c_str());
        }
    } catch (...) {
        giveUp(self, DEAD);
        throw;
    }
}

void ManagedService::giveUp(const CSmartRefCountPtr<ManagedService>& self, std::int32_t state) {
    m_state = state;
    if (m_session) m_session->removeService(self);
}

void ManagedService::triggerTestExceptions() {
    if (m_testExceptionThrown.exchange(false)) return;
    if (faultDraw() > kFaultRate) {
        m_testExceptionThrown = true;
        throw CORBA_COMM_FAILURE();
    }
    if (faultDraw() > kFaultRate) {
        m_testExceptionThrown = true;
        throw CORBA_OBJECT_NOT_EXIST();
    }
}

SWCharString ManagedService::toString() {
    const SWCharString cms = m_session ? m_session->getCMS() : SWCharString();
    return TNLib400::formatText("ManagedService()%1,%2, %3, %4, %5)", m_state.load(), getSvc(), getSvr()->getName(),
                                cms, maskedUri(getURI()));
}

CSmartRefCountPtr<ManagedService> ManagedService::getManagedService() {
    return TNLib400::shareRef(this);
}

OBObjVar<CORBA_Object> AbstractStubHelper::getService(const SWCharString& svc, CSmartRefCountPtr<ServerSpec>& spec,
                                                      const SWCharString& uri, const SWCharString&) {
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    if (!manager) {
        throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED, u"The service manager has been released",
                                    kSessionExpiredResource);
    }
    return manager->getUnmanagedService(svc, spec, uri);
}

bool AbstractStubHelper::isRecoverable(CORBA_SystemException&) const {
    return true;
}

bool AbstractStubHelper::isStateful() const {
    return false;
}

bool AbstractStubHelperEx::isRecoverable(KEP_kep_abuse&) const {
    return false;
}

}  // namespace Keplibhelper400
