// The client's way to the platform's servers: one service manager per process, reached through ServiceMgrFactory,
// which resolves a server specification to a server's factory and its services.
#pragma once

#include <utility>

#include "kepframework/mrwlock.h"
#include "orb/object.h"
#include "orb/orb.h"
#include "orb/sequence.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/simple_ptr.h"
#include "tnlib/strings.h"

class ImplServ_VEMAFactory;

namespace Keplibhelper400 {

class IDirectory;
class IManagedService;
/// The managed service's helper factory; IManagedService names it IHelperFactory.
class IManagedServiceHelperFactory;
class IServerHandler;
class ManagedSessions;
class MRWLock;
class ServerController;
class ServerSpec;

using ServerSpecPtr = TNLib400::CSmartRefCountPtr<ServerSpec>;
using ServiceNames = TNLib400::SISet<TNLib400::SWCharString>;

/// The session under which a server asks other servers and the central server for what it needs, with no logon.
class KEP_API IServerSession : public TNLib400::CRefCount {
public:
    /// "vema:iiop://;S2SDSCVRY=true".
    TNLib400::SWCharString getUserURI() const;
    /// Always empty.
    TNLib400::SWCharString getLogonToken() const;
};

/// Hands out server sessions. It holds no state, and any thread may call it.
class KEP_API SessionManager {
public:
    SessionManager& operator=(const SessionManager&) { return *this; }

    /// A new server session; null when memory runs out.
    static TNLib400::CSmartRefCountPtr<IServerSession> getServerSession();
};

/// The service manager as its users see it. Any thread may call every operation. Failures are KEPFrameworkException
/// unless an operation says otherwise; a specification passed by reference may be completed in place (its central
/// server, cluster and chosen server's name).
struct KEP_API IServiceMgr : public TNLib400::CRefCount {
    /// The factory of the server chosen for `spec`; nil when the chosen IOR is not a factory's. The caller releases it.
    virtual ImplServ_VEMAFactory* getVEMAFactory(const TNLib400::SWCharString& uri, ServerSpecPtr& spec) = 0;
    /// The IOR text of that factory.
    virtual TNLib400::SWCharString getVEMAFactoryIOR(ServerSpecPtr& spec, const TNLib400::SWCharString& uri) = 0;
    /// Adds to `names` the services that the server's factory lists (unless `adminOnly`), and those that its
    /// administrator service lists. Both lists are fetched once per server and kept.
    virtual void getServerServices(ServerSpecPtr& spec, const TNLib400::SWCharString& uri, bool adminOnly,
                                   ServiceNames& names) = 0;
    /// The named service of the chosen server, with no session and nothing kept; nil when the server's factory cannot
    /// be had or gives none. A transient failure, or an object gone with its server, is retried twice after what is
    /// known of the server is read again; a request that named no server may then go to another one of its kind. A
    /// server that refuses, or fails every try, is marked invalid and gives code 5. Other CORBA system exceptions
    /// pass on unchanged. The caller releases the result.
    virtual CORBA_Object* getUnmanagedService(const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
                                              const TNLib400::SWCharString& uri) = 0;
    /// The service inside the session of `uri`, found or opened.
    virtual TNLib400::CSmartRefCountPtr<IManagedService> getManagedService(
        const TNLib400::SWCharString& serviceId, const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
        const TNLib400::SWCharString& uri, const TNLib400::SWCharString& logonToken,
        const IManagedServiceHelperFactory& helperFactory) = 0;
    virtual void removeService(const TNLib400::SWCharString& serviceId, const TNLib400::SWCharString& serviceName,
                               ServerSpecPtr& spec, const TNLib400::SWCharString& uri) = 0;
    virtual void expireSession(const TNLib400::SWCharString& uri, ServerSpecPtr& spec) = 0;
    /// Forgets what is known of the servers that `spec` names.
    virtual void clearServerInfo(ServerSpecPtr& spec) = 0;
    /// The directory through which central servers are reached by their name and port.
    virtual void setCMSDirectory(TNLib400::CSmartRefCountPtr<IDirectory> directory) = 0;
    /// The directory through which the servers of every kind are found.
    virtual void setDirectory(TNLib400::CSmartRefCountPtr<IDirectory> directory) = 0;
    /// The handler serves `kind` from now on, in place of any other.
    virtual void registerServerHandler(const TNLib400::SWCharString& kind,
                                       TNLib400::CSmartRefCountPtr<IServerHandler> handler) = 0;
    /// A new reference to the process's ORB, which the caller releases.
    virtual CORBA_ORB* getORB() = 0;
    /// What the open sessions hold: service name -> ids of its services.
    virtual void getServiceInfo(TNLib400::SIMap<TNLib400::SWCharString, ServiceNames*>* info) = 0;
};

/// Holds the process's one service manager. init() and release() count its users: the first successful init()
/// creates it and starts the ORB with the client settings (docs/registry.md), the last release() lets it go. A failed
/// init() leaves no manager, logs why, and the next one tries again; its release() is still due, and is no fault.
/// Safe from any thread.
class KEP_API ServiceMgrFactory {
public:
    ServiceMgrFactory& operator=(const ServiceMgrFactory&) { return *this; }

