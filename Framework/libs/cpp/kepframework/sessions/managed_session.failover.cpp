// The failure side of a session: a failed service validated again, on the same or another server, the session moved
// to another central server with its failover token, and the services of a lost server killed or suspended.
#include <vector>

#include "../location/answer_refused.h"
#include "failover_logon.h"
#include "kepframework/framework_exception.h"
#include "keplibhelper/property_ids.h"
#include "managed_session.h"
#include "managed_sessions.h"
#include "session_uri.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

constexpr std::uint32_t kSystemErrorResource = 61301;

bool isCMSKind(const ServerSpec& spec) {
    return spec.getKind() == ServerKinds::CMS;
}

/// The central server of `spec`, as a specification of its own.
ServerSpecPtr cmsSpecOf(const ServerSpec& spec) {
    return withFrameworkMemory([&] {
        return ServerSpecPtr(new ServerSpec(spec.getCMS(), ServerKinds::CMS, spec.getCMS(), spec.getCluster()));
    });
}

/// A service may be moved to another server on its own only when its server may be replaced and it keeps no state.
/// A service of a central server follows the session's central server instead.
bool mayMoveAway(ServerSpec& spec, const ManagedService& service) {
    return !isCMSKind(spec) && spec.wasReplaceAllowed() && !service.getHelper()->isStateful();
}

/// Asks the controller, for the length of a scope, to keep away from the server that the specification names.
class [[nodiscard]] UnpreferredServer {
public:
    explicit UnpreferredServer(ServerSpec& spec) : m_bag(spec.getAdditionalConfig()) {
        m_bag->SetPropShort(WP_SI_SERVER_PREF_N, ServerSpec::SERVER_UNPREFERRED, 0);
    }
    UnpreferredServer(const UnpreferredServer&) = delete;
    UnpreferredServer& operator=(const UnpreferredServer&) = delete;
    ~UnpreferredServer() { m_bag->RemovePropW(WP_SI_SERVER_PREF_N); }

private:
    CSmartRefCountPtr<CWireObject> m_bag;
};

}  // namespace

void ManagedSession::validateService(const CSmartRefCountPtr<ManagedService>& service, bool redirect) {
    checkExpired();
    const ServerSpecPtr spec = service->getSvr();
    if (redirect && mayMoveAway(*spec, *service)) pickAnotherServer(service);
    if (!isCMSKind(*spec) && service->getHelper()->isStateful()) {
        handleConnectionError(service);
    } else {
        revalidateService(service);
    }
}

// Only a hint: when no other server can be had here, the session's own revalidation finds one, or the cause. An
// answer refused at a limit would be refused again there, so it ends the revalidation.
void ManagedSession::pickAnotherServer(const CSmartRefCountPtr<ManagedService>& service) {
    ServerSpecPtr spec = service->getSvr();
    try {
        const UnpreferredServer unpreferred(*spec);
        spec->setName(m_mgr->validateServer(spec, service->getURI()));
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("validateService(): no other server for %1, reason: %2", spec->toString(), failure.details());
    }
}

// A failure of a session that was valid, or that was revived on a server that only seemed usable again (a central
// server that started again knows none of its earlier sessions), is first put down to the server: it is invalidated,
// and the next attempt reconnects. An answer refused at a limit is the same on every attempt: it passes on at once.
void ManagedSession::revalidateService(const CSmartRefCountPtr<ManagedService>& service) {
    checkExpired();
    followSessionCMS(service);
    ServerSpecPtr working = service->getSvr();
    const bool wasValid = isValid();
    bool serverInvalidated = false;
    bool cmsTried = false;
    for (;;) {
        bool revivedUnchecked = false;
        try {
            validateOnce(service, working, revivedUnchecked);
            return;
        } catch (const AnswerRefused&) {
            throw;
        } catch (const KEPFrameworkException&) {
            if (!serverInvalidated && (wasValid || revivedUnchecked)) {
                invalidateServer(working);
                serverInvalidated = true;
                continue;
            }
            if (isCMSKind(*working)) {
                m_services.clear();
                throw;
            }
            if (cmsTried) throw;
            working = cmsSpecOf(*working);
            invalidateServer(working);
            cmsTried = true;
        }
    }
}

/// One attempt: an invalid session first reconnects, on the server of `working`, and is filed again. `revivedUnchecked`
/// tells whether the session was revived without a reconnect, its server being known as usable.
void ManagedSession::validateOnce(const CSmartRefCountPtr<ManagedService>& service, ServerSpecPtr& working,
                                  bool& revivedUnchecked) {
    bool reconnected = false;
    while (m_state == INVALID) {
        if (m_mgr->isServerAvailable(working)) break;
        const SWCharString oldName = working->getName();
        const SWCharString name = reconnect(working, service->getURI());
        reconnected = true;
        if (name != oldName) {
            if (isCMSKind(*working)) {
                moveServicesToCMS(service);
            } else {
                takeService(service);
                working->setName(name);
            }
        }
        const ServerSpecPtr own = service->getSvr();
        if (own.get() == working.get()) break;
        working = own;
    }
    if (m_state == INVALID) revivedUnchecked = revive() && !reconnected;
    service->validate();
    addService(service);
}

bool ManagedSession::revive() {
    std::int32_t invalid = INVALID;
    if (!m_state.compare_exchange_strong(invalid, VALID)) return false;
    m_registry->validate(TNLib400::shareRef(this));
    return true;
}

