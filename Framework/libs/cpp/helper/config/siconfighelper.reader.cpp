// The configuration readers, their parameter sets and typed parameters.
#include <new>

#include "keplibhelper/config_reader.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireobjhelper.h"
#include "siconfighelper_bags.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using config::copyOfNested;
using config::holdsKind;
using config::privateCopy;
using config::readProp;
using config::sharedNested;
using ConstBagPtr = CSmartRefCountPtr<const CWireObject>;

/// Where the two families differ.
template <class Param>
struct Family;

template <>
struct Family<SICRParam> {
    // Property of an edge that holds its parameters; setOf reads it.
    static constexpr std::int32_t kSetId = WP_SI_CONFIG_N;
    /// Parameters that are not nested bags are passed over.
    static constexpr bool kOnlyBags = true;
    static constexpr const char* kUnnamedId = "Couldn't find name for service or container object id ";
    using Long = SICRLongParam;
    using Double = SICRDoubleParam;
    using String = SICRStringParam;
    using Set = SICRParamSetParam;
    using Unknown = SICRUnknownTypeParam;

    /// SI_VALUE, else SI_DEFAULT_VALUE.
    static TypeHolder::ConstPtr valueOf(const CWireObject& param) {
        TypeHolder::ConstPtr holder;
        // A parameter with just a default is still typed by it. When neither property is there,
        // typedParam makes it an unknown-type parameter.
        if (!param.GetPropWireProp(WP_SI_VALUE_N, holder)) param.GetPropWireProp(WP_SI_DEFAULT_VALUE_N, holder);
        return holder;
    }
    // Declared edges have no name of their own here, so the lookup by name goes from the edge's id
    // to the id map.
    static bool hasEdgeName(const CWireObject&, SWCharString&) { return false; }
    static bool acceptsName(const SIIdToNameMap::const_iterator& found, const SIIdToNameMap& map) {
        // An id mapped to an empty name counts as unnamed, unlike in the actual family, where
        // being in the map is enough.
        return found != map.end() && !found->second.empty();
    }
};

template <>
struct Family<SICARParam> {
    static constexpr std::int32_t kSetId = WP_SI_CONFIG_ACTUAL_N;
    // Lets candidateOf decode text elements into bags instead of passing over them.
    static constexpr bool kOnlyBags = false;
    static constexpr const char* kUnnamedId = "Couldn't find infoobject name for service or container object id ";
    using Long = SICARLongParam;
    using Double = SICARDoubleParam;
    using String = SICARStringParam;
    using Set = SICARParamSetParam;
    using Unknown = SICARUnknownTypeParam;

    /// SI_VALUE, else the refused value.
    static TypeHolder::ConstPtr valueOf(const CWireObject& param) {
        TypeHolder::ConstPtr holder;
        if (param.GetPropWireProp(WP_SI_VALUE_N, holder)) return holder;
        // A parameter whose value was refused keeps a usable type this way: a refused long gives a
        // SICARLongParam, whose getValue fails while getErroneousValue can deliver the number.
        if (const ConstBagPtr error = sharedNested(param, WP_SI_ERROR_DESCRIPTION_N)) {
            error->GetPropWireProp(WP_SI_BAD_VALUE_N, holder);
        }
        return holder;
    }
    /// SI_PARENT_NAME names an edge, even when it is empty.
    static bool hasEdgeName(const CWireObject& edge, SWCharString& name) {
        return edge.isExistingPropName(WP_SI_PARENT_NAME_N) && edge.GetPropString(WP_SI_PARENT_NAME_N, name);
    }
    static bool acceptsName(const SIIdToNameMap::const_iterator& found, const SIIdToNameMap& map) {
        return found != map.end();
    }
};

/// The parameter typed by its value: long, set, text, double, in that order.
template <class Param>
CSmartRefCountPtr<Param> typedParam(const SWCharString& name, ConstBagPtr bag) {
    using F = Family<Param>;
    // The bag must not be null. Its value is read before the bag is moved into the new parameter.
    const TypeHolder::ConstPtr value = F::valueOf(*bag);
    // A missing value becomes the null kind, matches none of the tests below and ends as Unknown.
    const CORBA_TCKind kind = value ? value->getKind() : CORBA_tk_null;
    if (kind == CORBA_tk_long) return makeRef<typename F::Long>(name, std::move(bag));
    if (kind == tcPropBag) return makeRef<typename F::Set>(name, std::move(bag));
    if (kind == CORBA_tk_wstring) return makeRef<typename F::String>(name, std::move(bag));
    if (kind == CORBA_tk_double) return makeRef<typename F::Double>(name, std::move(bag));
    return makeRef<typename F::Unknown>(name, std::move(bag));
}