    /// Exceptions of the server controller's construction pass to the caller, and leave no manager.
    static void init();
    /// A new reference to the manager; null when there is none, after an assertion unless an init() failed. The
    /// reference keeps the manager alive after the last release().
    static TNLib400::CSmartRefCountPtr<IServiceMgr> getServiceMgr();
    /// Forgets the manager without releasing it and without changing the count: the factory's reference to it is
    /// left to the caller, who may take it over through getServiceMgr() before and release it once more.
    static void reset();
    /// A release() without a matching init() is reported and changes nothing.
    static void release();
};

/// Has the service manager for its own lifetime. Constructions and destructions must pair.
class ServiceMgrFactoryInit {
public:
    ServiceMgrFactoryInit() { ServiceMgrFactory::init(); }
    ~ServiceMgrFactoryInit() { ServiceMgrFactory::release(); }
    ServiceMgrFactoryInit(const ServiceMgrFactoryInit&) = delete;
    ServiceMgrFactoryInit& operator=(const ServiceMgrFactoryInit&) { return *this; }
};

/// The one implementation of IServiceMgr, for the framework's own classes, which hold it as a plain pointer or view
/// the interface as it. Its lock guards the handlers' server caches and its own service-name caches: lookups take it
/// for reading, building and invalidating for writing. No lock of it is held while a factory is asked for a service,
/// and a build gives it up while it waits on a server (OutsideManagerLock).
class ServiceMgr : public IServiceMgr {
public:
    ServiceMgr();
    ~ServiceMgr() override;
    ServiceMgr(const ServiceMgr&) = delete;
    ServiceMgr& operator=(const ServiceMgr&) = delete;

    ImplServ_VEMAFactory* getVEMAFactory(const TNLib400::SWCharString& uri, ServerSpecPtr& spec) override;
    TNLib400::SWCharString getVEMAFactoryIOR(ServerSpecPtr& spec, const TNLib400::SWCharString& uri) override;
    void getServerServices(ServerSpecPtr& spec, const TNLib400::SWCharString& uri, bool adminOnly,
                           ServiceNames& names) override;
    CORBA_Object* getUnmanagedService(const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
                                      const TNLib400::SWCharString& uri) override;
    /// The managed operations go to the session registry; after endSessions() they throw KEPFrameworkException code 1.
    TNLib400::CSmartRefCountPtr<IManagedService> getManagedService(
        const TNLib400::SWCharString& serviceId, const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
        const TNLib400::SWCharString& uri, const TNLib400::SWCharString& logonToken,
        const IManagedServiceHelperFactory& helperFactory) override;
    void removeService(const TNLib400::SWCharString& serviceId, const TNLib400::SWCharString& serviceName,
                       ServerSpecPtr& spec, const TNLib400::SWCharString& uri) override;
    void expireSession(const TNLib400::SWCharString& uri, ServerSpecPtr& spec) override;
    void clearServerInfo(ServerSpecPtr& spec) override;
    void setCMSDirectory(TNLib400::CSmartRefCountPtr<IDirectory> directory) override;
    void setDirectory(TNLib400::CSmartRefCountPtr<IDirectory> directory) override;
    void registerServerHandler(const TNLib400::SWCharString& kind,
                               TNLib400::CSmartRefCountPtr<IServerHandler> handler) override;
    CORBA_ORB* getORB() override;
    void getServiceInfo(TNLib400::SIMap<TNLib400::SWCharString, ServiceNames*>* info) override;

