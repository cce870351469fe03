// What the configured server answers about its model. The parent objects are never changed once stored, so they are
// read without the model lock; the server object is changed in place by merges, so whatever is read of it is read, and
// copied, under the lock.
#include <new>

#include "keplibhelper/config_reader.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireob_holder.h"
#include "keplibhelper/wireobjhelper.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using config::SharedBag;

using Guard = JTCLockGuard<const JTCRecursiveMutex>;
using PlaceholderMap = VEMASimpleFactory2::PlaceholderMap;

// The pointer comes from the element's holder, not from the raw `element.bag()`, so the object can
// outlive the list that is being walked. An element that is not held by a WireObjectHolder gives
// null.
ConstBagPtr sharedElement(const ListElements::Element& element) {
    const auto* nested = element.holder().as<WireObjectHolder>();
    return nested ? nested->value() : nullptr;
}

// False when the property is absent or cannot be read as a string, so callers can treat both cases
// as "no such text".
bool readText(const CWireObject& bag, std::int32_t id, SWCharString& text) {
    return bag.isExistingPropName(id) && bag.GetPropString(id, text);
}

// An object without an SI_CUID matches nothing, not even an empty `cuid`.
bool hasCuid(const CWireObject& object, const SWCharString& cuid) {
    SWCharString own;
    return readText(object, WP_SI_CUID_N, own) && own == cuid;
}

/// Enters the object's SI_ID and SI_NAME, when it has both.
void addNameAndId(const CWireObject& object, SIIdToNameMap& idToName, SINameToIdMap& nameToId) {
    std::int32_t id = 0;
    SWCharString name;
    // Both values are read before either map is written, so an object with only one of them leaves
    // no half entry behind.
    if (!object.isLongProp(WP_SI_ID_N) || !object.GetPropLong(WP_SI_ID_N, id)) return;
    if (!readText(object, WP_SI_NAME_N, name)) return;
    // Existing entries are overwritten. If ids 5 and 7 are both named "A", `idToName` ends with
    // both ids, while `nameToId["A"]` holds only 7, the one entered last.
    idToName[id] = name;
    nameToId[name] = id;
}

// Adds to what `out` already holds. A null object is reported with the caller's text and leaves
// `out` as it was.
bool appendSingle(const ConstBagPtr& object, VEMASimpleFactory2::ObjectList& out, const char* missing) {
    if (!object) {
        TN_FAIL("false", missing);
        return false;
    }
    out.push_back(object);
    return true;
}

// `objects` is taken by reference and read only in the body. The callers fill it within the same
// call, in the expression for `found`, and that has finished by then whatever order the arguments
// are evaluated in. When `found` is false, `out` is not touched.
template <class Sequence>
bool convertedTo(bool found, const VEMASimpleFactory2::ObjectList& objects, Sequence& out) {
    return found && config::ConvertFromEx3WireObject(objects, out);
}

/// The first object of a list of them, or the single object, whose SI_NAME is `name`.
bool LookupCUIDByName(const SWCharString& name, SWCharString& cuid, const CWireObject* objects) {
    if (!objects) return false;
    const auto matches = [&](const CWireObject& object) {
        SWCharString ownName;
        SWCharString ownCuid;
        // An object that lacks either property is passed over, even if its name would match.
        if (!readText(object, WP_SI_NAME_N, ownName) || !readText(object, WP_SI_CUID_N, ownCuid)) return false;
        if (ownName != name) return false;
        // Written only on a match, so a failed lookup leaves the caller's `cuid` unchanged.
        cuid = ownCuid;
        return true;
    };
    // SI_TOTAL tells the two shapes apart: a bag that has it is walked as a list, and one without
    // it is compared as an object itself. This lets the services list and the single container
    // share this function.
    if (!objects->isExistingPropName(WP_SI_TOTAL_N)) return matches(*objects);
    for (const auto& element : ListElements(*objects)) {
        if (const CWireObject* object = element.bag(); object && matches(*object)) return true;
    }
    return false;
}

