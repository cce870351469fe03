// Where the server handlers learn which servers there are: the central server's info store, or a central server's
// port.
#pragma once

#include <cstdint>

#include "keplibhelper/idl/kepi.h"
#include "keplibhelper/propwireob.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class ServerSpec;

using ServerBags = TNLib400::SIArray<TNLib400::CSmartRefCountPtr<CPropWireObject>>;

/// Answers which servers match a specification, as one bag a server. Directories hold no state: any thread may call
/// them, and a copy is a fresh object with one reference.
class KEP_API IDirectory : public TNLib400::CRefCount {
public:
    /// Fills `servers` with the bags found for `spec`. `properties` is the list of property names wanted, separated by
    /// ", ". With `matchMode` 0 the spec's name must match exactly, with any other value it is a LIKE pattern. Throws
    /// KEPFrameworkException on failure; `servers` then keeps what was appended before.
    virtual void find(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec, const TNLib400::SWCharString& sessionUri,
                      const TNLib400::SWCharString& properties, int matchMode, ServerBags& servers) = 0;
};

/// Asks the info store of the spec's central server, under `sessionUri`, for the server objects of a kind. For the
/// central server's own kind, or no kind, it also learns the cluster, and every bag gets SI_CLUSTER_NAME "@cluster".
/// With a group in the spec, SI_GROUP_ID tells which servers are members of it.
///
/// Throws KEPFrameworkException: code 2 when nothing matches, 11 when a group is unknown, 0 for a server error, 10 for
/// a failed call, 13 when memory runs out. When the info store cannot be reached it asserts and finds nothing.
class KEP_API RawCMSDirectory : public IDirectory {
public:
    /// The SI_ID of the object that names the cluster.
    static constexpr int CLUSTER_INFO_OBJID = 4;

    void find(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec, const TNLib400::SWCharString& sessionUri,
              const TNLib400::SWCharString& properties, int matchMode, ServerBags& servers) override;

protected:
    /// Nil when the central server gives no info store. The service manager's exceptions pass on.
    OBObjVar<KEP_KEPi_InfoStoreEx3> getInfoStore(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec,
                                                 const TNLib400::SWCharString& sessionUri);
    /// Runs one query, reading every batch, and appends a bag for each object. The iterator is freed on every way
    /// out.
    void doQuery(KEP_KEPi_InfoStoreEx3* infoStore, const TNLib400::SWCharString& query, ServerBags& servers);
    void unpackToBag(const KEP_KEPi_InfoWireObjects3& results, ServerBags& servers);
    /// Adds to `memberNames` the servers of the groups, and of their sub-groups. A group already in `visitedIds` is
    /// not asked for again.
    void buildServerGroupInfo(const TNLib400::SISet<std::int32_t>& groupIds, KEP_KEPi_InfoStoreEx3* infoStore,
                              TNLib400::SISet<std::int32_t>& visitedIds,
                              TNLib400::SISet<TNLib400::SWCharString>& memberNames);
    /// The members of the list that the property holds; nothing when it holds none.
    static void getManagedProperties(CPropWireObject& bag, std::int32_t propId,
                                     TNLib400::SISet<TNLib400::SWCharString>& names);
    static void getManagedProperties(CPropWireObject& bag, std::int32_t propId, TNLib400::SISet<std::int32_t>& ids);
    /// Asks the info store to free itself. Never throws.
    static void freeResource(KEP_KEPi_InfoStoreEx3* infoStore);
};

/// Lists the service objects that the spec's central server knows, appending to `servers` without emptying it. Only
/// the spec's central server, cluster and kind are used. An empty answer is no error; failures are as for the servers.
class KEP_API ServerServiceDirectory : public RawCMSDirectory {
public:
    void find(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec, const TNLib400::SWCharString& sessionUri,
              const TNLib400::SWCharString& properties, int matchMode, ServerBags& servers) override;
};

/// Asks a central server's port for the IOR of its factory of the spec's kind, and gives one bag that holds it as
/// SI_SERVER_IOR. Only the spec's central server ("host" or "host:port", port 6400 by default) and kind are used. It
/// makes no ORB call.
///
/// Throws KEPFrameworkException: code 3 for a port that is not a number from 1 to 65535, 2 when no IOR is obtained, 13
/// when memory runs out. `servers` is empty whenever it throws.
class KEP_API RawSocketDirectory : public IDirectory {
public:
    void find(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec, const TNLib400::SWCharString& sessionUri,
              const TNLib400::SWCharString& properties, int matchMode, ServerBags& servers) override;
};

}  // namespace Keplibhelper400
