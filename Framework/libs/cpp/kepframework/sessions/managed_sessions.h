// The client's registry of logon sessions, and its heartbeat.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kepframework/managed_service.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "threads/thread_storage.h"
#include "tnlib/containers.h"
#include "tnlib/ref_count.h"
#include "tnlib/simple_ptr.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class ManagedSession;

/// The sessions of the process, one for each (CMS, session URI), and the heartbeat that runs on the threads of the
/// proxied calls: every minute the central servers are pinged with the ids of their sessions, every two minutes the
/// handlers age their caches, and every 288.3 seconds the servers of the handlers that keep services alive are pinged.
///
/// Threads: any. The registry's lock is never held while a session's own operation runs, so a session's lock is never
/// taken inside it, nor while a central server is pinged or checked for a new session. The registry also knows the
/// sessions that a failure took out of its map, so that expiry reaches every session. After end() every session has
/// expired and no new one opens.
class ManagedSessions : public TNLib400::CRefCount {
public:
    static constexpr std::int32_t PING_INTERVAL = 60000;
    static constexpr std::int32_t CACHEMGR_INTERVAL = 120000;
    static constexpr std::int32_t PINGSERVERS_INTERVAL = 288300;

    explicit ManagedSessions(ServiceMgr* mgr);
    ManagedSessions(const ManagedSessions&) = delete;
    ManagedSessions& operator=(const ManagedSessions&) = delete;

    /// The session's managed service, the session found or opened. A request with no URI for a replaceable
    /// specification is first moved to the server that the controller picks. Throws code 1 after end().
    TNLib400::CSmartRefCountPtr<ManagedService> get(const TNLib400::SWCharString& id, const TNLib400::SWCharString& svc,
                                                    ServerSpecPtr& spec, const TNLib400::SWCharString& uri,
                                                    const TNLib400::SWCharString& token,
                                                    const IManagedServiceHelperFactory& factory);
    void remove(const TNLib400::SWCharString& id, const TNLib400::SWCharString& svc, ServerSpecPtr& spec,
                const TNLib400::SWCharString& uri);
    /// Expires the session of (the spec's CMS, `uri`), also one that a failure took out of the map, and forgets it.
    void expireSession(const TNLib400::SWCharString& uri, ServerSpecPtr& spec);
    /// Has the controller mark the server of `spec` invalid, and takes the session out of the map until validate().
    void invalidate(ServerSpecPtr& spec, const TNLib400::CSmartRefCountPtr<ManagedSession>& session);
    /// Files the session under its current CMS and URI, unless it has expired.
    void validate(const TNLib400::CSmartRefCountPtr<ManagedSession>& session);
    /// Each valid session adds the cookies of its services to the sets of `info`, by server name.
    void getServiceInfo(const TNLib400::SIMap<TNLib400::SWCharString, ServiceNames*>* info);
    /// Runs the heartbeat tasks that are due, on the calling thread; at most one thread runs each.
    void pulse();
    /// Expires every session and refuses new ones; the service manager calls it at its last release.
    void end();

    /// Whether a managed request may move `spec` to another server now: once per request on a thread, never for the
    /// CMS kind, and only for a replaceable specification or one that names no server.
    bool canRedirectServer(const ServerSpecPtr& spec) const;
    bool isServerRedirected() const;
    void setServerRedirected(bool redirected);

    /// The registry's lock, without a time limit, and the release of one hold of the calling thread.
    void lock();
    void lockModify();
    void releaseLock();

private:
    ~ManagedSessions() override;

    using SessionPtr = TNLib400::CSmartRefCountPtr<ManagedSession>;
    /// A session that has not expired, with the key under which it was opened.
    struct Created {
        ServiceKey key;
        SessionPtr session;
    };
    struct DueTasks {
        bool cacheManagement = false;
        bool sessionPing = false;
        bool serverPing = false;
    };
    using SessionIds = TNLib400::SIMap<TNLib400::SWCharString, TNLib400::SIArray<TNLib400::SWCharString>>;

    ServiceKey createSessionKey(const ServerSpecPtr& spec, const TNLib400::SWCharString& uri) const;
    SessionPtr getSession(const ServiceKey& key) const;
    void putSession(const ServiceKey& key, const SessionPtr& session);
    SessionPtr findSession(const ServiceKey& key) const;
    SessionPtr openSession(const ServiceKey& key, ServerSpecPtr& spec, const TNLib400::SWCharString& uri,
                           const TNLib400::SWCharString& token);
    void checkServer(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    /// Takes out of both lists the sessions of `key`, by the key they were opened under or by their current one.
    std::vector<SessionPtr> takeSessions(const ServiceKey& key);
    DueTasks dueTasks();
    void pingSessions();
    /// The ids of the valid sessions, by central server; none after end().
    SessionIds sessionIds() const;

    ServiceMgr* m_mgr;
    TNLib400::SIMap<ServiceKey, SessionPtr> m_sessions;
    std::vector<Created> m_created;
    std::atomic<bool> m_ended{false};
    TNLib400::SISimplePtr<MRWLock> m_lock;
    /// Guards the three stamps, which are readings of STime::GetCurrentTime() and wrap.
    std::mutex m_stampLock;
    std::int32_t m_pingStamp;
    std::int32_t m_cacheStamp;
    std::int32_t m_serverPingStamp;
    /// The slot of the per-thread redirected flag; without it the flag is never set.
    bool m_hasRedirectSlot = false;
    JTCTSS::Key m_redirectSlot{};
};

}  // namespace Keplibhelper400