/// Adds the placeholders of an SI_PLACEHOLDERS list; returns how many it took.
std::size_t ExtractPlaceholders(const CWireObject* placeholders, PlaceholderMap& nameToValue) {
    // Counts the entries taken, not the distinct names: two entries with the same name count as 2
    // but leave one map entry, with the later value.
    std::size_t count = 0;
    for (const auto& element : ListElements(*placeholders)) {
        const CWireObject* entry = element.bag();
        SWCharString name;
        SWCharString value;
        // An entry that is no bag or has no name is skipped silently; a named entry without a
        // value is reported below and then skipped. Neither stops the walk.
        if (!entry || !readText(*entry, WP_SI_NAME_N, name)) continue;
        if (!readText(*entry, WP_SI_VALUE_N, value)) {
            TN_FAIL("false", "ExtractPlaceholders - Could not find a value for placeholder %1", name);
            continue;
        }
        nameToValue[name] = value;
        ++count;
    }
    return count;
}

// The texts for the three ways in which a source can come up short. Only the first, a missing
// object, makes placeholdersOf() fail.
struct PlaceholderSource {
    const char* missingObject;
    const char* missingList;
    const char* emptyList;
};

/// The placeholders of the install or the node into `nameToValue`; false when the object is missing.
bool placeholdersOf(const ConstBagPtr& object, const PlaceholderSource& texts, PlaceholderMap& nameToValue) {
    if (!object) {
        TN_FAIL("false", texts.missingObject);
        return false;
    }
    // A missing or empty list is reported or traced but still counts as success, so a true result
    // does not promise any placeholders.
    const ConstBagPtr list = SharedBag(*object, WP_SI_PLACEHOLDERS_N);
    if (!list) {
        TN_FAIL("false", texts.missingList);
    } else if (ExtractPlaceholders(list.get(), nameToValue) == 0) {
        TN_TRACE(texts.emptyList);
    }
    return true;
}

// Initialised by position: the texts must stay in the order of the struct's fields, or the wrong
// condition is reported.
constexpr PlaceholderSource kInstallPlaceholders{
    "VEMASimpleFactory2::getPlaceholderMap - install object not yet available; can not create placeholder map",
    "VEMASimpleFactory2::getPlaceholderMap - Install object is missing SI_PLACEHOLDERS",
    "VEMASimpleFactory2::getPlaceholderMap - Warning: no placeholders found in the Install object"};
constexpr PlaceholderSource kNodePlaceholders{
    "VEMASimpleFactory2::getPlaceholderMap - Enterprise Node object not yet available; can not create placeholder map",
    "VEMASimpleFactory2::getPlaceholderMap - EnterpriseNode object is missing SI_PLACEHOLDERS",
    "VEMASimpleFactory2::getPlaceholderMap - Warning: no placeholders found in the EnterpriseNode object"};

/// An edges bag of the live server object, copied, so that later merges do not reach it. The caller holds the lock.
ConstBagPtr copiedEdges(const CWireObject& server, std::int32_t id) {
    const ConstBagPtr live = SharedBag(server, id);
    return live ? makeRef<CWireObject>(*live) : nullptr;
}

}  // namespace

bool VEMASimpleFactory2::getParentServiceObjects(ObjectList& out) {
    // This reference keeps the list alive during the walk, even if another thread stores a new
    // services object meanwhile.
    const ConstBagPtr services = m_pd->getServicesObject();
    if (!services) {
        TN_FAIL("false", "VEMASimpleFactory2::getParentServiceObjects - service objects are not yet available.");
        return false;
    }
    try {
        for (const auto& element : ListElements(*services)) {
            // Elements that hold no bag are left out, so `out` can grow by fewer entries than the
            // list has. The objects are shared with the model, not copied.
            if (ConstBagPtr service = sharedElement(element)) out.push_back(std::move(service));
        }
    } catch (const std::bad_alloc&) {
        // Objects appended before the allocation failed stay in `out`.
        TN_FAIL("false", "VEMASimpleFactory2::getParentServiceObjects - memory allocation failure");
        return false;
    }
    return true;
}

