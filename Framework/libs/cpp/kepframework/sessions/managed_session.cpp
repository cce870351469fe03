// A logon session: its references, its table of managed services, requests and expiry.
#include "managed_session.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kepframework/framework_exception.h"
#include "lock_holds.h"
#include "managed_sessions.h"
#include "session_uri.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

constexpr std::uint32_t kSessionExpiredResource = 61300;

using TableKey = ManagedSession::TableKey;

TableKey requestKey(const SWCharString& id, const SWCharString& svc, const ServerSpec& spec, bool stateful) {
    return {
        {id, svc, spec.getName(), u"", u"", spec.getGroup(), spec.getGroupMode()}, spec.wasReplaceAllowed(), stateful};
}

TableKey keyFor(const ServerSpec& spec, const ManagedService& service) {
    return requestKey(service.getID(), service.getSvc(), spec, service.getHelper()->isStateful());
}

TableKey keyOf(const ManagedService& service) {
    return keyFor(*service.getSvr(), service);
}

/// Whether the factory's stub helpers keep state; the helper made to ask is released.
bool makesStatefulHelpers(const IManagedServiceHelperFactory& factory) {
    const CSmartRefCountPtr<IManagedService::IStubHelper> helper = factory.createHelper();
    return helper && helper->isStateful();
}

ServerSpecPtr copyOf(const ServerSpec& spec) {
    return withFrameworkMemory([&] { return ServerSpecPtr(new ServerSpec(spec)); });
}

}  // namespace

bool ManagedSession::TableKey::operator<(const TableKey& other) const {
    if (request < other.request) return true;
    if (other.request < request) return false;
    return std::tie(replaceable, stateful) < std::tie(other.replaceable, other.stateful);
}

ServiceKey::ServiceKey(const CSmartRefCountPtr<ManagedService>& service)
    : ServiceKey(service->getID(), service->getSvc(), service->getSvr()->getName(), service->getSession()->getCMS(),
                 service->getSession()->getURI(), service->getSvr()->getGroup(), service->getSvr()->getGroupMode()) {}

ServiceKey::ServiceKey(const CSmartRefCountPtr<ManagedSession>& session)
    : ServiceKey(u"", u"", u"", session->getCMS(), session->getURI(), 0, 0) {}

ManagedSession::ManagedSession(ServiceMgr* mgr, ManagedSessions* registry, const SWCharString& cms,
                               const SWCharString& uri, const SWCharString& token)
    : m_lock(withFrameworkMemory([] { return std::make_unique<MRWLock>(); })),
      m_mgr(TNLib400::shareRef(mgr)),
      m_registry(registry),
      m_cms(cms),
      m_uri(uri),
      m_token(token) {}

ManagedSession::~ManagedSession() = default;

void ManagedSession::addRef() const {
    m_holders.fetch_add(1);
    m_users.fetch_add(1);
}

void ManagedSession::release() const {
    m_users.fetch_sub(1);
    releaseFromService();
}

void ManagedSession::holdFromService() const {
    m_holders.fetch_add(1);
}

void ManagedSession::releaseFromService() const {
    if (m_holders.fetch_sub(1) == 1) delete this;
}

CSmartRefCountPtr<ManagedService> ManagedSession::get(const SWCharString& id, const SWCharString& svc,
                                                      ServerSpecPtr& spec,
                                                      const IManagedServiceHelperFactory& factory) {
    checkExpired();
    if (id == IManagedService::LB_ID && m_registry->canRedirectServer(spec)) redirectServer(spec);
    if (id == IManagedService::NEW_ID) return createWithNewId(svc, spec, factory);
    const TableKey key = requestKey(id, svc, *spec, makesStatefulHelpers(factory));
    {
        const MRWLockHelper<ManagedSession> reading(this, LockMode::Read);
        if (auto found = findService(key)) return found;
    }
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    if (auto found = findService(key)) return found;
    CSmartRefCountPtr<ManagedService> service = createService(spec, id, svc, factory);
    if (!service) TN_FAIL("service != NULL", "service shouldn't be null");
    return service;
}

CSmartRefCountPtr<ManagedService> ManagedSession::createWithNewId(const SWCharString& svc, ServerSpecPtr& spec,
                                                                  const IManagedServiceHelperFactory& factory) {
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    const SWCharString id = SWCharString(u"und") + TNLib400::SWCharStringFromAscii(std::to_string(m_newIds++));
    return createService(spec, id, svc, factory);
}

// The service is filed under the key of the request as well, so that the same request finds it again after it was
// moved to another server.
CSmartRefCountPtr<ManagedService> ManagedSession::createService(ServerSpecPtr& spec, const SWCharString& id,
                                                                const SWCharString& svc,
                                                                const IManagedServiceHelperFactory& factory) {
    const ServerSpecPtr requested = copyOf(*spec);
    if (m_registry->canRedirectServer(spec)) redirectServer(spec);
    CSmartRefCountPtr<ManagedService> service = newService(copyOf(*spec), id, svc, factory);
    addService(service);
    try {
        revalidateService(service);
        addService(requested, service);
    } catch (...) {
        removeService(service);
        TN_TRACE("Warning - get(): failed to validate new service, svc=%1, spec=%2, cms=%3, uri=%4", svc,
                 requested->toString(), getCMS(), maskedUri(getURI()));
        throw;
    }
    return service;
}

