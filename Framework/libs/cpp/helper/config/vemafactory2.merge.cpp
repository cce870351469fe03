// Version checks of incoming server objects, their merge into the model, and the response's reconciliation.
#include <unordered_set>
#include <vector>

#include "keplibhelper/wireobjhelper.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400::config {

using namespace TNLib400;

namespace {

struct EdgeIds {
    std::int32_t services;
    std::int32_t containers;
};

// Ids of the full edges, which are also the ones under which the model's own edges are looked up,
// whatever kind the message brings.
constexpr EdgeIds kFullEdges = {WP_SI_HOSTED_SERVICES_N, WP_SI_CONFIGURED_CONTAINERS_N};
constexpr EdgeIds kUpdateEdges = {WP_SI_ADM_UPD_SI_SERVICE_N, WP_SI_ADM_UPD_SI_SERVICECONTAINER_N};

/// The edges that a server object brings. One with both kinds is a full one, and only its full edges count, so that
/// what is merged is what was checked.
EdgeIds incomingEdges(const CWireObject* server) {
    // A server object without any edges gets the full ids too; the lookups then find no bag and
    // nothing is checked or merged.
    return IsDeltaMessage(server) ? kUpdateEdges : kFullEdges;
}

// Treats a property of another type like an absent one. The pointer is borrowed from bag.
const CWireObject* bagOrNull(const CWireObject& bag, std::int32_t id) {
    return bag.isBagProp(id) ? &bag.GetPropBag(id) : nullptr;
}

// Returns 0 when the id is missing, which cannot be told from a real id of 0. Callers therefore
// have to test found as well.
std::int32_t edgeId(const CWireObject& edge, bool& found) {
    std::int32_t id = 0;
    found = edge.GetPropLong(WP_SI_ID_N, id) != 0;
    return id;
}

/// Some number from 1 to SI_TOTAL has no entry.
bool malformedEdges() {
    TN_FAIL("baselineEdges.isExistingPropName( name )", "VersionCheckEdges - malformed array property bag of edges");
    return false;
}

// An edge passes when the message does not mention it or brings it with the same or a higher
// version. A missing id on the model's edge, or a missing version on either side of a matched
// pair, fails the whole check.
bool edgeIsNotOlder(const CWireObject& oldEdge, const CWireObject* incomingEdges) {
    bool hasId = false;
    const std::int32_t id = edgeId(oldEdge, hasId);
    if (!hasId) {
        TN_FAIL("oldEdge.GetPropLong( WP_SI_ID_N, id )", "VersionCheckEdges - malformed edge bag; missing SI_ID");
        return false;
    }
    const CWireObject* const newEdge = FindEdgeById(incomingEdges, id);
    // A message may bring just some of the model's edges; those it leaves out have nothing to be
    // compared with.
    if (!newEdge) return true;
    std::int32_t newVer = 0;
    if (!newEdge->GetPropLong(WP_SI_OBJ_VERSION_N, newVer)) {
        TN_FAIL("newEdge->GetPropLong( WP_SI_OBJ_VERSION_N, newVer )",
                "VersionCheckEdges - incoming edge is missing its SI_OBJ_VERSION");
        return false;
    }
    std::int32_t oldVer = 0;
    if (!oldEdge.GetPropLong(WP_SI_OBJ_VERSION_N, oldVer)) {
        TN_FAIL("oldEdge.GetPropLong( WP_SI_OBJ_VERSION_N, oldVer )",
                "VersionCheckEdges - baseline edge is missing its SI_OBJ_VERSION");
        return false;
    }
    // Equal versions pass: 5 against 5 is accepted, 5 in the model against 4 in the message is
    // refused.
    return oldVer <= newVer;
}

/// Checks one kind of edges. `baselineId` names the model's full edges, `incomingId` the message's.
bool edgesAreNotOlder(const CWireObject& baseline, std::int32_t baselineId, const CWireObject& incoming,
                      std::int32_t incomingId, const char* missing) {
    // The model must have its full edge bag even when the message brings no edges of this kind.
    // The later merge relies on that bag being there.
    if (!baseline.isBagProp(baselineId)) {
        TN_FAIL(baselineId == WP_SI_CONFIGURED_CONTAINERS_N
                    ? "baseline->isExistingPropName( WP_SI_CONFIGURED_CONTAINERS_N )"
                    : "baseline->isExistingPropName( WP_SI_HOSTED_SERVICES_N )",
                missing);
        return false;
    }
    const CWireObject* const edges = bagOrNull(incoming, incomingId);
    if (edges && !VersionCheckEdges(baseline.GetPropBag(baselineId), edges)) {
        TN_TRACE("VersionCheck - edges version check failed; version check failed.");
        return false;
    }
    return true;
}

/// Replaces the `propId` bag of `destEdge` by that of `srcEdge`, and takes over its version.
void applyEdge(const CWireObject& srcEdge, CWireObject& destEdge, std::int32_t propId) {
    if (srcEdge.isBagProp(propId)) {
        // A property of another type under this id is removed first, so that SetPropBag does not
        // meet it.
        if (destEdge.isExistingPropName(propId) && !destEdge.isBagProp(propId)) destEdge.RemovePropW(propId);
        destEdge.SetPropBag(propId, 0).Set(srcEdge.GetPropBag(propId), PropOptions::ePropNoFilter, false);
    }
    std::int32_t version = 0;
    // The version is taken over even when srcEdge has no propId bag. An edge's version can thus
    // rise during the configuration merge, before the audit merge runs, which is why versions are
    // checked beforehand and not between the merges.
    if (srcEdge.GetPropLong(WP_SI_OBJ_VERSION_N, version)) destEdge.SetPropLong(WP_SI_OBJ_VERSION_N, version, 0);
}

// Read-only flags of a message's server object must not reach the model, which writes its own copy.

bool hasReadOnly(const CWireObject& bag) {
    // Looks at the properties of this one bag and does not descend into nested bags; the edge
    // functions below handle the deeper levels.
    for (auto it = bag.GetPropertyIterator(); !it.atEnd(); it.advance()) {
        if (it.holder()->isPropBitSet(PropOptions::ePropReadOnly)) return true;
    }
    return false;
}

void clearReadOnly(CWireObject& bag) {
    for (auto it = bag.GetPropertyIterator(); !it.atEnd(); it.advance()) {
        if (!it.holder()->isPropBitSet(PropOptions::ePropReadOnly)) continue;
        // The flag is cleared on a new holder of the same version, and that one takes the place of
        // the flagged property.
        const TypeHolder::Ptr writable = TypeHolder::CreateTypeHolder(*it.holder(), TypeHolder::kSameVersion);
        writable->unsetPropBit(PropOptions::ePropReadOnly);
        bag.RemovePropW(it.id());
        bag.SetPropWireProp(it.id(), *writable);
    }
}

bool edgesHaveReadOnly(const CWireObject& edges) {
    if (hasReadOnly(edges)) return true;
    for (const auto& element : ListElements(edges)) {
        if (const CWireObject* edge = element.bag(); edge && hasReadOnly(*edge)) return true;
    }
    return false;
}

// Looks through the edges read-only first and opens them for writing if a flag is found, so lists
// without flags are left alone. The list's own flags go before those inside its edges, since the
// flag on an edge as a whole sits on the list's property.
void makeEdgesWritable(CWireObject& server, std::int32_t edgesId) {
    const CWireObject* const readable = bagOrNull(server, edgesId);
    if (!readable || !edgesHaveReadOnly(*readable)) return;
    CWireObject& edges = server.SetPropBag(edgesId, 0);
    clearReadOnly(edges);
    for (const auto& element : ListElements(edges)) {
        if (const CWireObject* edge = element.bag(); edge && hasReadOnly(*edge))
            clearReadOnly(edges.SetPropBag(element.id(), 0));
    }
}

}  // namespace