bool VEMASimpleFactory2::getParentEnterpriseNodeObject(ObjectList& out) {
    return appendSingle(m_pd->getNodeObject(), out,
                        "VEMASimpleFactory2::getParentEnterpriseNodeObject - service objects are not yet available.");
}

bool VEMASimpleFactory2::getParentContainerObject(ObjectList& out) {
    return appendSingle(m_pd->getContainerObject(), out,
                        "VEMASimpleFactory2::getParentContainerObject - service objects are not yet available.");
}

bool VEMASimpleFactory2::getParentServiceObjects(InfoObjects& out) {
    ObjectList objects;
    // The call fills `objects` first, and convertedTo() then turns it into the IDL form. The other
    // overloads that take InfoObjects or InfoObjects3 work the same way.
    return convertedTo(getParentServiceObjects(objects), objects, out);
}

bool VEMASimpleFactory2::getParentEnterpriseNodeObject(InfoObjects& out) {
    ObjectList objects;
    return convertedTo(getParentEnterpriseNodeObject(objects), objects, out);
}

bool VEMASimpleFactory2::getParentContainerObject(InfoObjects& out) {
    ObjectList objects;
    return convertedTo(getParentContainerObject(objects), objects, out);
}

bool VEMASimpleFactory2::getParentServiceObjects(InfoObjects3& out) {
    ObjectList objects;
    return convertedTo(getParentServiceObjects(objects), objects, out);
}

bool VEMASimpleFactory2::getParentEnterpriseNodeObject(InfoObjects3& out) {
    ObjectList objects;
    return convertedTo(getParentEnterpriseNodeObject(objects), objects, out);
}

bool VEMASimpleFactory2::getParentContainerObject(InfoObjects3& out) {
    ObjectList objects;
    return convertedTo(getParentContainerObject(objects), objects, out);
}

// Results are grouped in the order of `cuids`, and a CUID given twice yields its objects twice.
// For two CUIDs, where the first belongs to two services and the second to the node, `out` gains
// three entries.
bool VEMASimpleFactory2::lookupSmartServerObjectsByCUID(const SIArray<SWCharString>& cuids, ObjectList& out) {
    const ConstBagPtr services = m_pd->getServicesObject();
    for (const SWCharString& cuid : cuids) {
        if (services) {
            for (const auto& element : ListElements(*services)) {
                const CWireObject* service = element.bag();
                // There is no break here: every service with this CUID is taken, unlike the single
                // objects below, where the first match ends the search.
                if (service && hasCuid(*service, cuid)) out.push_back(sharedElement(element));
            }
        }
        // Held from fetching the server object until its snapshot is made, because a merge could
        // otherwise change it between the comparison and the copy. The model's getters lock again
        // inside, which the recursive mutex allows.
        const Guard guard(m_pd->lock());
        const BagPtr server = m_pd->getServerObject();
        for (const ConstBagPtr& single :
             {m_pd->getContainerObject(), ConstBagPtr(server), m_pd->getNodeObject(), m_pd->getInstallObject()}) {
            // Null entries are dropped before the pointer comparison below, so a server object
            // that is not there yet can never be mistaken for a match.
            if (!single || !hasCuid(*single, cuid)) continue;
            // Only the server object is changed in place, so only it is handed out as a snapshot;
            // the parent objects can be shared as they are.
            out.push_back(single.get() == server.get() ? m_pd->snapshotServerObject() : single);
            break;
        }
    }
    // A CUID that matches nothing is not an error; callers see it only as missing entries in
    // `out`.
    return true;
}

bool VEMASimpleFactory2::lookupSmartServerObjectsByCUID(const SIArray<SWCharString>& cuids,
                                                        const SWCharString& /*text*/, InfoObjects& out) {
    ObjectList objects;
    return convertedTo(lookupSmartServerObjectsByCUID(cuids, objects), objects, out);
}

