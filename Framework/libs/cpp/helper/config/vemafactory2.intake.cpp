// Taking a configuration message apart, and handing model objects out in their IDL forms.
#include <new>

#include "keplibhelper/wireob_holder.h"
#include "keplibhelper/wireobjhelper.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400::config {

using namespace TNLib400;

namespace {

/// The texts with which one kind of single object reports a malformed array.
struct SingleObjectArray {
    // Property id under which the message keeps this array; the four texts below match the four
    // ways ExtractSingleObject can find it malformed.
    std::int32_t arrayId;
    const char* notFound;
    const char* noTotal;
    const char* notUnique;
    const char* malformed;
};

constexpr SingleObjectArray kServerArray = {
    WP_SI_SERVER_N,
    "ExtractServer - error while finding server in model property bag",
    "ExtractServer - malformed si_total array for server",
    "ExtractServer - server is not unique; can not extract node.",
    "ExtractServer - Malformed server array",
};
constexpr SingleObjectArray kContainerArray = {
    WP_SI_SERVICECONTAINER_N,
    "ExtractServiceContainer - error while finding ServiceContainer in model property bag",
    "ExtractServiceContainer - malformed si_total array for ServiceContainer",
    "ExtractServiceContainer - ServiceContainer is not unique; can not extract ServiceContainer.",
    "ExtractServiceContainer - Malformed ServiceContainer array",
};
constexpr SingleObjectArray kNodeArray = {
    WP_SI_ENTERPRISENODE_N,
    "ExtractEnterpriseNode - error while finding services in model property bag",
    "ExtractEnterpriseNode - malformed si_total array for services",
    "ExtractEnterpriseNode - enterprise node is not unique; can not extract node.",
    "ExtractEnterpriseNode - Malformed enterprise node array",
};
constexpr SingleObjectArray kInstallArray = {
    WP_SI_INSTALL_N,
    "ExtractInstall - error while finding services in model property bag",
    "ExtractInstall - malformed si_total array for services",
    "ExtractInstall - enterprise node is not unique; can not extract node.",
    "ExtractInstall - Malformed enterprise node array",
};

// Takes the one object out of an array that may hold at most one. nullptr covers every outcome but
// success, so o_error has to be read with it: it becomes true for an array that is no bag or has
// no readable SI_TOTAL. A wrong count or a wrong first element is asserted but leaves o_error
// false. With a null msg, o_error is not written at all.
ConstBagPtr ExtractSingleObject(const SingleObjectArray& kind, bool& o_error, const CWireObject* msg) {
    if (!msg) return nullptr;
    // This call resets o_error to false first, so an error left by an earlier extraction with the
    // same variable does not carry over. An absent array comes back as nullptr with o_error false,
    // which is not asserted.
    const CWireObject* const array = ExtractObjectBagFromModelObjects(kind.arrayId, msg, o_error);
    if (!array) {
        if (o_error) TN_FAIL("!o_error", kind.notFound);
        return nullptr;
    }
    std::int32_t total = 0;
    if (!array->GetPropLong(WP_SI_TOTAL_N, total)) {
        o_error = true;
        TN_FAIL("!o_error", kind.noTotal);
        return nullptr;
    }
    // An empty array counts as an absent object and is no error. A total of 2, or a negative one,
    // falls to the next test and is asserted as not unique.
    if (total == 0) return nullptr;
    if (total != 1) {
        TN_FAIL("false", kind.notUnique);
        return nullptr;
    }
    // Elements are numbered from 1, and listElementId turns that number into the property id of
    // the element.
    const std::int32_t first = listElementId(1);
    if (!array->isBagProp(first)) {
        TN_FAIL("false", kind.malformed);
        return nullptr;
    }
    return SharedBag(*array, first);
}

/// The edges that a server object brings: its update edges when it is an update, else its full ones.
struct EdgeIds {
    std::int32_t services;
    std::int32_t containers;
};

// Looks for propId in one kind of edges, full or update, as IsDeltaMessage decides. If the server
// holds just WP_SI_ADM_UPD_SI_SERVICE_N, it is a delta: the service edges are searched under that
// id, and the container id is skipped because there is no such bag. The first edge that carries
// the bag ends the search.
bool MessageEdgesCarryBag(const ConstBagPtr& server, std::int32_t propId) {
    if (!server) return false;
    const EdgeIds edges = IsDeltaMessage(server.get())
                              ? EdgeIds{WP_SI_ADM_UPD_SI_SERVICE_N, WP_SI_ADM_UPD_SI_SERVICECONTAINER_N}
                              : EdgeIds{WP_SI_HOSTED_SERVICES_N, WP_SI_CONFIGURED_CONTAINERS_N};
    for (const std::int32_t id : {edges.services, edges.containers}) {
        if (server->isBagProp(id) && EdgesCarryBag(propId, &server->GetPropBag(id))) return true;
    }
    return false;
}

}  // namespace

