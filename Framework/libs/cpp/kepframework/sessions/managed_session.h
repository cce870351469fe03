// One logon session of the client with a central server, and the managed services opened in it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "kepframework/managed_service.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "tnlib/containers.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/simple_ptr.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class ManagedSessions;

/// A session: its central server (CMS), logon URI and token, and the table of its managed services, one service
/// possibly under several keys. This is where a failed service is validated again, on the same or another server, and
/// where the session logs on again at another CMS with its failover token when its own is lost.
///
/// Threads: proxied calls hold the session's lock for reading; everything that changes the table or the state holds it
/// for writing. The lock comes before the registry's and the service manager's locks. The state, the CMS, the URI and
/// the token may also be read without the lock (the heartbeat does): they have a guard of their own, and the CMS, the
/// URI and the token change together, only after a successful failover logon.
///
/// Life: references are counted twice. Smart pointers count through addRef()/release(); each managed service holds
/// one count of its own (holdFromService()/releaseFromService()). The session lives while either is held, and keeps
/// the service manager alive for as long. Expiry is final.
class ManagedSession : public TNLib400::CRefCount {
public:
    static constexpr std::int32_t VALID = 1;
    static constexpr std::int32_t INVALID = 2;
    static constexpr std::int32_t EXPIRED = 3;

    ManagedSession(ServiceMgr* mgr, ManagedSessions* registry, const TNLib400::SWCharString& cms,
                   const TNLib400::SWCharString& uri, const TNLib400::SWCharString& token);
    ManagedSession(const ManagedSession&) = delete;
    ManagedSession& operator=(const ManagedSession&) = delete;

    void addRef() const override;
    void release() const override;
    /// The count that a managed service holds from its construction to its destruction.
    void holdFromService() const;
    void releaseFromService() const;