// Decides whether a message may be merged, and writes nothing, so a refusal leaves the baseline as
// it was. Without a baseline, the incoming object just has to have a version property. Otherwise
// both versions must be readable and the incoming one not lower: 7 against 6 is refused, 7 against
// 7 goes on to the container edges and then the service edges.
bool VersionCheck(const ConstBagPtr& baseline, const ConstBagPtr& incoming) {
    if (!baseline) {
        if (incoming) return incoming->isExistingPropName(WP_SI_OBJ_VERSION_N) != 0;
        TN_FAIL("0", "VersionCheck - baseline object and new object are both NULL; can not perform version check.");
        return false;
    }
    std::int32_t baselineVersion = 0;
    std::int32_t incomingVersion = 0;
    if (!incoming || !baseline->GetPropLong(WP_SI_OBJ_VERSION_N, baselineVersion) ||
        !incoming->GetPropLong(WP_SI_OBJ_VERSION_N, incomingVersion))
        return false;
    if (baselineVersion > incomingVersion) {
        TN_TRACE("VersionCheck - existing property bag has higher version than incoming one; version check failed.");
        return false;
    }
    const EdgeIds edges = incomingEdges(incoming.get());
    return edgesAreNotOlder(
               *baseline, WP_SI_CONFIGURED_CONTAINERS_N, *incoming, edges.containers,
               "VersionCheck - baseline server bag is missing its container edges; version check failed.") &&
           edgesAreNotOlder(*baseline, WP_SI_HOSTED_SERVICES_N, *incoming, edges.services,
                            "VersionCheck - baseline server bag is missing its hosted-service edges; version check "
                            "failed.");
}