// Goes through the property's holder rather than GetPropBag, because the caller needs a counted
// pointer it can keep, not a reference into the parent. An absent property and one whose holder is
// of another type both give nullptr.
ConstBagPtr SharedBag(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (!bag.GetPropWireProp(id, holder)) return nullptr;
    const auto* const nested = holder->as<WireObjectHolder>();
    return nested ? nested->value() : nullptr;
}

// Tells three cases apart: a bag gives a pointer to it, an absent property gives nullptr with
// o_error false, and a property of another type gives nullptr with o_error true. The pointer is
// borrowed from msg and must not be used after msg is gone.
const CWireObject* ExtractObjectBagFromModelObjects(std::int32_t propId, const CWireObject* msg, bool& o_error) {
    o_error = false;
    if (!msg || !msg->isExistingPropName(propId)) return nullptr;
    if (msg->isBagProp(propId)) return &msg->GetPropBag(propId);
    TN_FAIL("false", "ExtractObjectBagFromModelObjects - requested array [prop id %1] is not a property bag", propId);
    o_error = true;
    return nullptr;
}

ConstBagPtr ExtractServer(bool& o_error, const CWireObject* msg) {
    return ExtractSingleObject(kServerArray, o_error, msg);
}

ConstBagPtr ExtractServiceContainer(bool& o_error, const CWireObject* msg) {
    return ExtractSingleObject(kContainerArray, o_error, msg);
}

ConstBagPtr ExtractEnterpriseNode(bool& o_error, const CWireObject* msg) {
    return ExtractSingleObject(kNodeArray, o_error, msg);
}

ConstBagPtr ExtractInstall(bool& o_error, const CWireObject* msg) {
    return ExtractSingleObject(kInstallArray, o_error, msg);
}

// Unlike the single-object extractions, this returns the whole array, and as a copy, so the model
// can store the result without copying again.
ConstBagPtr ExtractServices(const CWireObject* msg, bool& o_error) {
    if (!msg) return nullptr;
    const CWireObject* const array = ExtractObjectBagFromModelObjects(WP_SI_SERVICES_N, msg, o_error);
    if (!array) {
        if (o_error) TN_FAIL("!o_error", "ExtractServices - error while finding services in model property bag");
        return nullptr;
    }
    // The copy is made before SI_TOTAL is looked at and is returned even when that is malformed;
    // in that case o_error is what tells the caller.
    ConstBagPtr copy = makeRef<CWireObject>(*array);
    if (!array->isLongProp(WP_SI_TOTAL_N)) {
        o_error = true;
        TN_FAIL("!o_error", "ExtractServices - malformed si_total array for services");
    }
    return copy;
}

// One full edge bag is enough to make a server object a full one, even with update edges beside
// it. A server object with no edges at all is not a delta either, so false does not prove that
// full edges exist.
bool IsDeltaMessage(const CWireObject* server) {
    if (!server || server->isBagProp(WP_SI_HOSTED_SERVICES_N) || server->isBagProp(WP_SI_CONFIGURED_CONTAINERS_N))
        return false;
    return server->isBagProp(WP_SI_ADM_UPD_SI_SERVICE_N) || server->isBagProp(WP_SI_ADM_UPD_SI_SERVICECONTAINER_N);
}

// Elements that are no bags are passed over, and propId has to be a bag in the edge: a property of
// that id with another type does not count.
bool EdgesCarryBag(std::int32_t propId, const CWireObject* edges) {
    if (!edges) return false;
    for (const auto& element : ListElements(*edges)) {
        if (const CWireObject* edge = element.bag(); edge && edge->isBagProp(propId)) return true;
    }
    return false;
}

// The result decides both whether SI_CONFIG bags are merged into the model and whether the
// configuration hook is called.
bool MessageHasConfigChanges(const ConstBagPtr& server) {
    return MessageEdgesCarryBag(server, WP_SI_CONFIG_N);
}

bool MessageHasAuditChanges(const ConstBagPtr& server) {
    return MessageEdgesCarryBag(server, WP_SI_ENABLED_AUDIT_EVENTS_N);
}

// The IDL forms.