bool VEMASimpleFactory2::lookupSmartServerObjectsByCUID(const SIArray<SWCharString>& cuids,
                                                        const SWCharString& /*text*/, InfoObjects3& out) {
    ObjectList objects;
    return convertedTo(lookupSmartServerObjectsByCUID(cuids, objects), objects, out);
}

bool VEMASimpleFactory2::getParentEnterpriseNodeNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) {
    const ConstBagPtr node = m_pd->getNodeObject();
    if (!node) {
        TN_FAIL("false",
                "VEMASimpleFactory2::getParentEnterpriseNodeNameAndIdMaps - Warning: container object not yet "
                "available, can not create id-to-name maps.");
        return false;
    }
    // An object that lacks its id or name adds nothing, yet the result is still true: false means
    // only that the object itself was not available.
    addNameAndId(*node, idToName, nameToId);
    return true;
}

bool VEMASimpleFactory2::getParentServiceNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) {
    const ConstBagPtr services = m_pd->getServicesObject();
    if (!services) {
        TN_FAIL("false",
                "VEMASimpleFactory2::getParentServiceNameAndIdMaps - service objects are not yet available; can not "
                "generate the id to name map");
        return false;
    }
    // The maps are added to, not cleared, and services without both an id and a name are skipped.
    for (const auto& element : ListElements(*services)) {
        if (const CWireObject* service = element.bag()) addNameAndId(*service, idToName, nameToId);
    }
    return true;
}

bool VEMASimpleFactory2::getParentContainerNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) {
    const ConstBagPtr container = m_pd->getContainerObject();
    if (!container) {
        TN_FAIL("false",
                "VEMASimpleFactory2::getParentContainerNameAndIdMaps - Warning: container object not yet available, "
                "can not create id-to-name maps.");
        return false;
    }
    addNameAndId(*container, idToName, nameToId);
    return true;
}

// Returns a copy of the first edge with this id, so the caller can keep it after the model lock is
// released. Null edges and an unknown id both give null.
ConstBagPtr VEMASimpleFactory2::GetEdgeBag(const ConstBagPtr& edges, std::int32_t id) {
    if (!edges) return nullptr;
    const CWireObject* edge = config::FindEdgeById(edges.get(), id);
    return edge ? makeRef<CWireObject>(*edge) : nullptr;
}

namespace {

// SharedBag() yields the live edges, which merges change in place, so the guard must cover both
// the search and the copy made by GetEdgeBag(). The returned copy is complete before the guard is
// released.
ConstBagPtr edgeOf(const VEMASimpleFactory2::PrivateData& model, std::int32_t edgesId, std::int32_t id) {
    const Guard guard(model.lock());
    const BagPtr server = model.getServerObject();
    if (!server) {
        TN_FAIL("false", "VEMASimpleFactory2::getContainerEdge - server object is NULL, can not get container edge");
        return nullptr;
    }
    return VEMASimpleFactory2::GetEdgeBag(SharedBag(*server, edgesId), id);
}

}  // namespace

ConstBagPtr VEMASimpleFactory2::getServiceEdge(std::int32_t id) {
    return edgeOf(*m_pd, WP_SI_HOSTED_SERVICES_N, id);
}

ConstBagPtr VEMASimpleFactory2::getContainerEdge(std::int32_t id) {
    return edgeOf(*m_pd, WP_SI_CONFIGURED_CONTAINERS_N, id);
}

ConstBagPtr VEMASimpleFactory2::getServiceEdge(const SWCharString& name) {
    IdToNameMap idToName;
    NameToIdMap nameToId;
    // The result can be ignored: without services the maps stay empty and the name is simply not
    // found.
    getParentServiceNameAndIdMaps(idToName, nameToId);
    const auto found = nameToId.find(name);
    // The id comes from the parent services but the edge from the server object, so a known
    // service name still gives null when the server has no edge for that id.
    return found != nameToId.end() ? getServiceEdge(found->second) : nullptr;
}

ConstBagPtr VEMASimpleFactory2::getContainerEdge(const SWCharString& name) {
    IdToNameMap idToName;
    NameToIdMap nameToId;
    getParentContainerNameAndIdMaps(idToName, nameToId);
    const auto found = nameToId.find(name);
    return found != nameToId.end() ? getContainerEdge(found->second) : nullptr;
}