// Walks the baseline's edges and requires their numbers to run 1, 2, 3 up to the total. With a
// total of 3 and entries 1 and 3, the second step expects 2, meets 3 and fails; with entries 1 and
// 2, the loop ends with checked at 2, below 3, and fails too. An empty list with total 0 passes.
// Incoming edges that the baseline lacks are not examined here.
bool VersionCheckEdges(const CWireObject& baselineEdges, const CWireObject* incomingEdges) {
    const ListElements elements(baselineEdges);
    std::int32_t checked = 0;
    for (const auto& element : elements) {
        if (element.number() != ++checked) return malformedEdges();
        const CWireObject* const oldEdge = element.bag();
        if (oldEdge && !edgeIsNotOlder(*oldEdge, incomingEdges)) return false;
    }
    return checked >= elements.total() || malformedEdges();
}

const CWireObject* FindEdgeById(const CWireObject* edges, std::int32_t id) {
    if (!edges) return nullptr;
    for (const auto& element : ListElements(*edges)) {
        const CWireObject* const edge = element.bag();
        bool hasId = false;
        // edgeId has to run before hasId is read, and && guarantees that order. Without the hasId
        // test, an edge lacking SI_ID would match a search for id 0.
        if (edge && edgeId(*edge, hasId) == id && hasId) return edge;
    }
    return nullptr;
}

// Searches through the const view and opens just the matching edge for writing. It returns at
// once, so the walk does not continue over a list that has been opened for writing.
CWireObject* FindEdgeByIdForWrite(CWireObject* edges, std::int32_t id) {
    if (!edges) return nullptr;
    for (const auto& element : ListElements(*edges)) {
        const CWireObject* const edge = element.bag();
        bool hasId = false;
        if (edge && edgeId(*edge, hasId) == id && hasId) return &edges->SetPropBag(element.id(), 0);
    }
    return nullptr;
}