    /// The managed service for the request, found or created and validated. Throws code 1 when the session has
    /// expired; a new service whose validation fails leaves nothing in the table, and the failure is thrown on.
    TNLib400::CSmartRefCountPtr<ManagedService> get(const TNLib400::SWCharString& id, const TNLib400::SWCharString& svc,
                                                    ServerSpecPtr& spec, const IManagedServiceHelperFactory& factory);
    /// Drops the service that the request would find.
    void removeService(const TNLib400::SWCharString& id, const TNLib400::SWCharString& svc, ServerSpecPtr& spec);
    /// Drops every entry of the table that holds `service`.
    void removeService(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    /// Validates a failed service again, on another server when `redirect` and the service may move. The caller holds
    /// the write lock.
    void validateService(const TNLib400::CSmartRefCountPtr<ManagedService>& service, bool redirect);
    /// State EXPIRED and the table emptied; every later request and proxied call fails with code 1.
    void expire();
    bool isExpired() const;
    /// Throws KEPFrameworkException code 1, "Session has expired", when the session has expired.
    void checkExpired() const;
    bool isValid() const;
    /// Adds to the set of each server named in `info` the cookies of the services held on it.
    void getServiceInfo(const TNLib400::SIMap<TNLib400::SWCharString, ServiceNames*>* info) const;

    TNLib400::SWCharString getCMS() const;
    TNLib400::SWCharString getURI() const;
    TNLib400::SWCharString getToken() const;

    /// The session's lock, without a time limit, and the release of one hold of the calling thread.
    void lock() const;
    void lockModify() const;
    void releaseLock() const;

    /// Filing; the caller holds the write lock. takeService() gives what was filed under the service's current key.
    /// A service that another takes the place of, and that is filed under no other key, is no longer found by requests,
    /// but its cookie goes on being sent with the pings for as long as it lives, until it is removed or the session
    /// expires.
    void addService(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    void addService(const ServerSpecPtr& spec, const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    /// Called by a service as it goes: it is no longer kept aside. Safe from any thread, without the session's lock.
    void forgetService(const ManagedService* service);
    TNLib400::CSmartRefCountPtr<ManagedService> takeService(const TNLib400::CSmartRefCountPtr<ManagedService>& service);

    /// Two sessions are equal when they are one, or when their CMS and URI are equal.
    bool operator==(const ManagedSession& other) const;

    /// Where a service is filed: the key of a request for it, and whether it may move to another server and whether
    /// it keeps state, so that a request that pins its server or keeps state never finds a service that moves.
    struct TableKey {
        ServiceKey request;
        bool replaceable;
        bool stateful;

        bool operator<(const TableKey& other) const;
    };

private:
    ~ManagedSession() override;

    // Everything below runs under the write lock, taken by the caller or by the operation itself.
    TNLib400::CSmartRefCountPtr<ManagedService> findService(const TableKey& key) const;
    void file(const TableKey& key, const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    bool isFiled(const ManagedService& service) const;
    void keepAside(const ManagedService& service);
    void addCookie(const ManagedService& service,
                   const TNLib400::SIMap<TNLib400::SWCharString, ServiceNames*>& info) const;
    TNLib400::CSmartRefCountPtr<ManagedService> createService(ServerSpecPtr& spec, const TNLib400::SWCharString& id,
                                                              const TNLib400::SWCharString& svc,
                                                              const IManagedServiceHelperFactory& factory);
    /// A NEW_ID request: a service under the next id of the session's own ("und0", "und1", ...).
    TNLib400::CSmartRefCountPtr<ManagedService> createWithNewId(const TNLib400::SWCharString& svc, ServerSpecPtr& spec,
                                                                const IManagedServiceHelperFactory& factory);
    TNLib400::CSmartRefCountPtr<ManagedService> newService(const ServerSpecPtr& spec, const TNLib400::SWCharString& id,
                                                           const TNLib400::SWCharString& svc,
                                                           const IManagedServiceHelperFactory& factory);
    void revalidateService(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    void validateOnce(const TNLib400::CSmartRefCountPtr<ManagedService>& service, ServerSpecPtr& working,
                      bool& revivedUnchecked);
    /// An INVALID session becomes VALID and is filed in the registry again; an expired one stays expired. True when
    /// it was revived.
    bool revive();
    void pickAnotherServer(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    void followSessionCMS(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    TNLib400::SWCharString reconnect(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    /// Every service, `current` too (it may be out of the table), follows the session's CMS.
    void moveServicesToCMS(const TNLib400::CSmartRefCountPtr<ManagedService>& current);
    void invalidateServer(ServerSpecPtr& spec);
    void handleConnectionError(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    void giveUpServer(const TNLib400::SWCharString& failedName, const KEPFrameworkException& cause);
    void redirectServer(ServerSpecPtr& spec);
    void redirectAfterFailover(ServerSpecPtr& spec);
    void failoverCMS(ServerSpecPtr& spec);

    TNLib400::SISimplePtr<MRWLock> m_lock;
    /// Held for the session's life, so that the manager outlives every call that comes in through the session.
    TNLib400::CSmartRefCountPtr<ServiceMgr> m_mgr;
    ManagedSessions* m_registry;
    std::atomic<std::int32_t> m_state{VALID};
    /// Guards the CMS, the URI and the token, which change together.
    mutable std::mutex m_fieldsLock;
    TNLib400::SWCharString m_cms;
    TNLib400::SWCharString m_uri;
    TNLib400::SWCharString m_token;
    TNLib400::SIMap<TableKey, TNLib400::CSmartRefCountPtr<ManagedService>> m_services;
    /// The services that others took the place of in the table, while they live: not owned, since the client holds
    /// them; each leaves when it is destroyed (forgetService). Guarded by m_asideLock.
    std::vector<const ManagedService*> m_aside;
    mutable std::mutex m_asideLock;
    mutable TNLib400::SInterlockedInt32s m_holders{1};
    mutable TNLib400::SInterlockedInt32s m_users{1};
    std::uint32_t m_newIds = 0;
};

}  // namespace Keplibhelper400