/// Element of a set, as a bag to look at; null to pass over. A text that is no nested bag is decoded; one that cannot
/// be read sets `unreadable`.
template <class Param>
ConstBagPtr candidateOf(const ListElements::Element& element, bool& unreadable) {
    if (const auto* nested = element.holder().as<WireObjectHolder>()) return nested->value();
    // Leaves `unreadable` unset, so in the declared family a foreign element does not stop the
    // search in getParam.
    if (Family<Param>::kOnlyBags) return nullptr;
    SWCharString text;
    unreadable = !element.holder().ToString(text);
    return unreadable ? nullptr : makeRef<CWireObject>(text, TypeHolder::kVersion3);
}

/// Element `n` + 1 of a list that a property holds, or null.
ConstBagPtr listOf(const CWireObject* param, std::int32_t id) {
    // Gives the list bag as a whole; nthValue and nthPair pick the element through elementIdOf.
    return param ? copyOfNested(*param, id) : nullptr;
}

// A missing list, a total of another kind and an unreadable total all count as 0. So does a
// negative total, which the cast to unsigned would turn into a huge count.
unsigned int countOf(const CWireObject* param, std::int32_t id) {
    const ConstBagPtr list = listOf(param, id);
    std::int32_t total = 0;
    if (!list || !holdsKind<std::int32_t>(*list, WP_SI_TOTAL_N) || !list->GetPropLong(WP_SI_TOTAL_N, total)) return 0;
    return total > 0 ? static_cast<unsigned int>(total) : 0;
}

// Callers count from 0, list elements from 1: n = 0 gives the id of element 1. The largest n
// accepted is 0xFFFFFE, for element 0xFFFFFF; beyond that the result is 0, which callers take as
// "no such element". Testing before adding also keeps n + 1 from wrapping.
std::int32_t elementIdOf(unsigned int n) {
    return n < 0xFFFFFFU ? listElementId(static_cast<std::int32_t>(n + 1)) : 0;
}

// The element's kind is checked before it is read, so a list element of another type than T yields
// false. A bag accessor may throw here, which is why the callers wrap this in guarded.
template <class T>
bool nthValue(const CWireObject* param, std::int32_t listId, unsigned int n, T& value) {
    const ConstBagPtr list = listOf(param, listId);
    const std::int32_t id = elementIdOf(n);
    return list && id && holdsKind<T>(*list, id) && readProp(*list, id, value);
}

template <class T>
bool nthPair(const CWireObject* param, unsigned int n, T& min, T& max) {
    const ConstBagPtr list = listOf(param, WP_SI_VALID_RANGES_N);
    const std::int32_t id = elementIdOf(n);
    const ConstBagPtr range = list && id ? sharedNested(*list, id) : nullptr;
    if (!range || !holdsKind<T>(*range, WP_SI_MIN_N) || !holdsKind<T>(*range, WP_SI_MAX_N)) return false;
    // Both bounds are read into locals first, so a range with a readable minimum and an unreadable
    // maximum leaves the caller's min and max untouched.
    T low{};
    T high{};
    if (!readProp(*range, WP_SI_MIN_N, low) || !readProp(*range, WP_SI_MAX_N, high)) return false;
    min = low;
    max = high;
    return true;
}

/// Runs a getter, turning a bag accessor's exception into absence.
template <class Read>
auto guarded(Read read) -> decltype(read()) {
    // Absence is the empty value of the getter's return type: false, 0 or a null pointer.
    // Exceptions other than PropError pass through, and whatever the getter did before the throw
    // stays done.
    try {
        return read();
    } catch (const CWireObject::PropError&) {
        return {};
    }
}

template <class T>
bool readOwn(const CWireObject* bag, std::int32_t id, T& value) {
    // Presence is tested before reading, and a null bag counts as an absent property.
    return guarded([&] { return bag && bag->isExistingPropName(id) && readProp(*bag, id, value); });
}