bool VEMASimpleFactory2::getPlaceholderMap(PlaceholderMap& nameToValue) {
    // Both sources are collected into local maps first, so a missing install or node object leaves
    // the caller's map untouched.
    PlaceholderMap install;
    PlaceholderMap node;
    if (!placeholdersOf(m_pd->getInstallObject(), kInstallPlaceholders, install)) return false;
    if (!placeholdersOf(m_pd->getNodeObject(), kNodePlaceholders, node)) return false;
    for (const auto& [name, value] : install) nameToValue[name] = value;
    // The node is written after the install so that its values win: with ROOT=/a in the install
    // and ROOT=/b in the node, the result is ROOT=/b.
    for (const auto& [name, value] : node) nameToValue[name] = value;
    return true;
}

bool VEMASimpleFactory2::getInvertedPlaceholderMap(PlaceholderMap& valueToName) {
    PlaceholderMap nameToValue;
    if (!getPlaceholderMap(nameToValue)) return false;
    // Names that share a value collapse into one entry: A=/x and B=/x leave a single key /x,
    // holding whichever name is visited last.
    for (const auto& [name, value] : nameToValue) valueToName[value] = name;
    return true;
}

bool VEMASimpleFactory2::getConfigInfo(bool /*flag*/, ConstBagPtr& hostedServices, ConstBagPtr& configuredContainers,
                                       bool& /*flagOut*/) {
    try {
        const Guard guard(m_pd->lock());
        const BagPtr server = m_pd->getServerObject();
        if (!server) {
            TN_FAIL("false", "VEMASimpleFactory2::getConfigInfo - server object is NULL.  Has it been set yet?");
            return false;
        }
        // Each output is replaced only when the server object has that list; otherwise the
        // caller's pointer stays as it was. The result is true only if both pointers are set at
        // the end.
        if (ConstBagPtr services = copiedEdges(*server, WP_SI_HOSTED_SERVICES_N)) hostedServices = std::move(services);
        if (ConstBagPtr containers = copiedEdges(*server, WP_SI_CONFIGURED_CONTAINERS_N)) {
            configuredContainers = std::move(containers);
        }
        return hostedServices && configuredContainers;
    } catch (...) {
        // A failed allocation while copying also ends here and becomes false. If the second copy
        // fails, `hostedServices` has already been replaced.
        TN_FAIL("0", "VEMASimpleFactory2::getConfigInfo - Unepxected exception thrown");
        return false;
    }
}

bool VEMASimpleFactory2::lookupParentServiceCUIDByName(const SWCharString& name, SWCharString& cuid) {
    // The temporary smart pointer lives until the end of this statement, so the raw pointer from
    // `get()` stays valid for the whole lookup. Before any services are stored it is null, which
    // counts as not found.
    const bool rval = LookupCUIDByName(name, cuid, m_pd->getServicesObject().get());
    if (!rval) {
        TN_FAIL("rval", "VEMASimpleFactory2::lookupParentServiceCUIDByName - could not find service object named [%1]",
                name);
    }
    return rval;
}

bool VEMASimpleFactory2::lookupParentServiceContainerCUIDByName(const SWCharString& name, SWCharString& cuid) {
    const bool rval = LookupCUIDByName(name, cuid, m_pd->getContainerObject().get());
    if (!rval) {
        TN_FAIL("rval",
                "VEMASimpleFactory2::lookupParentServiceContainerCUIDByName - could not find container object named "
                "[%1]",
                name);
    }
    return rval;
}

// Each call creates a new reader on this factory, and the factory keeps no pointer to it.
SIConfigReader* VEMASimpleFactory2::getConfigReader() {
    return new SIConfigReader(this);
}

SIConfigActualReader* VEMASimpleFactory2::getConfigActualReader() {
    return new SIConfigActualReader(this);
}

}  // namespace Keplibhelper400
