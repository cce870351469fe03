// The configured server's model, and the bag helpers that its sources share.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "keplibhelper/idl/kepi.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireob.h"
#include "threads/locks.h"
#include "tnlib/arguments.h"
#include "tnlib/ref_count.h"
#include "tnlib/server.h"

namespace Keplibhelper400 {

using ConstBagPtr = TNLib400::CSmartRefCountPtr<const CWireObject>;
using BagPtr = TNLib400::CSmartRefCountPtr<CWireObject>;

/// The model of a configured server. Every member takes the model lock for itself; hold lock() across several of them
/// to see one state. The parent objects (services, container, node, install) are stored whole and never changed; the
/// server object and the response are changed in place, only under the lock.
class KEP_LOCAL VEMASimpleFactory2::PrivateData {
public:
    PrivateData() = default;
    PrivateData(TNLib400::CSmartRefCountPtr<TNLib400::SIServer> server, const TNLib400::CParamLineArgs& args)
        : m_server(std::move(server)), m_args(args) {}

    /// The recursive model lock. Take it with JTCLockGuard.
    const JTCRecursiveMutex& lock() const { return m_lock; }

    void setConfigStale(bool stale);
    bool isConfigStale() const;
    void setDesiredEnableState(bool enable);
    bool getDesiredEnableState() const;
    void setConfigValid(bool valid);
    bool isConfigValid() const;
    /// Written only by the constructor, so it takes no lock.
    TNLib400::CSmartRefCountPtr<TNLib400::SIServer> getServer() const { return m_server; }

    ConstBagPtr getServicesObject() const;
    ConstBagPtr getContainerObject() const;
    ConstBagPtr getNodeObject() const;
    ConstBagPtr getInstallObject() const;
    void setServicesObject(ConstBagPtr bag);
    void setContainerObject(ConstBagPtr bag);
    void setNodeObject(ConstBagPtr bag);
    void setInstallObject(ConstBagPtr bag);

    /// The live server object and response: only under lock(), and never handed out of the model.
    BagPtr getServerObject() const;
    BagPtr getResponseObject() const;
    void setServerObject(BagPtr bag);
    void setResponseObject(BagPtr bag);
    /// A copy of the server object, which later merges leave alone; null before the first full message. Throws
    /// std::bad_alloc.
    ConstBagPtr snapshotServerObject() const;

    /// Each failed slot is reported.
    bool modelIsComplete() const;
    bool modelIsCompleteExceptForServer() const;

private:
    template <class Slot>
    Slot get(const Slot& slot) const;
    template <class Slot>
    void set(Slot& slot, Slot bag);
    bool checkSlots(bool withServer) const;
    bool setFlag(bool& flag, bool value);
    bool getFlag(const bool& flag) const;

    const TNLib400::CSmartRefCountPtr<TNLib400::SIServer> m_server{};
    const TNLib400::CParamLineArgs m_args{};
    bool m_configStale = true;
    bool m_targetDisabled = true;
    bool m_configValid = false;
    ConstBagPtr m_services;
    ConstBagPtr m_container;
    ConstBagPtr m_node;
    ConstBagPtr m_install;
    BagPtr m_serverObj;
    BagPtr m_responseObject;
    JTCRecursiveMutex m_lock;
};

namespace config {

/// The failure to allocate that this library throws itself, with the text that its callers know.
struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

// Taking a message apart. Each returns null for a message that lacks the object; `o_error` tells a malformed array.

const CWireObject* ExtractObjectBagFromModelObjects(std::int32_t propId, const CWireObject* msg, bool& o_error);
ConstBagPtr ExtractServer(bool& o_error, const CWireObject* msg);
ConstBagPtr ExtractServiceContainer(bool& o_error, const CWireObject* msg);
ConstBagPtr ExtractEnterpriseNode(bool& o_error, const CWireObject* msg);
ConstBagPtr ExtractInstall(bool& o_error, const CWireObject* msg);
/// A copy of the whole list of services. Throws std::bad_alloc.
ConstBagPtr ExtractServices(const CWireObject* msg, bool& o_error);

/// A server object with update edges and no full ones.
bool IsDeltaMessage(const CWireObject* server);
bool EdgesCarryBag(std::int32_t propId, const CWireObject* edges);
bool MessageHasConfigChanges(const ConstBagPtr& server);
bool MessageHasAuditChanges(const ConstBagPtr& server);

// Versions and merges. None takes a lock: the callers hold the model's.

bool VersionCheck(const ConstBagPtr& baseline, const ConstBagPtr& incoming);
bool VersionCheckEdges(const CWireObject& baselineEdges, const CWireObject* incomingEdges);
bool ApplyConfigActualDelta(CWireObject* dest, const CWireObject* src, std::int32_t propId);
void ApplyEdgeDelta(const CWireObject* srcEdges, CWireObject* destEdges, std::int32_t propId);
void CopyObjectVersion(const CWireObject* src, CWireObject* dest);
void CopyEdgeVersions(const CWireObject* srcEdges, CWireObject* destEdges);
void StampUpdateVersions(const ConstBagPtr& serverObj, const BagPtr& response);
void RetainEdgesPresentIn(CWireObject* edges, const CWireObject* reference);
void PruneUpdateEdges(const BagPtr& response, const ConstBagPtr& incomingServer);
bool ReflectPublishedDisabledState(CWireObject* response, const BagPtr& serverObj);
/// A copy of a message's server object that the model can write: no property that it writes is read-only.
BagPtr WritableServerCopy(const CWireObject& server);

/// The first element of a list of edges whose SI_ID is `id`, or null. Good as long as CWireObject::GetPropBag() says.
const CWireObject* FindEdgeById(const CWireObject* edges, std::int32_t id);
/// The same, opened for writing, so that it can be changed in place.
CWireObject* FindEdgeByIdForWrite(CWireObject* edges, std::int32_t id);

/// A nested bag as its holder keeps it, shared, or null when `id` holds no bag.
ConstBagPtr SharedBag(const CWireObject& bag, std::int32_t id);

/// The IDL forms of model objects. False, after an assertion, for a bag that lacks SI_NAME, SI_OBTYPE, SI_ID or
/// SI_PARENTID, and for a lack of memory; the fields read before the fault stay written.
bool ConvertFromWireObject(KEP_KEPi_info_wire_ob& dst, const CWireObject* src);
bool ConvertFromWireObject(KEP_KEPi_info_wire_ob3& dst, const ConstBagPtr& src);
/// `dst` gets a new sequence, and the objects up to the first that does not convert.
bool ConvertFromEx3WireObject(const std::vector<ConstBagPtr>& src, OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob>>& dst);
bool ConvertFromEx3WireObject(const std::vector<ConstBagPtr>& src, OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob3>>& dst);

}  // namespace config

}  // namespace Keplibhelper400
