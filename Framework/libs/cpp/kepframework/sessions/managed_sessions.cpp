#include "managed_sessions.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "../location/answer_refused.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_controller.h"
#include "lock_holds.h"
#include "managed_session.h"
#include "tnlib/clock.h"
#include "tnlib/date_time.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

constexpr const char16_t* kDiscoveryUri = u"vema:iiop://;S2SDSCVRY=true";

ServiceKey keyOf(const SWCharString& cms, const SWCharString& uri) {
    return ServiceKey(SWCharString(), SWCharString(), SWCharString(), cms, uri, 0, 0);
}

ServiceKey keyOf(const ManagedSession& session) {
    return keyOf(session.getCMS(), session.getURI());
}

[[noreturn]] void throwExpired(const SWCharString& cms) {
    throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED, u"Session has expired", 61300, cms.c_str());
}

std::int32_t now() {
    return TNLib400::STime::GetCurrentTime().GetTotalMilliseconds();
}

/// True, and the stamp moved to now, when more than `interval` has passed since it. Right across the clock's wrap.
bool becameDue(std::int32_t& stamp, std::int32_t interval, std::int32_t reading) {
    if (TNLib400::millisecondsSince(stamp) <= static_cast<std::uint32_t>(interval)) return false;
    stamp = reading;
    return true;
}

/// The text after the last "=" of a session URI; nothing for no URI or the discovery URI.
bool sessionIdOf(const SWCharString& uri, SWCharString& id) {
    if (uri.empty() || uri == kDiscoveryUri) return false;
    const std::size_t equals = uri.rfind(u'=');
    id = equals == SWCharString::npos ? uri : SWCharString(uri.substr(equals + 1));
    return true;
}

OBWStrSeq sequenceOf(const TNLib400::SIArray<SWCharString>& ids) {
    OBWStrSeq sequence(ids.GetSize());
    for (const SWCharString& id : ids) sequence.append(CORBA_WString_var(id.c_str()));
    return sequence;
}

/// Clears the calling thread's redirected flag when a request leaves the registry, also by an exception.
class RedirectScope {
public:
    explicit RedirectScope(ManagedSessions& sessions) : m_sessions(sessions) {}
    RedirectScope(const RedirectScope&) = delete;
    RedirectScope& operator=(const RedirectScope&) = delete;
    ~RedirectScope() { m_sessions.setServerRedirected(false); }

private:
    ManagedSessions& m_sessions;
};

}  // namespace

ManagedSessions::ManagedSessions(ServiceMgr* mgr)
    : m_mgr(mgr),
      m_lock(withFrameworkMemory([] { return std::make_unique<MRWLock>(); })),
      m_pingStamp(now()),
      m_cacheStamp(m_pingStamp),
      m_serverPingStamp(m_pingStamp) {
    try {
        m_redirectSlot = JTCTSS::allocate();
        m_hasRedirectSlot = true;
    } catch (const std::system_error&) {
        TN_FAIL("m_jtcTSS");
    }
}

/// No lock: nobody else can reach a registry that is being destroyed.
ManagedSessions::~ManagedSessions() {
    m_sessions.clear();
    for (const Created& created : std::exchange(m_created, {})) created.session->expire();
    if (m_hasRedirectSlot) JTCTSS::release(m_redirectSlot);
}

/// A session is known by the name under which its cluster lists its central server, however the client names it.
ServiceKey ManagedSessions::createSessionKey(const ServerSpecPtr& spec, const SWCharString& uri) const {
    return keyOf(m_mgr->controller()->ownNameOf(spec->getCMS(), uri), uri);
}

/// An expired session counts as none: one that a revalidation filed again while it was expiring gives way to a new one.
CSmartRefCountPtr<ManagedSession> ManagedSessions::getSession(const ServiceKey& key) const {
    const auto found = m_sessions.find(key);
    return found == m_sessions.end() || found->second->isExpired() ? SessionPtr() : found->second;
}

void ManagedSessions::putSession(const ServiceKey& key, const SessionPtr& session) {
    withFrameworkMemory([&] { m_sessions.insert_or_assign(key, session); });
}

