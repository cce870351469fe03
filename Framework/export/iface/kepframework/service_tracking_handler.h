// A server handler for the kinds whose clients ask for a named service: it also keeps which services each cached
// server hosts, and can keep each server's pinger.
#pragma once

#include <cstdint>

#include "kepframework/server_handler.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A client program's policy for one service name. The library has none of its own.
class KEP_API IServiceHandler : public TNLib400::CRefCount {
public:
    IServiceHandler() = default;
    IServiceHandler(const IServiceHandler&) = default;
    IServiceHandler& operator=(const IServiceHandler&) = default;
    ~IServiceHandler() override = default;

    /// Whether `service` may be used on the server of the bag.
    virtual bool isServiceAvailable(TNLib400::CSmartRefCountPtr<CPropWireObject>& server,
                                    const TNLib400::SWCharString& service) = 0;
    /// Whether this handler chooses among candidate servers itself.
    virtual bool canSelectServer() = 0;
    /// One of `servers`, taken as the choice unchecked.
    virtual TNLib400::CSmartRefCountPtr<CPropWireObject> selectServer(
        const TNLib400::SISet<TNLib400::CSmartRefCountPtr<CPropWireObject>>& servers) = 0;
};

/// Besides the server bags, a services set with one bag for each service that a valid server's factory lists:
/// SI_CLUSTER_NAME, SI_SERVER and SI_SERVICE, indexed on those three. A request that names a service finds only the
/// servers that host it, as copies of their bags carrying SI_SERVICE, and each kind and service pair has its own
/// rotation. Callers serialise their use of one handler, as for the base.
class KEP_API AbstractNewServerHandler : public AbstractServerHandler {
public:
    static constexpr const char16_t* DEFAULT_NEW_SERVER_QUERY_IDS =
        u"SI_SERVER_NAME, SI_SERVER_KIND, SI_SERVER_IOR, SI_TIMESTAMP, SI_DISABLED";
    /// The property (SI_VALUE) under which a server bag keeps the IOR of its pinger.
    static constexpr int SERVER_PINGER = 1924;
    /// The call time-out on a server's factory while it is asked for its pinger or its services.
    static constexpr std::uint32_t INITIAL_TIMEOUT_IN_MILLISECONDS = 20000;

    AbstractNewServerHandler();
    AbstractNewServerHandler(TNLib400::SIArray<std::int32_t>& serverIndexIds,
                             TNLib400::SIArray<Comparator>& serverComparators);
    AbstractNewServerHandler(TNLib400::SIArray<std::int32_t>& serverIndexIds,
                             TNLib400::SIArray<Comparator>& serverComparators,
                             TNLib400::SIArray<std::int32_t>& serviceIndexIds,
                             TNLib400::SIArray<Comparator>& serviceComparators);
    /// A copy shares the services set of its source.
    AbstractNewServerHandler(const AbstractNewServerHandler& other);
    AbstractNewServerHandler& operator=(const AbstractNewServerHandler& other);

    /// Whether buildServerInfo fetches each valid server's pinger. False unless set.
    void pingerNeeded(bool needed) { m_pingerNeeded = needed; }
    bool isPingerNeeded() const { return m_pingerNeeded; }
    /// The services set itself, shared.
    TNLib400::CSmartRefCountPtr<QBSet> getServices() const;

    /// Without a service name in the spec, the base's answer; with one, copies of the matching servers that host it.
    bool queryServer(const Spec& spec, bool validOnly, BagSet& bags) override;
    /// Replaces the servers' bags and their service bags. A server whose pinger or services cannot be had because of
    /// a failed call is marked INVALID_FAILED; `text` is not used. Builds and clears of one kind at one central server,
    /// by one handler and its copies, take turns, and each gives the service manager's lock up while it waits on a
    /// server; a server is not found while its services are asked for. A build that had to wait asks nothing when the
    /// cache then holds a valid server for the spec.
    void buildServerInfo(const Spec& spec, const TNLib400::SWCharString& text,
                         TNLib400::CSmartRefCountPtr<IDirectory>& directory) override;
    /// Also drops the service bags of the spec's server in its cluster. Waits for a build under way, as the base does.
    void clearServerInfo(const Spec& spec) override;
    /// The service handler of the first bag's service chooses when it wants to; otherwise round robin per kind and
    /// service.
    Bag selectServer(const BagSet& bags) override;

protected:
    ~AbstractNewServerHandler() override;

    /// Lists the services of a valid server's factory into the services set. Failures are as for buildServerInfo. The
    /// factory is asked without the service manager's lock, and the server's bag is changed meanwhile: it must be one
    /// that the build has not cached yet. What the factory lists is filed once the lock is held again.
    virtual void addServices(Bag& server, const TNLib400::SWCharString& cluster,
                             const TNLib400::SWCharString& serverName);
    /// VALID, or INVALID for a disabled server.
    virtual void setServerValidity(Bag& server);

public:
    // Declared after the two above, which it follows in the order of the operations.
    /// What the service handler of `service` says; true when there is none.
    virtual bool isServiceAvailable(Bag& server, const TNLib400::SWCharString& service);

protected:
    /// Registers `handler` for `service`, replacing one registered before.
    void addServiceHandler(const TNLib400::SWCharString& service,
                           TNLib400::CSmartRefCountPtr<IServiceHandler>& handler);
    /// The name of the service whose CUID is `cuid`, empty when the central server knows none. The names are asked of
    /// the central server until it knows some, and then kept for the process. The directory's exceptions pass on.
    TNLib400::SWCharString getServiceNames(const TNLib400::SWCharString& cuid, const Spec& spec);

private:
    static bool isValidServer(const Bag& server);
    void setPinger(Bag& server);
    void addServiceBag(const TNLib400::SWCharString& cluster, const TNLib400::SWCharString& serverName,
                       const TNLib400::SWCharString& service);

    bool m_pingerNeeded = false;
    TNLib400::SIMap<TNLib400::SWCharString, TNLib400::CSmartRefCountPtr<IServiceHandler>> m_serviceHandlers;
    TNLib400::CSmartRefCountPtr<QBSet> m_services;
};

}  // namespace Keplibhelper400