// Merges the propId bags of the message's edges, services first, into the model's full edges, even
// when the message is a delta. A null src means nothing to do and counts as success.
bool ApplyConfigActualDelta(CWireObject* dest, const CWireObject* src, std::int32_t propId) {
    if (!src) return true;
    if (!dest) return false;
    const EdgeIds edges = incomingEdges(src);
    if (src->isBagProp(edges.services)) {
        // VersionCheck has already required both of the model's edge bags on the path through
        // updateServerObject; this test matters for a caller that has not run that check.
        if (!dest->isBagProp(WP_SI_HOSTED_SERVICES_N)) {
            TN_FAIL("false",
                    "ApplyConfigActualDelta - destination server object has no SI_HOSTED_SERVICES bag; can "
                    "not apply delta.");
            return false;
        }
        ApplyEdgeDelta(&src->GetPropBag(edges.services), &dest->SetPropBag(WP_SI_HOSTED_SERVICES_N, 0), propId);
    }
    if (!src->isBagProp(edges.containers)) return true;
    if (!dest->isBagProp(WP_SI_CONFIGURED_CONTAINERS_N)) {
        TN_FAIL("false",
                "ApplyConfigActualDelta - destination server object has no SI_CONFIGURED_CONTAINERS bag; can "
                "not apply delta.");
        return false;
    }
    ApplyEdgeDelta(&src->GetPropBag(edges.containers), &dest->SetPropBag(WP_SI_CONFIGURED_CONTAINERS_N, 0), propId);
    return true;
}

void ApplyEdgeDelta(const CWireObject* srcEdges, CWireObject* destEdges, std::int32_t propId) {
    if (!srcEdges || !destEdges) return;
    // Of two edges with one id, the version check saw the first only, so only the first is merged.
    std::unordered_set<std::int32_t> merged;
    for (const auto& element : ListElements(*srcEdges)) {
        const CWireObject* const srcEdge = element.bag();
        bool hasId = false;
        const std::int32_t id = srcEdge ? edgeId(*srcEdge, hasId) : 0;
        // insert reports false for an id seen before. Of two edges with id 12, the first is merged
        // and the second passed over. Edges without an id are passed over too.
        if (!hasId || !merged.insert(id).second) continue;
        // An edge that the model does not know is dropped, not added: a delta changes existing
        // edges and cannot create new ones.
        if (CWireObject* const destEdge = FindEdgeByIdForWrite(destEdges, id)) applyEdge(*srcEdge, *destEdge, propId);
    }
}

// Tolerates null on both sides, which lets CopyEdgeVersions pass on a failed search unchecked. If
// src has no version, dest keeps its own.
void CopyObjectVersion(const CWireObject* src, CWireObject* dest) {
    std::int32_t version = 0;
    if (src && dest && src->GetPropLong(WP_SI_OBJ_VERSION_N, version))
        dest->SetPropLong(WP_SI_OBJ_VERSION_N, version, 0);
}

void CopyEdgeVersions(const CWireObject* srcEdges, CWireObject* destEdges) {
    if (!srcEdges || !destEdges) return;
    for (const auto& element : ListElements(*srcEdges)) {
        const CWireObject* const srcEdge = element.bag();
        bool hasId = false;
        const std::int32_t id = srcEdge ? edgeId(*srcEdge, hasId) : 0;
        if (hasId) CopyObjectVersion(srcEdge, FindEdgeByIdForWrite(destEdges, id));
    }
}

// Copies versions from the model into the response, pairing the model's full edge ids with the
// response's update ids. If the model holds service edge 7 at version 4, the response's update
// edge 7 gets version 4. It has to follow the merge, or the response would report the old numbers.
void StampUpdateVersions(const ConstBagPtr& serverObj, const BagPtr& response) {
    if (!serverObj || !response) return;
    CopyObjectVersion(serverObj.get(), response.get());
    for (const auto& [modelId, updateId] :
         {std::pair{WP_SI_HOSTED_SERVICES_N, WP_SI_ADM_UPD_SI_SERVICE_N},
          std::pair{WP_SI_CONFIGURED_CONTAINERS_N, WP_SI_ADM_UPD_SI_SERVICECONTAINER_N}}) {
        if (serverObj->isBagProp(modelId) && response->isBagProp(updateId))
            CopyEdgeVersions(&serverObj->GetPropBag(modelId), &response->SetPropBag(updateId, 0));
    }
}

