// From a server specification to a server: the handler of each kind, asked under the service manager's lock.
#pragma once

#include "kepframework/server_handler.h"
#include "orb/sequence.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class CMSServerHandler;
class IDirectory;
struct IServiceMgr;
class ServiceMgr;

/// Keeps one handler a server kind, completes a specification with its central server and cluster, and has the kind's
/// handler find, build and choose its server. Every lookup runs under the owning manager's lock, which it takes
/// itself: for reading, and for writing only while something is built or marked. The registry of handlers has a lock
/// of its own, held only for single lookups. Failures are KEPFrameworkException; those of handlers and directories
/// pass on.
class KEP_API ServerController : public TNLib400::CRefCount {
public:
    using Spec = IServerHandler::Spec;

    /// Registers the central-server handler under "dmr", a VUZ handler under "vuz" and the default handler under "".
    /// `owner` must outlive the controller. Throws code 13 when memory runs out.
    explicit ServerController(ServiceMgr* owner);
    ~ServerController() override;
    ServerController(const ServerController&) = delete;
    ServerController& operator=(const ServerController&) = delete;

    /// The controller of the library's own service manager; null for any other implementation of the interface.
    static ServerController* of(IServiceMgr* manager);

    /// The handler serves `kind` from now on.
    void registerHandler(const TNLib400::SWCharString& kind, TNLib400::CSmartRefCountPtr<IServerHandler> handler);
    /// The handler of `kind`; a kind without one gets the default handler, which serves it from then on.
    TNLib400::CSmartRefCountPtr<IServerHandler> findHandler(const TNLib400::SWCharString& kind);
    /// The directory handed to the handlers when they build; may be null.
    void setDirectory(TNLib400::CSmartRefCountPtr<IDirectory> directory);
    /// The directory through which the central-server handler reaches a central server by its name and port.
    void setCMSDirectory(const TNLib400::CSmartRefCountPtr<IDirectory>& directory);

    /// The IOR of the factory of the server chosen for `spec`, which is completed with its central server, cluster
    /// and that server. An unnamed request chooses among the valid servers when there are any.
    /// Throws code 9 when no central server answers for the spec's, 5 when its cluster has none, 2 when no server of
    /// the kind is known, 18 when the handler chooses none, 13 when memory runs out.
    TNLib400::SWCharString getVEMAFactoryIOR(Spec& spec, const TNLib400::SWCharString& uri);
    /// Whether the kind's handler knows a valid server for `spec`.
    bool isServerAvailable(const Spec& spec);
    /// Marks the servers that `spec` names as failed. The second argument is not read.
    void invalidate(const Spec& spec, const TNLib400::SWCharString& unused = {});
    void clearServerInfo(const Spec& spec);
    /// Every handler's cache management, once for each kind it serves. A handler's failure is reported, and the others
    /// go on.
    void manageCaches();
    /// Every handler's ping round, without the manager's lock. A failure ends the round and passes on.
    void pingServers();
    /// The name under which its cluster lists the central server that the client calls `cms`, which may be another
    /// name of its host or the cluster's name: that of the central server that answered under it. What is not known
    /// yet is built through `uri`; `cms` itself when it cannot be reached now.
    TNLib400::SWCharString ownNameOf(const TNLib400::SWCharString& cms, const TNLib400::SWCharString& uri);
    /// Gives `spec` the own name of its central server (ownNameOf()), also as its name when it is of the CMS kind and
    /// named as its central server.
    void nameCentralServer(Spec& spec, const TNLib400::SWCharString& uri);
    /// Sends the central server's pinger the ids; nothing for none, or when no pinger of it is known. A failed ping is
    /// traced.
    void ping(const TNLib400::SWCharString& cms, const OBWStrSeq& sessionIds);

    /// The name of the live server that `spec` should use now, which is the named one while it is valid. When the
    /// spec allows replacement, another server of the same cluster may be chosen; without a known cluster none is.
    /// `spec` is not changed. Failures of building are traced and passed over. Throws code 9 when no valid server is
    /// found, 18 when the handler chooses none.
    TNLib400::SWCharString validateServer(const Spec& spec, const TNLib400::SWCharString& uri);
    /// Moves `spec` to a valid server of its cluster, learning the cluster first when it is missing; leaves it alone
    /// when the handler chooses none. Throws code 9 when no central server answers, 19 when the cluster has no valid
    /// server of the kind, 13 when memory runs out; a failure to build the cluster passes on.
    void redirectServer(Spec& spec, const TNLib400::SWCharString& uri);

    /// The central-server handler, which the manager's retries rebuild through.
    CMSServerHandler& cmsHandler() const { return *m_cmsHandler; }
    /// The directory set now, for the handlers; may be null. A build holds this reference of its own while it asks
    /// the directory, so that one set meanwhile frees it only once the answer is in.
    TNLib400::CSmartRefCountPtr<IDirectory> directory() const;

private:
    class ManagerLock;
    using BagSet = IServerHandler::BagSet;
    using Handlers = TNLib400::SIArray<TNLib400::CSmartRefCountPtr<IServerHandler>>;

    void completeCentralServer(Spec& spec, const TNLib400::SWCharString& uri, ManagerLock& lock);
    void completeFromCms(Spec& spec, const TNLib400::SWCharString& uri, ManagerLock& lock);
    void completeFromCluster(Spec& spec, const TNLib400::SWCharString& cms);
    void useOwnName(Spec& spec);
    bool findCentralServer(const Spec& cmsSpec, const TNLib400::SWCharString& uri, ManagerLock& lock, BagSet& bags);
    bool queryCentralServer(const Spec& cmsSpec, BagSet& bags);
    void findServers(IServerHandler& handler, Spec& spec, const TNLib400::SWCharString& uri, ManagerLock& lock,
                     BagSet& bags);
    bool replacementCluster(const Spec& spec, Spec& cluster);
    bool findValidReplacement(IServerHandler& handler, const Spec& spec, const Spec& cluster,
                              const TNLib400::SWCharString& uri, bool build, BagSet& bags);
    bool findValidInPhaseTwo(IServerHandler& handler, const Spec& spec, bool replace, const Spec& cluster,
                             const TNLib400::SWCharString& uri, BagSet& bags);
    void findClusterServers(IServerHandler& handler, Spec& copy, const TNLib400::SWCharString& uri, ManagerLock& lock,
                            BagSet& bags);
    Handlers snapshot();

    TNLib400::SIMap<TNLib400::SWCharString, TNLib400::CSmartRefCountPtr<IServerHandler>> m_handlers;
    TNLib400::CSmartRefCountPtr<CMSServerHandler> m_cmsHandler;
    TNLib400::CSmartRefCountPtr<AbstractServerHandler> m_defaultHandler;
    ServiceMgr* m_serviceMgr;
    /// Guarded by m_registryLock, with the handlers.
    TNLib400::CSmartRefCountPtr<IDirectory> m_directory;
    mutable TNLib400::CS_Wrapper m_registryLock;
};

}  // namespace Keplibhelper400