/// SI_BAD_VALUE or SI_ERROR_ID of SI_ERROR_DESCRIPTION.
template <class T>
bool readError(const CWireObject* bag, std::int32_t id, T& value) {
    return guarded([&] {
        const ConstBagPtr error = bag ? sharedNested(*bag, WP_SI_ERROR_DESCRIPTION_N) : nullptr;
        return error && error->isExistingPropName(id) && readProp(*error, id, value);
    });
}

/// A gap in a list of edges is reported once, however long it is.
void reportGaps(std::int32_t& expected, std::int32_t number) {
    // Elements numbered 1, 2, 5, 6 report once, at 5 where 3 was expected; the count then goes on
    // from 6. A gap after the last element is not seen here, so idsOf checks for it at its end.
    if (number != expected) TN_FAIL("0");
    expected = number + 1;
}

}  // namespace

// Parameters.

template <class Family_>
bool SIReadParamBase<Family_>::hasValue() const {
    // Tests presence alone. The value's kind is not looked at, and a default value does not count.
    return guarded([&] { return m_bag && m_bag->isExistingPropName(WP_SI_VALUE_N) != 0; });
}

// The member templates are defined in this source file, so the instantiations other sources link
// against have to be listed here, as further down for the value parameters, sets and readers.
template class SIReadParamBase<SIDeclaredFamily>;
template class SIReadParamBase<SIActualFamily>;

bool SICRParam::getOrderNumber(std::int32_t& order) const {
    return readOwn(bag(), WP_SI_ORDER_N, order);
}

bool SICRParam::getGroupNumber(std::int32_t& group) const {
    return readOwn(bag(), WP_SI_GROUP_N, group);
}

bool SICARParam::hasErrorInfo() const {
    return guarded([&] { return bag() && bag()->isExistingPropName(WP_SI_ERROR_DESCRIPTION_N) != 0; });
}

bool SICARParam::getRequiresRestart() const {
    // Without a bag a restart is assumed. With a bag it is the reverse: a missing flag, one of
    // another kind or a failed read means no restart.
    if (!bag()) return true;
    int flag = 0;
    return guarded([&] {
        return holdsKind<bool>(*bag(), WP_SI_REQUIRES_RESTART_N) &&
               bag()->GetPropBoolean(WP_SI_REQUIRES_RESTART_N, flag) && flag;
    });
}

// The result tells whether there is a bag, not whether there is an error: a parameter without an
// error description gives true and id 0. Use hasErrorInfo to tell the two apart.
bool SICARParam::getErrorId(std::int32_t& errorId) const {
    if (!bag()) return false;
    std::int32_t id = 0;
    // Clears whatever a failed read may have left in id.
    if (!readError(bag(), WP_SI_ERROR_ID_N, id)) id = 0;
    errorId = id;
    return true;
}

template <class T>
bool SICRValueParam<T>::getValue(T& value) const {
    // Does not fall back on the default, although the parameter's type may have come from it.
    // Callers that want the default ask getDefaultValue.
    return readOwn(bag(), WP_SI_VALUE_N, value);
}

template <class T>
bool SICRValueParam<T>::getDefaultValue(T& value) const {
    return readOwn(bag(), WP_SI_DEFAULT_VALUE_N, value);
}

template <class T>
unsigned int SICRValueParam<T>::getNValidValues() const {
    return countOf(WP_SI_VALID_VALUES_N);
}

template <class T>
bool SICRValueParam<T>::getNthValidValue(unsigned int n, T& value) const {
    // Counts from 0, so valid n run below getNValidValues. The list is fetched again on each call.
    return guarded([&] { return nthValue(bag(), WP_SI_VALID_VALUES_N, n, value); });
}

template <class T>
unsigned int SICRValueParam<T>::countOf(std::int32_t id) const {
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return guarded([&] { return Keplibhelper400::countOf(bag(), id); });
}

template <class T>
bool SICRValueParam<T>::boundsAt(unsigned int n, Bound& min, Bound& max) const {
    // Ranges are counted from 0 like the valid values; min and max change together or not at all.
    return guarded([&] { return nthPair(bag(), n, min, max); });
}

template class SICRValueParam<std::int32_t>;
template class SICRValueParam<double>;
template class SICRValueParam<SWCharString>;

