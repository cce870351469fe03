// What the client knows about the servers of one kind: a cache of server bags, how a specification is looked up in it,
// how it is filled from a directory, and how one server is chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "kepframework/directory.h"
#include "kepframework/qbset.h"
#include "keplibhelper/propwireob.h"
#include "orb/object.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class ServerSpec;

namespace handlers {
class TurnTable;
}

/// The handler of one server kind, as the server controller sees it. Handlers are counted and never copied by the
/// framework. They take no lock over their cache: the caller holds the service manager's lock, for reading around the
/// lookups (queryServer, queryCluster, fillServerSpec, getServerIOR, selectServer) and for writing around everything
/// that changes the cache. The framework's handlers give that lock up for the length of each remote call of a build
/// (OutsideManagerLock), so other threads may change the cache meanwhile.
class KEP_API IServerHandler : public TNLib400::CRefCount {
public:
    using Bag = TNLib400::CSmartRefCountPtr<CPropWireObject>;
    using BagSet = QBBagSet;
    using Spec = TNLib400::CSmartRefCountPtr<ServerSpec>;

    IServerHandler() = default;
    IServerHandler(const IServerHandler&) = default;
    IServerHandler& operator=(const IServerHandler&) = default;
    ~IServerHandler() override = default;

    /// Marks the servers that were not refreshed in time as no longer valid.
    virtual void manageCache() = 0;
    /// Replaces `bags` by the cached servers that match `spec`, only the valid ones when `validOnly` is set; true when
    /// there is at least one.
    virtual bool queryServer(const Spec& spec, bool validOnly, BagSet& bags) = 0;
    /// The same for any server of the spec's kind, central server and cluster, whatever its name.
    virtual bool queryCluster(const Spec& spec, bool validOnly, BagSet& bags) = 0;
    /// Asks `directory` for the servers of `spec` and replaces their bags in the cache. The directory's exceptions pass
    /// on.
    virtual void buildServerInfo(const Spec& spec, const TNLib400::SWCharString& text,
                                 TNLib400::CSmartRefCountPtr<IDirectory>& directory) = 0;
    /// The same for every server of the spec's kind.
    virtual void buildClusterInfo(const Spec& spec, const TNLib400::SWCharString& text,
                                  TNLib400::CSmartRefCountPtr<IDirectory>& directory) = 0;
    /// Drops the cached bags of the servers that match `spec`.
    virtual void clearServerInfo(const Spec& spec) = 0;
    /// Appends to `specs` the requests to try when `spec` finds nothing; false when there are none.
    virtual bool serversSpec(const Spec& spec, const TNLib400::SWCharString& text,
                             const TNLib400::CSmartRefCountPtr<IDirectory>& directory,
                             TNLib400::SIArray<Spec>& specs) = 0;
    /// One of `bags`, which must not be empty. Safe while other threads select too.
    virtual Bag selectServer(const BagSet& bags) = 0;
    /// Completes `spec` with the name, kind, cluster and central server of `bag`.
    virtual void fillServerSpec(const Bag& bag, Spec& spec) = 0;
    /// One keep-alive round to the servers that want one.
    virtual void pingServers() = 0;
    /// The IOR to ask for the spec's service on the server of `bag`; false when there is none.
    virtual bool getServerIOR(const Bag& bag, const Spec& spec, TNLib400::SWCharString& ior) = 0;
    /// Marks the cached servers that match `spec` as failed; they stay cached.
    virtual void invalidateServer(const Spec& spec) = 0;
};

/// The handler of every kind that has none of its own, and the base of the others. A server bag is what a directory
/// returned, plus SI_SERVER (the name), SI_DMR_NAME and SI_CLUSTER_NAME (from the request), SI_SERVER_TIMESTAMP (when
/// it was built, on the core clock) and SI_SERVER_VALID (VALID, INVALID or INVALID_FAILED).
class KEP_API AbstractServerHandler : public IServerHandler {
public:
    using Comparator = QBComparator;

    static constexpr std::int32_t DMR_NAME = 183;
    static constexpr std::int32_t SERVER_NAME = 80;
    static constexpr std::int32_t SERVER_VALID = 697;
    static constexpr std::int32_t SERVER_TIMESTAMP = 698;
    static constexpr std::int32_t SI_TIMESTAMP = 242;
    /// The values of SI_SERVER_VALID.
    static constexpr std::int32_t VALID = 0;
    static constexpr std::int32_t INVALID = 1;
    static constexpr std::int32_t INVALID_FAILED = 2;
    static constexpr const char16_t* DEFAULT_QUERY_IDS =
        u"SI_SERVER_NAME, SI_SERVER_KIND, SI_SERVER_IS_ALIVE, SI_SERVER_IOR, SI_TIMESTAMP, SI_DISABLED";

    /// A cache indexed on SI_CLUSTER_NAME, SI_DMR_NAME (by CMSComparator), SI_SERVER, SI_NAME, SI_SERVER_KIND and
    /// SI_GROUP_ID.
    AbstractServerHandler();
    /// A cache with these indexes, taken pairwise; arrays of unequal length are reported, and used all the same.
    AbstractServerHandler(const TNLib400::SIArray<std::int32_t>& indexes,
                          const TNLib400::SIArray<Comparator>& comparators);
    /// A copy shares the cache, and has its own selection counters and lock.
    AbstractServerHandler(const AbstractServerHandler& other);
    AbstractServerHandler& operator=(const AbstractServerHandler& other);
    ~AbstractServerHandler() override;

    /// Appends a property to those asked of directories. False, reported, for an empty name or an unknown id.
    bool addQueryProperty(const TNLib400::SWCharString& name);
    bool addQueryProperty(std::int32_t id);
    /// Adds an index to the cache; bags already cached are not in it. False, reported, for an empty name.
    bool addIndexProperty(std::int32_t id, Comparator comparator = nullptr);
    bool addIndexProperty(const TNLib400::SWCharString& name, Comparator comparator = nullptr);

