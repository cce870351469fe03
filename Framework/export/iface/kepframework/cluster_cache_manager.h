// The remembered members of the clusters of central servers, kept in the registry so that a client that knows one
// name of a cluster can reach the others.
#pragma once

#include "keplibhelper/registry_keys.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The machine's list of clusters under "Enterprise".
class KEP_API DMRClusterMembersRegistry : public TNLib400::EnterpriseRegistry {
public:
    explicit DMRClusterMembersRegistry(const TNLib400::SWCharString& subKey) : EnterpriseRegistry(true, subKey) {}
};

/// The user's list of clusters under "Enterprise".
class KEP_API UserDMRClusterMembersRegistry : public TNLib400::UserCompanyRegistry {
public:
    explicit UserDMRClusterMembersRegistry(const TNLib400::SWCharString& subKey) : UserCompanyRegistry(u"Enterprise") {
        appendKey(subKey);
    }
};

/// Thrown by GetCachedMembers() when a name may belong to several clusters and none for certain.
class KEP_API MultiClusterException {};

/// Reads and updates the stored clusters: one value a cluster, named "@cluster", whose data lists its members (a host,
/// or "host:port"), each followed by ";". Values whose names are not cluster names are left alone.
///
/// Every call reads the registry afresh and holds this object's lock for its length. An update reads and rewrites the
/// key under the registry's own lock, so updates from other objects and processes lose nothing of each other. Registry
/// failures are not reported: what cannot be read is empty, and a damaged key is not written.
class KEP_API CDMRClusterCacheManager {
public:
    /// The machine's key "CMSClusterMembers", or `subKey`. Every manager reads and writes the user's key
    /// "CMSClusterMembers", as clients on current systems do; the machine's key is kept for those of older ones.
    CDMRClusterCacheManager();
    explicit CDMRClusterCacheManager(const TNLib400::SWCharString& subKey);
    CDMRClusterCacheManager(const CDMRClusterCacheManager&) = default;
    CDMRClusterCacheManager& operator=(const CDMRClusterCacheManager&) = default;
    virtual ~CDMRClusterCacheManager() = default;

    /// A name that starts with "@". "@" alone is one.
    static bool IsClusterName(const TNLib400::SWCharString& name) { return name.starts_with(u'@'); }
    /// Replaces `members` by those of a stored list, unquoted. Text after the last ";" is no member. True when there
    /// are some.
    static bool ClusterListToSet(const TNLib400::SWCharString& list,
                                 TNLib400::SISet<TNLib400::SWCharStringCI>& members);
    /// Replaces `list` by the stored form of the members.
    static void ClusterSetToList(const TNLib400::SISet<TNLib400::SWCharStringCI>& members,
                                 TNLib400::SWCharString& list);

    /// For a cluster name: its stored list. For a server's name: the cluster that lists it and that cluster's list, or,
    /// when none does, no cluster and the name as the only member. True when `members` is not empty.
    /// Throws MultiClusterException when several clusters may list the server and none certainly does; the out
    /// arguments then hold the last of them.
    bool GetCachedMembers(const TNLib400::SWCharStringCI& name, TNLib400::SWCharString& cluster,
                          TNLib400::SWCharString& members) const;
    /// Stores the members of a cluster, in lower case, unless it has them already, letter case ignored. Each new
    /// member leaves every other cluster, and a cluster left with none is removed. With `keepRemoved`, the members
    /// that the new list lacks stay, after it. For a name that is no cluster name, only the members leave their
    /// clusters.
    void UpdateCache(const TNLib400::SWCharString& cluster, const TNLib400::SWCharString& members,
                     bool keepRemoved) const;

private:
    const TNLib400::Registry& keyInUse() const;

    mutable TNLib400::CS_Wrapper m_lock;
    DMRClusterMembersRegistry m_key;
};

/// The manager of the back-end servers, whose machine key is "CMSBackendClusterMembers". It shares the user's
/// "CMSClusterMembers" with every other manager.
class KEP_API CClusterCacheManagerBackend : public CDMRClusterCacheManager {
public:
    CClusterCacheManagerBackend();
};

}  // namespace Keplibhelper400