namespace {

/// Fills the fields that both forms share, in the order in which they are read. False after an assertion.
template <class InfoObject>
bool convertHeader(InfoObject& dst, const CWireObject& src) {
    // Name and type are both read before dst is touched, so a failure there leaves dst as it was.
    // If the id or parent id is missing, dst already holds the name and type, and a caller has to
    // discard it on false.
    SWCharString name;
    if (!src.GetPropString(WP_SI_NAME_N, name)) {
        TN_FAIL("false", "ConvertFromWireObject - src is missing SI_NAME property");
        return false;
    }
    std::int32_t type = 0;
    if (!src.GetPropLong(WP_SI_OBTYPE_N, type)) {
        TN_FAIL("false", "ConvertFromWireObject - src is missing SI_OBTYPE property");
        return false;
    }
    dst.name = CORBA_wstring_dup(name.c_str());
    // The cast keeps the low 16 bits: a type of 65537 would arrive as 1.
    dst.objType = static_cast<std::uint16_t>(type);
    std::int32_t id = 0;
    if (!src.GetPropLong(WP_SI_ID_N, id)) {
        TN_FAIL("false", "ConvertFromWireObject - src is missing SI_ID property");
        return false;
    }
    dst.uid = static_cast<KEP_KEPi_UID>(id);
    std::int32_t parentId = 0;
    if (!src.GetPropLong(WP_SI_PARENTID_N, parentId)) {
        TN_FAIL("false", "ConvertFromWireObject - src is missing SI_PARENTID property");
        return false;
    }
    dst.parentId = static_cast<KEP_KEPi_UID>(parentId);
    return true;
}

void convertBody(KEP_KEPi_info_wire_ob& dst, const CWireObject& src) {
    src.Get(dst.propBag, PropOptions::ePropNoFilter, false);
    dst.processingInfo = KEP_SeqProperty();
    dst.scheduleInfo = KEP_SeqProperty();
}

// This form carries the properties as one string instead of a sequence. In the CORBA C++ mapping a
// string member takes ownership of the char* assigned to it, hence the duplicates, even of empty
// texts.
void convertBody(KEP_KEPi_info_wire_ob3& dst, const CWireObject& src) {
    dst.processingInfo = CORBA_string_dup("");
    dst.scheduleInfo = CORBA_string_dup("");
    dst.propBag = CORBA_string_dup(src.MakeURLA(0, 0).c_str());
}

// Shared frame of both public conversions; the type of dst selects the convertBody overload. The
// body is written after the header has proved complete. Lack of memory becomes an assertion and
// false, while other exceptions pass through to the caller.
template <class InfoObject>
bool convert(InfoObject& dst, const CWireObject* src, const char* lackOfMemory) {
    if (!src) return false;
    try {
        if (!convertHeader(dst, *src)) return false;
        convertBody(dst, *src);
        return true;
    } catch (const std::bad_alloc&) {
        TN_FAIL("0", lackOfMemory);
        return false;
    }
}

// The two public overloads take their source differently, one as a raw pointer and one as a
// counted pointer. This pair evens that out so that convertAll can be written once.
bool convertOne(KEP_KEPi_info_wire_ob& dst, const ConstBagPtr& src) {
    return ConvertFromWireObject(dst, src.get());
}

bool convertOne(KEP_KEPi_info_wire_ob3& dst, const ConstBagPtr& src) {
    return ConvertFromWireObject(dst, src);
}

// Stops at the first bag that fails, a null one included. dst has been replaced by then and keeps
// what was converted so far: with three bags of which the second lacks its name, it holds one
// object and the result is false.
template <class InfoObject>
bool convertAll(const std::vector<ConstBagPtr>& src, OBSeqVar<OBVarSeq<InfoObject>>& dst) {
    try {
        // A CORBA sequence built from a number takes it as its maximum and starts with length 0,
        // so the loop appends rather than assigns by index.
        dst = new OBVarSeq<InfoObject>(static_cast<std::uint32_t>(src.size()));
        for (const ConstBagPtr& bag : src) {
            InfoObject object;
            if (!convertOne(object, bag)) return false;
            dst->append(std::move(object));
        }
        return true;
    } catch (const std::bad_alloc&) {
        TN_FAIL("0", "ConvertFromEx3WireObject - memory allocation failure");
        return false;
    }
}

}  // namespace

bool ConvertFromWireObject(KEP_KEPi_info_wire_ob& dst, const CWireObject* src) {
    return convert(dst, src, "ConvertFromEx3WireObject - memory allocation failure");
}

bool ConvertFromWireObject(KEP_KEPi_info_wire_ob3& dst, const ConstBagPtr& src) {
    return convert(dst, src.get(), "ConvertFromWireObject - memory allocation failure");
}

bool ConvertFromEx3WireObject(const std::vector<ConstBagPtr>& src, OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob>>& dst) {
    return convertAll(src, dst);
}

bool ConvertFromEx3WireObject(const std::vector<ConstBagPtr>& src, OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob3>>& dst) {
    return convertAll(src, dst);
}

}  // namespace Keplibhelper400::config