CSmartRefCountPtr<ManagedService> ManagedSession::newService(const ServerSpecPtr& spec, const SWCharString& id,
                                                             const SWCharString& svc,
                                                             const IManagedServiceHelperFactory& factory) {
    IManagedService::IStubHelper* const helper = factory.createHelper();
    try {
        return new ManagedService(m_mgr.get(), this, id, svc, spec, helper);
    } catch (const std::bad_alloc&) {
        if (helper) helper->release();
        throwFrameworkOutOfMemory();
    }
}

// Nothing tells whether the request's helpers keep state, so the services of both kinds go.
void ManagedSession::removeService(const SWCharString& id, const SWCharString& svc, ServerSpecPtr& spec) {
    const TableKey keys[] = {requestKey(id, svc, *spec, false), requestKey(id, svc, *spec, true)};
    {
        const MRWLockHelper<ManagedSession> reading(this, LockMode::Read);
        if (!findService(keys[0]) && !findService(keys[1])) return;
    }
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    for (const TableKey& key : keys) {
        if (auto found = findService(key)) removeService(found);
    }
}

void ManagedSession::removeService(const CSmartRefCountPtr<ManagedService>& service) {
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    std::erase_if(m_services, [&](const auto& entry) { return entry.second.get() == service.get(); });
    forgetService(service.get());
}

void ManagedSession::expire() {
    if (isExpired()) return;
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    m_state = EXPIRED;
    m_services.clear();
    const std::lock_guard guard(m_asideLock);
    m_aside.clear();
}

bool ManagedSession::isExpired() const {
    return m_state == EXPIRED;
}

void ManagedSession::checkExpired() const {
    if (!isExpired()) return;
    throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED, u"Session has expired", kSessionExpiredResource,
                                getCMS().c_str());
}

bool ManagedSession::isValid() const {
    return m_state == VALID;
}

void ManagedSession::getServiceInfo(const TNLib400::SIMap<SWCharString, ServiceNames*>* info) const {
    if (!info) return;
    const MRWLockHelper<const ManagedSession> reading(this, LockMode::Read);
    for (const auto& [key, service] : m_services) addCookie(*service, *info);
    const std::lock_guard guard(m_asideLock);
    for (const ManagedService* service : m_aside) addCookie(*service, *info);
}

void ManagedSession::addCookie(const ManagedService& service,
                               const TNLib400::SIMap<SWCharString, ServiceNames*>& info) const {
    const SWCharString cookie = service.getCookie();
    if (cookie.empty()) return;
    const auto found = info.find(service.getSvr()->getName());
    if (found == info.end()) return;
    if (!found->second) {
        TN_FAIL("(cookies != NULL)", "SERVICEIDSET should not be null");
        return;
    }
    withFrameworkMemory([&] { found->second->insert(cookie); });
}

SWCharString ManagedSession::getCMS() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_cms;
}

SWCharString ManagedSession::getURI() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_uri;
}

SWCharString ManagedSession::getToken() const {
    const std::lock_guard guard(m_fieldsLock);
    return m_token;
}

void ManagedSession::lock() const {
    takeLock(m_lock.get(), "lock(): this should never happen, details: %1", [](MRWLock& lock) { lock.lockRead(); });
}

void ManagedSession::lockModify() const {
    takeLock(m_lock.get(), "%1", [](MRWLock& lock) { lock.lockWrite(); });
}

void ManagedSession::releaseLock() const {
    releaseHold(m_lock.get(), "releaseLock(): should never happen,errorCode, %1");
}

void ManagedSession::addService(const CSmartRefCountPtr<ManagedService>& service) {
    file(keyOf(*service), service);
}

void ManagedSession::addService(const ServerSpecPtr& spec, const CSmartRefCountPtr<ManagedService>& service) {
    file(keyFor(*spec, *service), service);
}

// A later request finds what was filed last, as it always did; the service whose place it took may still be in the
// client's hands, and its server must go on hearing of it.
void ManagedSession::file(const TableKey& key, const CSmartRefCountPtr<ManagedService>& service) {
    CSmartRefCountPtr<ManagedService> replaced;
    withFrameworkMemory([&] {
        const auto [entry, added] = m_services.try_emplace(key, service);
        if (!added) replaced = std::exchange(entry->second, service);
    });
    forgetService(service.get());
    if (replaced && replaced.get() != service.get() && !isFiled(*replaced)) keepAside(*replaced);
}

bool ManagedSession::isFiled(const ManagedService& service) const {
    return std::any_of(m_services.begin(), m_services.end(),
                       [&](const auto& entry) { return entry.second.get() == &service; });
}

void ManagedSession::keepAside(const ManagedService& service) {
    const std::lock_guard guard(m_asideLock);
    if (std::find(m_aside.begin(), m_aside.end(), &service) == m_aside.end()) {
        withFrameworkMemory([&] { m_aside.push_back(&service); });
    }
}

void ManagedSession::forgetService(const ManagedService* service) {
    const std::lock_guard guard(m_asideLock);
    std::erase(m_aside, service);
}

CSmartRefCountPtr<ManagedService> ManagedSession::takeService(const CSmartRefCountPtr<ManagedService>& service) {
    const auto found = m_services.find(keyOf(*service));
    if (found == m_services.end()) return nullptr;
    CSmartRefCountPtr<ManagedService> taken = std::move(found->second);
    m_services.erase(found);
    return taken;
}

CSmartRefCountPtr<ManagedService> ManagedSession::findService(const TableKey& key) const {
    const auto found = m_services.find(key);
    return found == m_services.end() ? nullptr : found->second;
}

bool ManagedSession::operator==(const ManagedSession& other) const {
    return this == &other || (getCMS() == other.getCMS() && getURI() == other.getURI());
}

}  // namespace Keplibhelper400