template <class T>
bool SICARValueParam<T>::getValue(T& value) const {
    return readOwn(bag(), WP_SI_VALUE_N, value);
}

template <class T>
bool SICARValueParam<T>::getErroneousValue(T& value) const {
    // The refused value lies in the nested error description, not beside SI_VALUE, hence readError
    // instead of readOwn.
    return readError(bag(), WP_SI_BAD_VALUE_N, value);
}

template class SICARValueParam<std::int32_t>;
template class SICARValueParam<double>;
template class SICARValueParam<SWCharString>;

namespace {

template <class Set>
CSmartRefCountPtr<Set> nestedSetOf(const CWireObject* param, const SWCharString& name) {
    // The return type is spelled out because the lambda returns both nullptr and a reference, from
    // which no common type can be deduced.
    return guarded([&]() -> CSmartRefCountPtr<Set> {
        if (!param || !param->isBagProp(WP_SI_VALUE_N)) return nullptr;
        ConstBagPtr bag = copyOfNested(*param, WP_SI_VALUE_N);
        if (!bag) return nullptr;
        // The nested set takes over the parameter's name, and its edge type marks it as belonging
        // to no service or container edge directly.
        return makeRef<Set>(std::move(bag), name, SIConfigHelper::eNestedSet);
    });
}

}  // namespace

CSmartRefCountPtr<SICRParamSet> SICRParamSetParam::getValue() const {
    return nestedSetOf<SICRParamSet>(bag(), getName());
}

CSmartRefCountPtr<SICARParamSet> SICARParamSetParam::getValue() const {
    return nestedSetOf<SICARParamSet>(bag(), getName());
}

// Parameter sets.

template <class Param>
CSmartRefCountPtr<Param> SIReadParamSet<Param>::getParam(const SWCharString& name) const {
    // A set without a bag behaves as an empty one, here and in getParamList.
    if (!m_bag) return nullptr;
    return guarded([&]() -> CSmartRefCountPtr<Param> {
        for (const auto& element : ListElements(*m_bag)) {
            bool unreadable = false;
            const ConstBagPtr candidate = candidateOf<Param>(element, unreadable);
            // A text that cannot be decoded ends the whole search, even if a later element bears
            // the name. A null candidate without this mark is just skipped.
            if (unreadable) return nullptr;
            if (!candidate || !config::nameIs(*candidate, name)) continue;
            // The first match wins. The parameter gets the result of privateCopy, since the
            // candidate may be the very bag held in this set.
            return typedParam<Param>(name, privateCopy(*candidate));
        }
        return nullptr;
    });
}

// Adds to `names` without clearing it and returns true in every case. Parameters without a
// readable name are left out.
template <class Param>
bool SIReadParamSet<Param>::getParamList(SIArray<SWCharString>& names) const {
    if (!m_bag) return true;
    for (const auto& element : ListElements(*m_bag)) {
        // Guarding element by element means that an exception costs one name, not the rest of the
        // list. The lambda returns a bool that nobody reads, because guarded must have a value to
        // return after a catch.
        guarded([&] {
            const CWireObject* param = element.bag();
            SWCharString name;
            if (param && param->isExistingPropName(WP_SI_NAME_N) && param->GetPropString(WP_SI_NAME_N, name)) {
                names.Add(name);
            }
            return true;
        });
    }
    return true;
}

template class SIReadParamSet<SICRParam>;
template class SIReadParamSet<SICARParam>;

// Readers.

namespace {

// Adds to a family what the readers need to know, looked up by the set type they are built on.
template <class Set>
struct SetFamily;
template <>
struct SetFamily<SICRParamSet> : Family<SICRParam> {
    /// Without names, the declared reader finds no set.
    static constexpr bool kNeedsNames = true;
};
template <>
struct SetFamily<SICARParamSet> : Family<SICARParam> {
    // Actual edges can carry their own name, so a search by name can succeed with an empty id map.
    static constexpr bool kNeedsNames = false;
};

// May throw a PropError, so callers run it inside guarded.
bool idOf(const CWireObject& edge, std::int32_t& id) {
    return edge.isExistingPropName(WP_SI_ID_N) && edge.GetPropLong(WP_SI_ID_N, id);
}

template <class Set>
CSmartRefCountPtr<Set> setOf(const CWireObject& edge, const SWCharString& name, SIConfigHelper::EdgeType edgeType) {
    ConstBagPtr params = copyOfNested(edge, SetFamily<Set>::kSetId);
    // An edge without parameters yields an empty set rather than null, so that callers can tell it
    // from an edge that was not found.
    if (!params) params = makeRef<CWireObject>(TypeHolder::kVersion3);
    return makeRef<Set>(std::move(params), name, edgeType);
}

}  // namespace