// The central server, the URI and the token change together, and only once the new server has granted the logon.
SWCharString ManagedSession::reconnect(ServerSpecPtr& spec, const SWCharString& uri) {
    SWCharString name = m_mgr->validateServer(spec, uri);
    if (!isCMSKind(*spec)) return name;
    const SWCharString token = getToken();
    if (token.empty()) {
        const std::lock_guard guard(m_fieldsLock);
        m_cms = name;
        return name;
    }
    SWCharString newUri;
    SWCharString newToken;
    const CSmartRefCountPtr<FailoverLogonService> logon =
        withFrameworkMemory([] { return CSmartRefCountPtr<FailoverLogonService>(new FailoverLogonService); });
    logon->logonWithToken(name, token, newUri, newToken);
    TN_TRACE("Reconnecting using token");
    {
        const std::lock_guard guard(m_fieldsLock);
        m_cms = name;
        m_uri = newUri;
        m_token = newToken;
    }
    TN_TRACE("Reconnected");
    return name;
}

// `current` may have left the table; it moves with the others all the same.
void ManagedSession::moveServicesToCMS(const CSmartRefCountPtr<ManagedService>& current) {
    const SWCharString cms = getCMS();
    std::vector<CSmartRefCountPtr<ManagedService>> refiled;
    const auto move = [&](const CSmartRefCountPtr<ManagedService>& service) {
        const ServerSpecPtr spec = service->getSvr();
        spec->setCMS(cms);
        if (!isCMSKind(*spec)) return;
        spec->setName(cms);
        refiled.push_back(service);
    };
    for (const auto& [key, service] : m_services) move(service);
    if (current) move(current);
    for (const auto& service : refiled) addService(service);
}

/// A service that was out of the table when the session moved still names the old central server; it follows now. A
/// service of the central server follows also while the session waits to move again: the session's id is good only at
/// the session's central server, so such a service that found its old one usable again would carry it there.
void ManagedSession::followSessionCMS(const CSmartRefCountPtr<ManagedService>& service) {
    const SWCharString cms = getCMS();
    const ServerSpecPtr spec = service->getSvr();
    if (spec->getCMS() == cms || (!isValid() && !isCMSKind(*spec))) return;
    spec->setCMS(cms);
    if (isCMSKind(*spec)) spec->setName(cms);
}

void ManagedSession::invalidateServer(ServerSpecPtr& spec) {
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    const SWCharString failedName = spec->getName();
    const SWCharString failedCMS = spec->getCMS();
    const bool cmsFailed = isCMSKind(*spec);
    for (const auto& [key, service] : m_services) {
        if (service->getSvr()->getName() == failedName || (cmsFailed && service->getCMS() == failedCMS)) {
            service->invalidate();
        }
    }
    std::int32_t valid = VALID;
    m_state.compare_exchange_strong(valid, INVALID);
    m_registry->invalidate(spec, TNLib400::shareRef(this));
}

void ManagedSession::handleConnectionError(const CSmartRefCountPtr<ManagedService>& service) {
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    ServerSpecPtr spec = service->getSvr();
    try {
        takeService(service);
        service->validate();
        addService(service);
    } catch (const KEPFrameworkException& cause) {
        const SWCharString failedName = spec->getName();
        giveUpServer(failedName, cause);
        m_mgr->invalidateServer(spec, getURI());
        throw KEPFrameworkException(KEPFrameworkException::CORBA_SYSTEM_ERROR, cause.toString().c_str(),
                                    kSystemErrorResource, failedName.c_str());
    }
}

/// The stateful services of the lost server die and leave the table; those pinned to it wait, suspended.
void ManagedSession::giveUpServer(const SWCharString& failedName, const KEPFrameworkException& cause) {
    std::vector<TableKey> killed;
    for (const auto& [key, service] : m_services) {
        const ServerSpecPtr spec = service->getSvr();
        if (spec->getName() != failedName) continue;
        if (service->getHelper()->isStateful()) {
            TN_TRACE("(handleConnectionError:1):killing %1:", service->toString());
            service->kill(cause);
            killed.push_back(key);
        } else if (!spec->wasReplaceAllowed()) {
            TN_TRACE("(handleConnectionError:2):suspending %1:", service->toString());
            service->suspend(cause);
        }
    }
    for (const TableKey& key : killed) m_services.erase(key);
}

void ManagedSession::redirectServer(ServerSpecPtr& spec) {
    try {
        m_mgr->redirectServer(spec, getURI());
        m_registry->setServerRedirected(true);
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        if (isCMSKind(*spec)) {
            TN_TRACE("redirectServer: this will happen only if all the CMSes dies. Ignore since it is best effort: %1",
                     failure.details());
            return;
        }
        redirectAfterFailover(spec);
    }
}

/// The central server may be the cause, so the session makes sure of it before it asks for another server once more.
void ManagedSession::redirectAfterFailover(ServerSpecPtr& spec) {
    const MRWLockHelper<ManagedSession> writing(this, LockMode::Write);
    try {
        if (spec->getCMS() == getCMS() || !isValid()) failoverCMS(spec);
        spec->setCMS(getCMS());
        m_mgr->redirectServer(spec, getURI());
        m_registry->setServerRedirected(true);
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("redirectServer: best effort: %1", failure.details());
        throw;
    }
}

void ManagedSession::failoverCMS(ServerSpecPtr& spec) {
    checkExpired();
    ServerSpecPtr cmsSpec = cmsSpecOf(*spec);
    if (m_mgr->isServerAvailable(cmsSpec)) return;
    invalidateServer(cmsSpec);
    const SWCharString oldCMS = getCMS();
    reconnect(cmsSpec, getURI());
    revive();
    if (getCMS() != oldCMS) moveServicesToCMS(nullptr);
}

}  // namespace Keplibhelper400