CSmartRefCountPtr<ManagedService> ManagedSessions::get(const SWCharString& id, const SWCharString& svc,
                                                       ServerSpecPtr& spec, const SWCharString& uri,
                                                       const SWCharString& token,
                                                       const IManagedServiceHelperFactory& factory) {
    const RedirectScope scope(*this);
    if (uri.empty() && spec->wasReplaceAllowed()) {
        m_mgr->redirectServer(spec, SWCharString());
        setServerRedirected(true);
    }
    m_mgr->controller()->nameCentralServer(spec, uri);
    const ServiceKey key = keyOf(spec->getCMS(), uri);
    SessionPtr session = findSession(key);
    if (!session) session = openSession(key, spec, uri, token);
    if (!session) {
        TN_FAIL("session != NULL", "Session shouldn't be null");
        throwExpired(spec->getCMS());
    }
    return session->get(id, svc, spec, factory);
}

CSmartRefCountPtr<ManagedSession> ManagedSessions::findSession(const ServiceKey& key) const {
    const MRWLockHelper<ManagedSessions> guard(const_cast<ManagedSessions*>(this));
    return m_ended ? SessionPtr() : getSession(key);
}

/// The central server is validated first, with no lock of the registry held, since that may wait on it. The session is
/// then opened under the write lock, looked up again there, so that two requests for a new session open one.
CSmartRefCountPtr<ManagedSession> ManagedSessions::openSession(const ServiceKey& key, ServerSpecPtr& spec,
                                                               const SWCharString& uri, const SWCharString& token) {
    checkServer(spec, uri);
    const MRWLockHelper<ManagedSessions> guard(this, LockMode::Write);
    if (m_ended) throwExpired(spec->getCMS());
    if (SessionPtr session = getSession(key)) return session;
    SessionPtr session =
        withFrameworkMemory([&] { return SessionPtr(new ManagedSession(m_mgr, this, spec->getCMS(), uri, token)); });
    putSession(key, session);
    withFrameworkMemory([&] { m_created.push_back({key, session}); });
    return session;
}

/// A central server that is down now is no reason to refuse the session: a later call validates again.
void ManagedSessions::checkServer(ServerSpecPtr& spec, const SWCharString& uri) {
    if (m_mgr->isServerAvailable(spec)) return;
    try {
        m_mgr->validateServer(spec, uri);
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("ManagedSessions::get() - this could be caused by the CMS is down. It will be handled later, %1",
                 failure.details());
    }
}

void ManagedSessions::remove(const SWCharString& id, const SWCharString& svc, ServerSpecPtr& spec,
                             const SWCharString& uri) {
    const SessionPtr session = findSession(createSessionKey(spec, uri));
    if (session) session->removeService(id, svc, spec);
}

void ManagedSessions::expireSession(const SWCharString& uri, ServerSpecPtr& spec) {
    const ServiceKey key = createSessionKey(spec, uri);
    std::vector<SessionPtr> expiring;
    {
        const MRWLockHelper<ManagedSessions> guard(this, LockMode::Write);
        expiring = takeSessions(key);
    }
    for (const SessionPtr& session : expiring) session->expire();
}

std::vector<CSmartRefCountPtr<ManagedSession>> ManagedSessions::takeSessions(const ServiceKey& key) {
    std::vector<SessionPtr> taken;
    withFrameworkMemory([&] {
        if (const SessionPtr filed = getSession(key)) taken.push_back(filed);
        m_sessions.erase(key);
        const auto matches = [&](const Created& created) {
            return created.key == key || keyOf(*created.session) == key;
        };
        for (const Created& created : m_created) {
            if (matches(created) && std::find(taken.begin(), taken.end(), created.session) == taken.end()) {
                taken.push_back(created.session);
            }
        }
        std::erase_if(m_created, matches);
    });
    for (const SessionPtr& session : taken) {
        std::erase_if(m_sessions, [&](const auto& entry) { return entry.second == session; });
    }
    return taken;
}

void ManagedSessions::end() {
    std::vector<Created> ending;
    {
        const MRWLockHelper<ManagedSessions> guard(this, LockMode::Write);
        m_ended = true;
        m_sessions.clear();
        ending.swap(m_created);
    }
    for (const Created& created : ending) created.session->expire();
}