template <class Set>
SIConfigReaderBase<Set>::SIConfigReaderBase(VEMASimpleFactory2* factory) : m_factory(factory) {
    // Without a factory the reader has no edges or names to load.
    if (!m_factory) return;
    bool stale = true;
    // The edges are fetched once, here. Later changes are not picked up by this reader;
    // getUpdatedConfigInfo and getUpdatedConfigActualInfo build a new one for that.
    m_factory->getConfigInfo(true, m_services, m_containers, stale);
    initServiceMaps();
    initContainerMaps();
}

template <class Set>
void SIConfigReaderBase<Set>::initServiceMaps() {
    // A filled map is kept as it is. If the factory delivered no names, another call asks it
    // again.
    if (m_factory && m_serviceIdToName.empty()) {
        m_factory->getParentServiceNameAndIdMaps(m_serviceIdToName, m_serviceNameToId);
    }
}

template <class Set>
void SIConfigReaderBase<Set>::initContainerMaps() {
    if (m_factory && m_containerIdToName.empty()) {
        m_factory->getParentContainerNameAndIdMaps(m_containerIdToName, m_containerNameToId);
    }
}

template <class Set>
bool SIConfigReaderBase<Set>::factoryIsStale() const {
    // A reader without a factory is never stale.
    return m_factory && m_factory->isConfigStale();
}

template <class Set>
bool SIConfigReaderBase<Set>::idsOf(const ConstBagPtr& edges, std::vector<std::int32_t>& ids) const {
    // No edges is a valid, empty result. Ids are added to what the caller's vector already holds.
    if (!edges) return true;
    const ListElements list(*edges);
    std::int32_t expected = 1;
    for (const auto& element : list) {
        // Done before the element is examined, so that an element that is no bag still counts as
        // present in the numbering.
        reportGaps(expected, element.number());
        const CWireObject* edge = element.bag();
        std::int32_t id = 0;
        if (!edge) {
            TN_FAIL("0");
        } else if (guarded([&] { return idOf(*edge, id); })) {
            ids.push_back(id);
        }
    }
    // Catches a gap at the end: with a total of 5 and 3 as the last number seen, expected is 4 and
    // the missing tail is reported.
    if (expected <= list.total()) TN_FAIL("0");
    return true;
}

template <class Set>
bool SIConfigReaderBase<Set>::namesOf(const ConstBagPtr& edges, SIConfigHelper::EdgeType edgeType,
                                      SIArray<SWCharString>& names) const {
    std::vector<std::int32_t> ids;
    if (!idsOf(edges, ids)) return false;
    if (ids.empty() || !m_factory) return true;
    // The names are asked of the factory anew and not taken from the maps loaded in the
    // constructor, which the lookups of parameters use. The two can differ if the factory's names
    // have changed since.
    SIIdToNameMap idToName;
    SINameToIdMap nameToId;
    if (edgeType == SIConfigHelper::eServiceEdges) {
        m_factory->getParentServiceNameAndIdMaps(idToName, nameToId);
    } else {
        m_factory->getParentContainerNameAndIdMaps(idToName, nameToId);
    }
    for (const std::int32_t id : ids) {
        // Ids unknown to the factory are dropped, so names may be fewer than ids and the two lists
        // must not be matched by position.
        if (const auto found = idToName.find(id); found != idToName.end()) names.Add(found->second);
    }
    return true;
}

template <class Set>
bool SIConfigReaderBase<Set>::getServiceIds(std::vector<std::int32_t>& ids) const {
    // Works on the edges fetched in the constructor and needs no names, so ids are listed even
    // where the names are missing.
    return idsOf(m_services, ids);
}

template <class Set>
bool SIConfigReaderBase<Set>::getContainerIds(std::vector<std::int32_t>& ids) const {
    return idsOf(m_containers, ids);
}