    /// The cache itself, shared.
    TNLib400::CSmartRefCountPtr<QBSet> getServers() const;
    void setServers(const TNLib400::CSmartRefCountPtr<QBSet>& servers);
    void addServer(const Bag& bag);

    void manageCache() override;
    bool queryServer(const Spec& spec, bool validOnly, BagSet& bags) override;
    bool queryCluster(const Spec& spec, bool validOnly, BagSet& bags) override;
    /// `text` is not used here. Builds and clears of the same kind at the same central server take turns
    /// (m_buildTurn); a build that had to wait for its turn asks nothing when the cache then holds a valid server for
    /// the spec.
    void buildServerInfo(const Spec& spec, const TNLib400::SWCharString& text,
                         TNLib400::CSmartRefCountPtr<IDirectory>& directory) override;
    /// Builds every server of the spec's kind. One that waited for its turn asks nothing when the cache then holds a
    /// valid server that the caller takes: the one that the spec names, or any when the spec names none or its server
    /// may be replaced within the spec's cluster.
    void buildClusterInfo(const Spec& spec, const TNLib400::SWCharString& text,
                          TNLib400::CSmartRefCountPtr<IDirectory>& directory) override;
    /// Waits, without the service manager's lock, for the builds under way of the servers that it clears (of the
    /// spec's kind at its central server, every kind or every central server where the spec names none), so that what
    /// they file is cleared too.
    void clearServerInfo(const Spec& spec) override;
    /// A spec that prefers a group may fall back to the same request without it.
    bool serversSpec(const Spec& spec, const TNLib400::SWCharString& text,
                     const TNLib400::CSmartRefCountPtr<IDirectory>& directory, TNLib400::SIArray<Spec>& specs) override;
    /// The first choice for a kind is at random, each later one the next server in turn. An empty set is reported and
    /// gives null.
    Bag selectServer(const BagSet& bags) override;
    void fillServerSpec(const Bag& bag, Spec& spec) override;
    /// Does nothing here.
    void pingServers() override;
    /// The bag's SI_SERVER_IOR; false, reported, when it has none.
    bool getServerIOR(const Bag& bag, const Spec& spec, TNLib400::SWCharString& ior) override;
    void invalidateServer(const Spec& spec) override;
    /// Adds the terms of the spec's criteria to `query`, parsing them once for the spec. False, reported, when the
    /// criteria do not parse or do not apply; the query then has no term of them.
    virtual bool processCriteria(const Spec& spec, TNLib400::CSmartRefCountPtr<QBQuery>& query);

    /// The cached bags that match every term, property id to text.
    bool query(const TNLib400::SIMap<std::int32_t, TNLib400::SWCharString>& terms, BagSet& bags);

    /// Keeps the bags whose SI_SERVER_VALID is `value`.
    static void filterServers(BagSet& bags, std::int32_t value);
    /// Drops the bags without SI_SERVER, and those of the server `name`, letter case ignored.
    static void filterServersByServerName(BagSet& bags, const TNLib400::SWCharString& name);

protected:
    /// VALID for a bag just read from a directory, unless the cache had the server marked INVALID_FAILED and a ping
    /// of its factory does not show it alive. Adopts the calling thread.
    std::int32_t checkServerAliveness(const Bag& bag);
    /// Round robin over `bags`, with one position for each `kind`; the first is drawn at random. The order is that of
    /// the servers' names, central servers and clusters, so it does not depend on where the bags are in memory.
    Bag selectServerEx(const BagSet& bags, const TNLib400::SWCharString& kind);
    /// Bounds the later calls through `object` by `milliseconds`: the holder gets the bounded reference. Nothing
    /// happens for nil, for 0, or without a service manager.
    static void setTimeoutPolicy(std::uint32_t milliseconds, CORBA_Object_var& object);

    /// The property list asked of directories, names separated by ", ".
    TNLib400::SWCharString m_queryIds;
    TNLib400::CSmartRefCountPtr<QBSet> m_servers;
    /// Per kind, the next round-robin position. Guarded by m_lock.
    TNLib400::SIMap<TNLib400::SWCharString, std::int32_t> m_selectionCounters;
    TNLib400::CS_Wrapper m_lock;
    /// The session URI under which directories are asked.
    static inline const char16_t* TEMP_URI = u"vema:iiop://;S2SDSCVRY=true";
    /// A turn is taken for its length by each build and each clear of the cache, for the kind and the central server
    /// that it fills or empties; turns that may name the same servers are granted in the order asked for, so that what
    /// a build files is newer than what any build or clear of those servers before it left. Builds and clears of other
    /// kinds or central servers do not wait for it. Waited for without the service manager's lock; shared by copies,
    /// as the cache is.
    std::shared_ptr<handlers::TurnTable> m_buildTurn;

private:
    TNLib400::CSmartRefCountPtr<QBQuery> buildServerQuery(const Spec& spec);
    bool getServerPropertyBag(const Spec& spec, BagSet& bags);
    void refreshBag(const Bag& bag, const Spec& spec, std::int32_t now);
    std::uint32_t firstPosition(std::uint32_t count);

    /// Draws the first positions. Guarded by m_lock.
    std::minstd_rand m_random;
};

/// Compares two central-server addresses, "host" or "host:port" (6400 when none is written): by port, then by host
/// letter case ignored, a host and the same host with its domain part being one. Numeric addresses compare whole.
KEP_API int CMSComparator(const TNLib400::SWCharString& a, const TNLib400::SWCharString& b);

}  // namespace Keplibhelper400