    /// Creates the session registry, the lock and the controller, then starts or joins the ORB. False when the ORB
    /// cannot be started.
    bool init();
    /// The heartbeat of the sessions, on the calling thread; nothing after endSessions().
    void pulse();
    /// Expires every session for good and refuses new ones. The factory calls it at the last release(), outside its
    /// lock; the manager itself lives on while any session or caller holds it.
    void endSessions();
    /// The name of the server that `spec` should use now; `spec` is not changed.
    TNLib400::SWCharString validateServer(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    /// Moves `spec` to another server of its cluster.
    void redirectServer(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    /// Marks the server that `spec` names as failed. The second argument is not read.
    void invalidateServer(ServerSpecPtr& spec, const TNLib400::SWCharString& uri = {});
    bool isServerAvailable(ServerSpecPtr& spec);
    void manageCaches();
    void pingCMS(const TNLib400::SWCharString& cms, const OBWStrSeq& sessionIds);
    void pingServers();
    /// The manager's lock: for reading, for writing (both without limit), and the release of one hold of the calling
    /// thread. A failure to take it throws KEPFrameworkException.
    void lock();
    void lockModify();
    void releaseLock();
    /// Releases the BOA and the ORB references.
    void shutdown();

    /// The controller of this manager; null before init().
    ServerController* controller() const { return m_controller.get(); }
    /// The process's manager, or null, quietly, when there is none.
    static TNLib400::CSmartRefCountPtr<ServiceMgr> current();
    /// What the calling thread holds of the manager's lock.
    MRWLock::Holds heldLock() const;

private:
    /// Keyed by cluster and server name: a server's name is only unique inside its cluster.
    using ServerKey = std::pair<TNLib400::SWCharString, TNLib400::SWCharString>;
    using ServiceCache = TNLib400::SIMap<ServerKey, ServiceNames>;

    bool startOrb();
    bool joinOrb();
    bool startClientOrb();
    CORBA_Object* requestService(ImplServ_VEMAFactory* factory, const TNLib400::SWCharString& serviceName,
                                 const TNLib400::SWCharString& factoryUri, ServerSpecPtr& spec);
    CORBA_Object* retryService(const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
                               const TNLib400::SWCharString& uri, const TNLib400::SWCharString& factoryUri,
                               bool choosesServer, const ServerSpecPtr& asked,
                               const TNLib400::SWCharString& firstReason);
    ImplServ_VEMAFactory* refreshedFactory(ServerSpecPtr& spec, const TNLib400::SWCharString& uri, bool choosesServer);
    void refreshServer(const ServerSpecPtr& copy, ServerSpecPtr& spec, const TNLib400::SWCharString& uri,
                       bool choosesServer);
    void rebuildServerEntry(const ServerSpecPtr& copy, const TNLib400::SWCharString& uri,
                            TNLib400::CSmartRefCountPtr<IDirectory>& directory);
    void loadServiceNames(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    bool hostsService(const TNLib400::SWCharString& serviceName, ServerSpecPtr& spec,
                      const TNLib400::SWCharString& uri);
    void loadAdminServiceNames(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);
    bool fetchAdminServiceNames(ImplServ_VEMAFactory& factory, const ServerSpecPtr& spec,
                                const TNLib400::SWCharString& uri, ServiceNames& names);
    bool findCached(const ServiceCache& cache, const ServerSpecPtr& spec, ServiceNames* names);
    void storeIfAbsent(ServiceCache& cache, const ServerSpecPtr& spec, const ServiceNames& names);
    ImplServ_VEMAFactory* factoryOrFail(ServerSpecPtr& spec, const TNLib400::SWCharString& uri);

    CORBA_ORB_var m_orb;
    CORBA_BOA_var m_boa;
    ServiceCache m_services;
    ServiceCache m_adminServices;
    TNLib400::CSmartRefCountPtr<ManagedSessions> m_sessions;
    TNLib400::SISimplePtr<MRWLock> m_lock;
    TNLib400::CSmartRefCountPtr<ServerController> m_controller;
};

/// For the length of a scope, the calling thread gives up what it holds of the process's service manager's lock, and
/// takes the same holds again at its end: a remote call made meanwhile keeps no other thread waiting, whatever the
/// server does. What was looked up under the lock must be looked up again after the scope. A failure to take the
/// lock again is reported; the thread then holds less than before.
class [[nodiscard]] OutsideManagerLock {
public:
    OutsideManagerLock();
    OutsideManagerLock(const OutsideManagerLock&) = delete;
    OutsideManagerLock& operator=(const OutsideManagerLock&) = delete;
    ~OutsideManagerLock();

private:
    TNLib400::CSmartRefCountPtr<ServiceMgr> m_manager;
    MRWLock::Holds m_holds;
};

}  // namespace Keplibhelper400