// Keeps the edges whose id occurs in reference and renumbers them without gaps. With ids 4, 5 and
// 6 at places 1 to 3 and a reference holding 4 and 6, the three entries are removed, 4 returns at
// place 1, 6 at place 2, and SI_TOTAL becomes 2. A null reference keeps none. A list without
// SI_TOTAL is left untouched.
void RetainEdgesPresentIn(CWireObject* edges, const CWireObject* reference) {
    if (!edges || !edges->isExistingPropName(WP_SI_TOTAL_N)) return;
    std::vector<ConstBagPtr> kept;
    std::vector<std::int32_t> removed;
    for (const auto& element : ListElements(*edges)) {
        const CWireObject* const edge = element.bag();
        if (!edge) continue;
        bool hasId = false;
        const std::int32_t id = edgeId(*edge, hasId);
        // The counted pointer keeps the edge alive once its property is removed below. Removal
        // waits until the walk is over, so the list does not change under it.
        if (hasId && FindEdgeById(reference, id)) kept.push_back(SharedBag(*edges, element.id()));
        // Kept edges are removed as well, because their place may change.
        removed.push_back(element.id());
    }
    for (const std::int32_t id : removed) edges->RemovePropW(id);
    std::int32_t number = 0;
    for (const ConstBagPtr& edge : kept) {
        edges->SetPropBag(listElementId(++number), 0).Set(*edge, PropOptions::ePropNoFilter, false);
    }
    edges->SetPropLong(WP_SI_TOTAL_N, number, 0);
}

// Limits the response's update lists to what the message asked about. If the message has the same
// update list, the response keeps the edges named there; if it has neither that list nor the full
// one, the response's list is removed; if it has just the full one, the response's list stays as
// it is.
void PruneUpdateEdges(const BagPtr& response, const ConstBagPtr& incomingServer) {
    if (!response || !incomingServer) return;
    // An update list that is no bag counts as absent: throwing here would lose the response.
    for (const auto& [updateId, fullId] :
         {std::pair{WP_SI_ADM_UPD_SI_SERVICECONTAINER_N, WP_SI_CONFIGURED_CONTAINERS_N},
          std::pair{WP_SI_ADM_UPD_SI_SERVICE_N, WP_SI_HOSTED_SERVICES_N}}) {
        if (!response->isBagProp(updateId)) continue;
        if (incomingServer->isBagProp(updateId)) {
            RetainEdgesPresentIn(&response->SetPropBag(updateId, 0), &incomingServer->GetPropBag(updateId));
        } else if (!incomingServer->isBagProp(fullId)) {
            response->RemovePropW(updateId);
        }
    }
}

// Carries the published SI_DISABLED into the model's server object. A null response means there is
// nothing to carry and counts as success; a null serverObj does not.
bool ReflectPublishedDisabledState(CWireObject* response, const BagPtr& serverObj) {
    if (!response) return true;
    if (!serverObj) return false;
    int disabled = 1;
    int target = 1;
    const bool hasDisabled = response->GetPropBoolean(WP_SI_DISABLED_N, disabled) != 0;
    const bool hasTarget = serverObj->GetPropBoolean(WP_SI_DISABLED_TARGET_N, target) != 0;
    if (hasDisabled) {
        // True just when the server is disabled although the target was enabled. With SI_DISABLED
        // 1 and a target of 0, the target becomes 1 in the response and, further down, in the
        // model. In the opposite case, 0 against 1, the target stays as it is.
        if (hasTarget && bool(disabled) != bool(target) && disabled) {
            response->SetPropBoolean(WP_SI_DISABLED_TARGET_N, 1, 0);
            target = 1;
        }
        serverObj->SetPropBoolean(WP_SI_DISABLED_N, disabled, 0);
    }
    if (hasTarget) serverObj->SetPropBoolean(WP_SI_DISABLED_TARGET_N, target, 0);
    return true;
}

// Clears flags on the server object first, then on its two edge lists and the edges in them. Bags
// nested deeper, such as an edge's configuration, are not searched.
BagPtr WritableServerCopy(const CWireObject& server) {
    BagPtr copy = makeRef<CWireObject>(server);
    if (hasReadOnly(*copy)) clearReadOnly(*copy);
    makeEdgesWritable(*copy, WP_SI_HOSTED_SERVICES_N);
    makeEdgesWritable(*copy, WP_SI_CONFIGURED_CONTAINERS_N);
    return copy;
}

}  // namespace Keplibhelper400::config