template <class Set>
bool SIConfigReaderBase<Set>::getServiceNames(SIArray<SWCharString>& names) const {
    return namesOf(m_services, SIConfigHelper::eServiceEdges, names);
}

template <class Set>
bool SIConfigReaderBase<Set>::getContainerNames(SIArray<SWCharString>& names) const {
    return namesOf(m_containers, SIConfigHelper::eContainerEdges, names);
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::getServiceParams(const SWCharString& name) const {
    // Uses the name map loaded in the constructor; the search itself is shared with the
    // containers.
    return GetParamSetHelper(name, m_services, m_serviceIdToName, SIConfigHelper::eServiceEdges);
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::getContainerParams(const SWCharString& name) const {
    return GetParamSetHelper(name, m_containers, m_containerIdToName, SIConfigHelper::eContainerEdges);
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::getServiceParams(std::int32_t id) const {
    return GetParamSetHelper(id, m_services, m_serviceIdToName, SIConfigHelper::eServiceEdges);
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::getContainerParams(std::int32_t id) const {
    return GetParamSetHelper(id, m_containers, m_containerIdToName, SIConfigHelper::eContainerEdges);
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::GetParamSetHelper(const SWCharString& name, const ConstBagPtr& edges,
                                                                  const SIIdToNameMap& idToName,
                                                                  SIConfigHelper::EdgeType edgeType) {
    using F = SetFamily<Set>;
    // An empty id map ends the search at once for the declared reader, whose edges can be named in
    // no other way.
    if ((F::kNeedsNames && idToName.empty()) || !edges) return nullptr;
    return guarded([&]() -> CSmartRefCountPtr<Set> {
        for (const auto& element : ListElements(*edges)) {
            const CWireObject* edge = element.bag();
            if (!edge) continue;
            SWCharString edgeName;
            std::int32_t id = 0;
            // The edge's own name comes first; the id map is consulted when there is none or it
            // cannot be read.
            if (!F::hasEdgeName(*edge, edgeName)) {
                const auto found = idOf(*edge, id) ? idToName.find(id) : idToName.end();
                // An edge that cannot be named ends the search: if the second of three edges has
                // an unknown id, the third is not reached even if it bears the name. An element
                // that is no bag is merely skipped.
                if (found == idToName.end() || found->second.empty()) return nullptr;
                edgeName = found->second;
            }
            if (edgeName == name) return setOf<Set>(*edge, name, edgeType);
        }
        return nullptr;
    });
}

template <class Set>
CSmartRefCountPtr<Set> SIConfigReaderBase<Set>::GetParamSetHelper(std::int32_t id, const ConstBagPtr& edges,
                                                                  const SIIdToNameMap& idToName,
                                                                  SIConfigHelper::EdgeType edgeType) {
    using F = SetFamily<Set>;
    if ((F::kNeedsNames && idToName.empty()) || !edges) return nullptr;
    // The id must be known by name before the edges are searched. This holds for the actual reader
    // too: it passes the test above with an empty map, but finds no name here and returns null.
    const auto named = idToName.find(id);
    if (!F::acceptsName(named, idToName)) {
        TN_FAIL("0", "%1%2", F::kUnnamedId, id);
        return nullptr;
    }
    return guarded([&]() -> CSmartRefCountPtr<Set> {
        for (const auto& element : ListElements(*edges)) {
            const CWireObject* edge = element.bag();
            std::int32_t edgeId = 0;
            if (!edge) continue;
            // An edge without an id is reported and passed over, so later edges can still match.
            if (!idOf(*edge, edgeId)) {
                TN_FAIL("0");
            } else if (edgeId == id) {
                // The set is named from the id map, even where the edge has a name of its own.
                return setOf<Set>(*edge, named->second, edgeType);
            }
        }
        return nullptr;
    });
}

template class SIConfigReaderBase<SICRParamSet>;
template class SIConfigReaderBase<SICARParamSet>;

// Returns a bare pointer from new that this reader does not keep, or null without a factory. This
// reader and its edges stay as they are.
SIConfigReader* SIConfigReader::getUpdatedConfigInfo() const {
    return factory() ? new SIConfigReader(factory()) : nullptr;
}

SIConfigActualReader* SIConfigActualReader::getUpdatedConfigActualInfo() const {
    return factory() ? new SIConfigActualReader(factory()) : nullptr;
}

}  // namespace Keplibhelper400