void ManagedSessions::invalidate(ServerSpecPtr& spec, const SessionPtr& session) {
    TN_TRACE("Invalidating");
    ServerSpecPtr copy = withFrameworkMemory([&] { return ServerSpecPtr(new ServerSpec(*spec)); });
    m_mgr->invalidateServer(copy, session->getURI());
    const MRWLockHelper<ManagedSessions> guard(this, LockMode::Write);
    m_sessions.erase(keyOf(*session));
}

void ManagedSessions::validate(const SessionPtr& session) {
    const MRWLockHelper<ManagedSessions> guard(this, LockMode::Write);
    if (m_ended || session->isExpired()) return;
    putSession(keyOf(*session), session);
}

void ManagedSessions::getServiceInfo(const TNLib400::SIMap<SWCharString, ServiceNames*>* info) {
    std::vector<SessionPtr> valid;
    {
        const MRWLockHelper<ManagedSessions> guard(this);
        TN_TRACE("ManagedSessions::getServiceInfo ...");
        withFrameworkMemory([&] {
            for (const auto& [key, session] : m_sessions) {
                if (session->isValid()) valid.push_back(session);
            }
        });
    }
    for (const SessionPtr& session : valid) session->getServiceInfo(info);
}

ManagedSessions::DueTasks ManagedSessions::dueTasks() {
    const std::lock_guard<std::mutex> guard(m_stampLock);
    const std::int32_t reading = now();
    DueTasks due;
    due.cacheManagement = becameDue(m_cacheStamp, CACHEMGR_INTERVAL, reading);
    due.sessionPing = becameDue(m_pingStamp, PING_INTERVAL, reading);
    due.serverPing = becameDue(m_serverPingStamp, PINGSERVERS_INTERVAL, reading);
    return due;
}

void ManagedSessions::pulse() {
    if (m_ended) return;
    const DueTasks due = dueTasks();
    if (due.sessionPing) pingSessions();
    if (due.cacheManagement) m_mgr->manageCaches();
    if (due.serverPing) m_mgr->pingServers();
}

/// Each central server is pinged with the ids of its valid sessions. The ids are gathered under the read lock and sent
/// after it, so that no writer of the registry waits on a central server.
void ManagedSessions::pingSessions() {
    const SessionIds ids = sessionIds();
    for (const auto& entry : ids) {
        const OBWStrSeq sequence = withFrameworkMemory([&] { return sequenceOf(entry.second); });
        m_mgr->pingCMS(entry.first, sequence);
    }
    TN_TRACE("ping done: each ping is on its way, and is traced as delivered or not");
}

ManagedSessions::SessionIds ManagedSessions::sessionIds() const {
    const MRWLockHelper<ManagedSessions> guard(const_cast<ManagedSessions*>(this));
    SessionIds ids;
    if (m_ended) return ids;
    TN_TRACE("pinging ...");
    withFrameworkMemory([&] {
        for (const auto& [key, session] : m_sessions) {
            if (!session->isValid()) continue;
            TNLib400::SIArray<SWCharString>& list = ids[session->getCMS()];
            SWCharString id;
            if (sessionIdOf(session->getURI(), id)) list.Add(id);
        }
    });
    return ids;
}

bool ManagedSessions::canRedirectServer(const ServerSpecPtr& spec) const {
    if (isServerRedirected()) return false;
    if (TNLib400::compareNoCase(spec->getKind(), ServerKinds::CMS) == 0) return false;
    if (spec->wasReplaceAllowed()) return true;
    return spec->getName() == ServerSpec::UNSPECIFIED;
}

bool ManagedSessions::isServerRedirected() const {
    return m_hasRedirectSlot && JTCTSS::get(m_redirectSlot) != nullptr;
}

void ManagedSessions::setServerRedirected(bool redirected) {
    if (m_hasRedirectSlot) JTCTSS::set(m_redirectSlot, redirected ? this : nullptr);
}

void ManagedSessions::lock() {
    takeLock(m_lock.get(), "lock(): should never happen, details: %1", [](MRWLock& lock) { lock.lockRead(); });
}

void ManagedSessions::lockModify() {
    takeLock(m_lock.get(), "lockModifiy(): should never happen, details: %1", [](MRWLock& lock) { lock.lockWrite(); });
}

void ManagedSessions::releaseLock() {
    releaseHold(m_lock.get(), "releaseLock(): should never happen, details: %1");
}

}  // namespace Keplibhelper400
