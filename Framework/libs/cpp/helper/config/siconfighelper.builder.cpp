// The configuration builders, their sets and parameters, and how they write themselves into bags.
#include <new>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/wireobjhelper.h"
#include "siconfighelper_bags.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using config::writeProp;
using Guard = JTCLockGuard<const JTCMonitor>;

/// The numbered list `id` of `entry`: one element per item, and SI_TOTAL. Nothing is written for no items.
template <class Item, class WriteItem>
bool writeList(CWireObject& entry, std::int32_t id, const std::vector<Item>& items, WriteItem writeItem) {
    // Returning before SetPropBag keeps an empty list from being created, and leaves alone one the
    // entry already has.
    if (items.empty()) return true;
    CWireObject& list = entry.SetPropBag(id);
    std::int32_t number = 0;
    for (const Item& item : items) {
        // Numbers start at 1, as ListElements expects. A failed item returns before the total is
        // written.
        if (!writeItem(list, listElementId(++number), item)) return false;
    }
    return list.SetPropLong(WP_SI_TOTAL_N, number) != 0;
}

// Gives writeProp the shape writeList wants from its callback, with a bool result.
template <class T>
bool writeValue(CWireObject& list, std::int32_t id, const T& value) {
    return writeProp(list, id, value) != 0;
}

template <class Bound>
bool writeRange(CWireObject& list, std::int32_t id, const std::pair<Bound, Bound>& range) {
    // Each range is an element bag of its own holding the two bounds.
    CWireObject& bounds = list.SetPropBag(id);
    return writeProp(bounds, WP_SI_MIN_N, range.first) && writeProp(bounds, WP_SI_MAX_N, range.second);
}

std::int32_t totalOf(const CWireObject& list) {
    std::int32_t total = 0;
    // The kind is checked before reading, so a missing total or one of another kind counts as 0.
    if (config::holdsKind<std::int32_t>(list, WP_SI_TOTAL_N)) list.GetPropLong(WP_SI_TOTAL_N, total);
    return total;
}

/// The bag for a parameter in a set: the element that already has its name, or a new one after the last.
CWireObject& entryFor(CWireObject& params, const SWCharString& name, std::int32_t& count) {
    if (CWireObject* existing = FindParamBagByName(params, name)) return *existing;
    // `count` moves just when an element is added: with a total of 2, a new name becomes element
    // 3. The caller writes the new total.
    return params.SetPropBag(listElementId(++count));
}

/// The found parameter as `P`, or SICIncompatibleTypeException when it is of another kind.
template <class P, class Param>
P& ofKind(Param& found) {
    auto* typed = dynamic_cast<P*>(&found);
    // A name belongs to one kind for the life of the set. Asking for it as another kind throws
    // rather than replacing the parameter.
    if (!typed) throw SICIncompatibleTypeException();
    return *typed;
}

// The same name gives the same object each time. The returned reference survives growth of the
// vector, because the vector stores pointers and not the parameters themselves.
template <class P, class Param>
P& findOrAppend(std::vector<CSmartRefCountPtr<Param>>& params, const SWCharString& name) {
    for (const auto& param : params) {
        if (param->getName() == name) return ofKind<P>(*param);
    }
    auto created = makeRef<P>(name);
    // Taken before the move, since `created` is empty afterwards.
    P& result = *created;
    params.push_back(std::move(created));
    return result;
}

template <class Params>
bool writeParams(const Params& params, CWireObject& bag) {
    // Starts from what the bag already counts, so writing into a filled bag updates entries of the
    // same name and appends the others.
    std::int32_t count = totalOf(bag);
    for (const auto& param : params) {
        // The search by name sees just the elements covered by the stored total, not those
        // appended in this loop. That suffices because findOrAppend keeps names unique within a
        // set.
        if (!param->addToPropertyBag(entryFor(bag, param->getName(), count))) return false;
    }
    // Written once, after all parameters have succeeded. After a failure the old total stands, and
    // entries appended by this call lie beyond it.
    return bag.SetPropLong(WP_SI_TOTAL_N, count) != 0;
}

}  // namespace

CWireObject* FindParamBagByName(CWireObject& set, const SWCharString& name) {
    for (const auto& element : ListElements(set)) {
        const CWireObject* param = element.bag();
        // The search reads through const access, and just the match is fetched with SetPropBag,
        // which makes it writable. The loop ends there, as that call may swap the element's
        // holder.
        if (param && config::nameIs(*param, name)) return &set.SetPropBag(element.id());
    }
    return nullptr;
}

// Declared parameters.

bool SICBParam::hasValidValue() const {
    // The monitor has to be re-entrant: getValue and addToPropertyBagHelper call this while they
    // already hold it.
    const Guard guard(m_monitor);
    return m_hasValue;
}

bool SICBParam::hasDefaultValue() const {
    const Guard guard(m_monitor);
    return m_hasDefault;
}

void SICBParam::setOrder(std::int32_t order) {
    m_order = order;
    // A separate flag is needed because 0 is a usable order: setOrder(0) is written to the bag,
    // while an order that was not set is left out. The group works the same way.
    m_hasOrder = true;
}

void SICBParam::setGroup(std::int32_t group) {
    m_group = group;
    m_hasGroup = true;
}

bool SICBParam::addToPropertyBag(CWireObject& entry) const {
    const Guard guard(m_monitor);
    const auto textIfAny = [&](std::int32_t id, const SWCharString& text) {
        // Empty text counts as success and writes nothing, so an entry that is being rewritten
        // keeps the text it had. markIfSet treats false marks the same way.
        return text.empty() || entry.SetPropString(id, text);
    };
    const auto markIfSet = [&](std::int32_t id, bool mark) { return !mark || entry.SetPropBoolean(id, 1); };
    // The chain stops at the first failed write, and fields written before it stay in the entry.
    // The kind-specific part from the helper goes first.
    return addToPropertyBagHelper(entry) && entry.SetPropString(WP_SI_NAME_N, m_name) &&
           (!m_hasOrder || entry.SetPropLong(WP_SI_ORDER_N, m_order)) &&
           (!m_hasGroup || entry.SetPropLong(WP_SI_GROUP_N, m_group)) &&
           textIfAny(WP_SI_DESCRIPTION_N, m_description) && textIfAny(WP_SI_DISPLAY_NAME_N, m_displayName) &&
           markIfSet(WP_SI_OVERRIDDEN_N, m_overridden) && markIfSet(WP_SI_FINAL_N, m_final);
}

template <class T>
void SICBValueParam<T>::setValue(const T& value) {
    // Value and mark change under one guard, so no reader finds the mark without the value that
    // belongs to it.
    const Guard guard(monitor());
    m_value = value;
    markValue();
}

template <class T>
void SICBValueParam<T>::setDefaultValue(const T& value) {
    const Guard guard(monitor());
    m_default = value;
    markDefault();
}

template <class T>
bool SICBValueParam<T>::getValue(T& value) const {
    const Guard guard(monitor());
    // Without a value the caller's variable is left untouched, which lets it carry a default of
    // its own.
    if (!hasValidValue()) return false;
    value = m_value;
    return true;
}

template <class T>
bool SICBValueParam<T>::getDefaultValue(T& value) const {
    const Guard guard(monitor());
    if (!hasDefaultValue()) return false;
    value = m_default;
    return true;
}

template <class T>
bool SICBValueParam<T>::addValidValue(const T& value) {
    const Guard guard(monitor());
    // Values are kept in the order given, duplicates included, and are written as a list in that
    // order.
    m_validValues.push_back(value);
    return true;
}

template <class T>
bool SICBValueParam<T>::addBounds(Bound min, Bound max) {
    const Guard guard(monitor());
    // Further ranges add to the earlier ones; each becomes one element with a minimum and a
    // maximum.
    m_ranges.emplace_back(min, max);
    return true;
}

template <class T>
bool SICBValueParam<T>::addToPropertyBagHelper(CWireObject& entry) const {
    const Guard guard(monitor());
    if (hasValidValue() && !writeProp(entry, WP_SI_VALUE_N, m_value)) return false;
    if (hasDefaultValue() && !writeProp(entry, WP_SI_DEFAULT_VALUE_N, m_default)) return false;
    // The lambdas put off the writing, so the last line can choose the order and skip the second
    // list if the first fails.
    const auto ranges = [&] { return writeList(entry, WP_SI_VALID_RANGES_N, m_ranges, writeRange<Bound>); };
    const auto values = [&] { return writeList(entry, WP_SI_VALID_VALUES_N, m_validValues, writeValue<T>); };
    // Text parameters write the valid values before the ranges, and numeric ones the ranges before
    // the values.
    return kIsText ? values() && ranges() : ranges() && values();
}

// The template bodies are defined here, so a parameter of another value type needs its own
// instantiation line.
template class SICBValueParam<std::int32_t>;
template class SICBValueParam<double>;
template class SICBValueParam<SWCharString>;

SICBParamSetParam::SICBParamSetParam(const SWCharString& name)
    : SICBParam(name), m_set(name, SIConfigHelper::eNestedSet) {
    // m_set is a member and lives exactly as long as this parameter, so a reference count must not
    // decide when it is destroyed.
    m_set.uncount();
}

bool SICBParamSetParam::addToPropertyBagHelper(CWireObject& entry) const {
    // The nested set takes the place a plain value would have, under WP_SI_VALUE_N. An empty set
    // still creates that bag, with a total of 0.
    return m_set.toPropertyBag(entry.SetPropBag(WP_SI_VALUE_N));
}

// Declared sets.

template <class P>
P& SICBParamSet::findOrCreate(const SWCharString& name) {
    // Search and append share one guard, so two threads asking for the same new name get the same
    // parameter.
    const Guard guard(m_monitor);
    return findOrAppend<P>(m_params, name);
}

SICBLongParam& SICBParamSet::setLongParam(const SWCharString& name, std::int32_t value) {
    // Held across finding and setting, so toPropertyBag, which takes the same monitor, can't
    // publish the new parameter before it has its value.
    const Guard guard(m_monitor);
    SICBLongParam& param = findOrCreate<SICBLongParam>(name);
    param.setValue(value);
    return param;
}

SICBLongParam& SICBParamSet::setLongParam(const SWCharString& name, std::int32_t value, std::int32_t defaultValue) {
    // The overload called next takes this monitor again. Holding it here as well keeps value and
    // default together for anyone writing out the set.
    const Guard guard(m_monitor);
    SICBLongParam& param = setLongParam(name, value);
    param.setDefaultValue(defaultValue);
    return param;
}

SICBDoubleParam& SICBParamSet::setDoubleParam(const SWCharString& name, double value) {
    const Guard guard(m_monitor);
    SICBDoubleParam& param = findOrCreate<SICBDoubleParam>(name);
    param.setValue(value);
    return param;
}

SICBDoubleParam& SICBParamSet::setDoubleParam(const SWCharString& name, double value, double defaultValue) {
    const Guard guard(m_monitor);
    SICBDoubleParam& param = setDoubleParam(name, value);
    param.setDefaultValue(defaultValue);
    return param;
}

SICBStringParam& SICBParamSet::setStringParam(const SWCharString& name, const SWCharString& value) {
    const Guard guard(m_monitor);
    SICBStringParam& param = findOrCreate<SICBStringParam>(name);
    param.setValue(value);
    return param;
}

SICBStringParam& SICBParamSet::setStringParam(const SWCharString& name, const SWCharString& value,
                                              const SWCharString& defaultValue) {
    const Guard guard(m_monitor);
    SICBStringParam& param = setStringParam(name, value);
    param.setDefaultValue(defaultValue);
    return param;
}

// There is no value to set: the caller fills the nested set through the returned parameter.
SICBParamSetParam& SICBParamSet::setParamSetParam(const SWCharString& name) {
    return findOrCreate<SICBParamSetParam>(name);
}

bool SICBParamSet::toPropertyBag(CWireObject& params) const {
    // Held for the whole write, so the bag shows the set at one moment, with no parameter added
    // halfway.
    const Guard guard(m_monitor);
    return writeParams(m_params, params);
}

// Actual parameters.

bool SICABParam::addToPropertyBag(CWireObject& entry) const {
    const Guard guard(m_monitor);
    // The value and any error go in before the name, and a failure of either ends the write.
    if (!addToPropertyBagHelper(entry) || !entry.SetPropString(WP_SI_NAME_N, m_name)) return false;
    // A nested set has no restart mark of its own. Other parameters write 0 as well as 1, so an
    // older mark in a reused entry is overwritten.
    return isParamSet() || entry.SetPropBoolean(WP_SI_REQUIRES_RESTART_N, m_needsRestart ? 1 : 0);
}

template <class T>
bool SICABValueParam<T>::addToPropertyBagHelper(CWireObject& entry) const {
    const Guard guard(monitor());
    // A parameter without a value writes none, and one already in the entry stays there.
    if (hasValidValue() && !writeProp(entry, WP_SI_VALUE_N, m_value)) return false;
    // Error id 0 means no error. The description is then removed, or an entry reused from an
    // earlier write would go on showing an error that has been resolved.
    if (getErrorId() == 0) {
        entry.RemovePropW(WP_SI_ERROR_DESCRIPTION_N);
        return true;
    }
    CWireObject& error = entry.SetPropBag(WP_SI_ERROR_DESCRIPTION_N);
    // The rejected value goes beside the error id in the nested bag, apart from the value in force
    // under WP_SI_VALUE_N.
    return writeProp(error, WP_SI_BAD_VALUE_N, m_erroneous) && error.SetPropLong(WP_SI_ERROR_ID_N, getErrorId());
}

template class SICABValueParam<std::int32_t>;
template class SICABValueParam<double>;
template class SICABValueParam<SWCharString>;

SICABParamSetParam::StackSICABParamSet::StackSICABParamSet(const SWCharString& name)
    : SICABParamSet(name, SIConfigHelper::eNestedSet) {
    // This set is embedded in its parameter and ends with it, so it must not be kept or deleted
    // through a reference count.
    clearRefCount();
}

bool SICABParamSetParam::addToPropertyBagHelper(CWireObject& entry) const {
    // Uses the same place as a plain value, so a reader finds nested parameters under
    // WP_SI_VALUE_N.
    return m_set.toPropertyBag(entry.SetPropBag(WP_SI_VALUE_N));
}

// Actual sets.

template <class P>
P& SICABParamSet::findOrCreate(const SWCharString& name) {
    const Guard guard(m_monitor);
    return findOrAppend<P>(m_params, name);
}

// Returns a counted pointer, so the parameter stays alive after the guard is released. An unknown
// name gives null and creates nothing.
CSmartRefCountPtr<SICABParam> SICABParamSet::findParam(const SWCharString& name) {
    const Guard guard(m_monitor);
    for (const auto& param : m_params) {
        if (param->getName() == name) return param;
    }
    return nullptr;
}

namespace {

/// The four setters of one kind, after the parameter has been found or created.
template <class P, class T>
P& withValue(P& param, const T& value) {
    param.setValue(value);
    return param;
}

template <class P, class T>
P& withError(P& param, const T& erroneousValue, std::int32_t errorId) {
    param.setErrorInfo(erroneousValue, errorId);
    return param;
}

}  // namespace

// Finds or creates the parameter without touching its value; a new one is published without a
// value until one is set.
SICABLongParam& SICABParamSet::setLongParam(const SWCharString& name) {
    return findOrCreate<SICABLongParam>(name);
}

SICABLongParam& SICABParamSet::setLongParam(const SWCharString& name, std::int32_t value) {
    return withValue(findOrCreate<SICABLongParam>(name), value);
}

// The second argument here is the erroneous value and the third its error id. The three-argument
// setter of SICBParamSet has the same shape but takes a value and a default.
SICABLongParam& SICABParamSet::setLongParam(const SWCharString& name, std::int32_t erroneousValue,
                                            std::int32_t errorId) {
    return withError(findOrCreate<SICABLongParam>(name), erroneousValue, errorId);
}

SICABLongParam& SICABParamSet::setLongParam(const SWCharString& name, std::int32_t value, std::int32_t erroneousValue,
                                            std::int32_t errorId) {
    // Covers both steps, so the set can't be written out with the new value but without the error
    // that goes with it.
    const Guard guard(m_monitor);
    return withError(setLongParam(name, value), erroneousValue, errorId);
}

SICABDoubleParam& SICABParamSet::setDoubleParam(const SWCharString& name) {
    return findOrCreate<SICABDoubleParam>(name);
}

SICABDoubleParam& SICABParamSet::setDoubleParam(const SWCharString& name, double value) {
    return withValue(findOrCreate<SICABDoubleParam>(name), value);
}

SICABDoubleParam& SICABParamSet::setDoubleParam(const SWCharString& name, double erroneousValue, std::int32_t errorId) {
    return withError(findOrCreate<SICABDoubleParam>(name), erroneousValue, errorId);
}

SICABDoubleParam& SICABParamSet::setDoubleParam(const SWCharString& name, double value, double erroneousValue,
                                                std::int32_t errorId) {
    // As for the long parameter, one guard spans the value and its error; the inner call takes the
    // monitor again.
    const Guard guard(m_monitor);
    return withError(setDoubleParam(name, value), erroneousValue, errorId);
}

SICABStringParam& SICABParamSet::setStringParam(const SWCharString& name) {
    return findOrCreate<SICABStringParam>(name);
}

SICABStringParam& SICABParamSet::setStringParam(const SWCharString& name, const SWCharString& value) {
    return withValue(findOrCreate<SICABStringParam>(name), value);
}

SICABStringParam& SICABParamSet::setStringParam(const SWCharString& name, const SWCharString& erroneousValue,
                                                std::int32_t errorId) {
    return withError(findOrCreate<SICABStringParam>(name), erroneousValue, errorId);
}

SICABStringParam& SICABParamSet::setStringParam(const SWCharString& name, const SWCharString& value,
                                                const SWCharString& erroneousValue, std::int32_t errorId) {
    // The inner setter locks the same monitor; this outer guard keeps value and error together.
    const Guard guard(m_monitor);
    return withError(setStringParam(name, value), erroneousValue, errorId);
}

SICABParamSetParam& SICABParamSet::setParamSetParam(const SWCharString& name) {
    return findOrCreate<SICABParamSetParam>(name);
}

template <class T>
SICABValueParam<T>& SICABParamSet::copyValue(const SICARParam& source, std::int32_t errorId) {
    // An unchecked cast: the caller must have matched T to the source's kind, as setParam does
    // with isDouble, isLong and isString.
    const auto& typed = static_cast<const SICARValueParam<T>&>(source);
    T value{};
    T erroneous{};
    const bool hasValue = typed.getValue(value);
    const bool hasError = typed.getErroneousValue(erroneous);
    // Tested before findOrCreate, so a source with neither value nor error throws without leaving
    // an empty parameter in the set.
    if (!hasValue && !hasError) throw SICNotFoundException();
    SICABValueParam<T>& param = findOrCreate<SICABValueParam<T>>(source.getName());
    if (hasValue) param.setValue(value);
    // The error id is used just when there is an erroneous value. A source can carry both: the
    // value in force and the one that was rejected.
    if (hasError) param.setErrorInfo(erroneous, errorId);
    return param;
}

CSmartRefCountPtr<SICABParam> SICABParamSet::setParam(const CSmartRefCountPtr<SICARParam>& lastGood) {
    // Null gives null here, whereas the overload for desired parameters throws.
    if (!lastGood) return nullptr;
    std::int32_t errorId = 0;
    lastGood->getErrorId(errorId);
    const bool needsRestart = lastGood->getRequiresRestart();
    const SWCharString& name = lastGood->getName();
    // Taken before the search and held to the end, so the parameter can't gain a value between the
    // check below and the copy.
    const Guard guard(m_monitor);
    CSmartRefCountPtr<SICABParam> existing = findParam(name);
    // A parameter that needs a restart keeps the value it has, and the caller gets the unchanged
    // one back. If it holds no value yet, it can still be filled.
    if (existing && existing->getNeedsRestartToChange() && existing->hasValidValue()) {
        TN_TRACE(
            "SICABParamSet::setParam - Warning: attempting to change value on previously set parameter %1, which is "
            "marked as requiring a server restart to change.  New value will be rejected.",
            name);
        return existing;
    }
    SICABParam* result = nullptr;
    if (lastGood->isDouble()) {
        result = &copyValue<double>(*lastGood, errorId);
    } else if (lastGood->isLong()) {
        result = &copyValue<std::int32_t>(*lastGood, errorId);
    } else if (lastGood->isString()) {
        result = &copyValue<SWCharString>(*lastGood, errorId);
    } else {
        throw SICIncompatibleTypeException();
    }
    // The source's restart mark replaces the one on the parameter, so it decides whether the next
    // call may change the value.
    result->setNeedsRestartToChange(needsRestart);
    // The counted reference is made while the guard is still held.
    return shareRef(result);
}

namespace {

template <class T, class Desired>
T desiredValueOf(const Desired& desired) {
    // Starting from T{} gives a defined result, 0 or empty text, even if getValue stores nothing.
    T value{};
    desired.getValue(value);
    return value;
}

}  // namespace

// Copies a desired value in as the actual one or, with asErroneous, records it as rejected under
// errorId and sets no value. Unlike the overload for last-good parameters, it doesn't check
// whether a value that needs a restart is already there.
CSmartRefCountPtr<SICABParam> SICABParamSet::setParam(const CSmartRefCountPtr<SICRParam>& desired, bool needsRestart,
                                                      bool asErroneous, std::int32_t errorId) {
    if (!desired) throw SICNotFoundException();
    const SWCharString& name = desired->getName();
    const auto copy = [&](auto& param, const auto& value) -> SICABParam& {
        return asErroneous ? withError(param, value, errorId) : withValue(param, value);
    };
    const Guard guard(m_monitor);
    SICABParam* result = nullptr;
    if (desired->isDouble()) {
        result = &copy(setDoubleParam(name), desiredValueOf<double>(*desired->getDouble()));
    } else if (desired->isLong()) {
        // setLongParam(name) finds or creates the parameter without changing its value, and `copy`
        // then decides where the desired value goes.
        result = &copy(setLongParam(name), desiredValueOf<std::int32_t>(*desired->getLong()));
    } else if (desired->isString()) {
        result = &copy(setStringParam(name), desiredValueOf<SWCharString>(*desired->getString()));
    } else {
        // A kind other than these three, such as a nested set, can't be copied this way.
        throw SICIncompatibleTypeException();
    }
    result->setNeedsRestartToChange(needsRestart);
    return shareRef(result);
}

bool SICABParamSet::toPropertyBag(CWireObject& params) const {
    // Waits for a setter that holds the monitor, so a value and its error are written out
    // together.
    const Guard guard(m_monitor);
    return writeParams(m_params, params);
}

// Builders.

template <class Set>
SIConfigBuilderBase<Set>::~SIConfigBuilderBase() = default;

template <class Set>
unsigned int SIConfigBuilderBase<Set>::numParamSets() const {
    const Guard guard(m_monitor);
    return static_cast<unsigned int>(m_sets.size());
}

template <class Set>
Set& SIConfigBuilderBase<Set>::findOrCreate(const SWCharString& name) {
    const Guard guard(m_monitor);
    for (const auto& set : m_sets) {
        if (set->getName() == name) return *set;
    }
    // The new set takes over the builder's edge type. Sets are held by pointer, so references
    // returned earlier stay valid when m_sets grows.
    m_sets.emplace_back(new Set(name, m_edgeType));
    return *m_sets.back();
}

template <class Set>
bool SIConfigBuilderBase<Set>::fillNameToId(SINameToIdMap& nameToId) const {
    // The helper fills both directions at once; this one is dropped on return.
    SIIdToNameMap idToName;
    if (m_edgeType == SIConfigHelper::eServiceEdges) return m_helper.getParentServiceNameAndIdMaps(idToName, nameToId);
    if (m_edgeType == SIConfigHelper::eContainerEdges) {
        return m_helper.getParentContainerNameAndIdMaps(idToName, nameToId);
    }
    // Any other edge type, such as a nested set, has no names to resolve, and the map stays as it
    // came.
    return false;
}

namespace {

// Selects between actual and declared sets at two points in toPropertyBag: what an unknown name
// means, and which property receives the set.
template <class Set>
inline constexpr bool kIsActual = std::same_as<Set, SICABParamSet>;

/// The edge of `id`, rewritten when `edges` has one and appended otherwise, so that publications before the next
/// message gather in one update object.
CWireObject& edgeFor(CWireObject& edges, std::int32_t id, std::int32_t& count) {
    if (CWireObject* existing = config::FindEdgeByIdForWrite(&edges, id)) return *existing;
    CWireObject& edge = edges.SetPropBag(listElementId(++count));
    // The id is written just for a new edge, since an existing one was found by that very id.
    edge.SetPropLong(WP_SI_ID_N, id);
    return edge;
}

}  // namespace

template <class Set>
bool SIConfigBuilderBase<Set>::toPropertyBag(CWireObject& edges) const {
    SINameToIdMap nameToId;
    // Runs before the monitor is taken, so the helper isn't called while other users of the
    // builder are held up. If it fails the map stays empty, and each set below counts as unknown.
    fillNameToId(nameToId);
    const Guard guard(m_monitor);
    // Continues from the edges already in the bag. With a total of 1, updating that edge keeps 1,
    // and a set with a new id becomes element 2.
    std::int32_t count = totalOf(edges);
    for (const auto& set : m_sets) {
        const auto id = nameToId.find(set->getName());
        if (id == nameToId.end()) {
            // An actual set with an unknown name fails the whole write, and the total is not
            // updated. A declared set is skipped, and the others are still written.
            if (kIsActual<Set>) return false;
            continue;
        }
        CWireObject& edge = edgeFor(edges, id->second, count);
        const std::int32_t configId = kIsActual<Set> ? WP_SI_CONFIG_ACTUAL_N : WP_SI_CONFIG_N;
        // Declared and actual settings go under different properties of the edge, so writing one
        // leaves the other alone.
        if (!set->toPropertyBag(edge.SetPropBag(configId))) return false;
    }
    // The total comes last, so edges appended by a call that failed earlier are not counted.
    return edges.SetPropLong(WP_SI_TOTAL_N, count) != 0;
}

template class SIConfigBuilderBase<SICBParamSet>;
template class SIConfigBuilderBase<SICABParamSet>;

StackSIConfigActualBuilder::StackSIConfigActualBuilder(SIConfigBuilderHelper& helper, SIConfigHelper::EdgeType edgeType)
    : SIConfigActualBuilder(helper, edgeType) {
    // An object with automatic storage ends with its scope, so its reference count must not lead
    // to a delete.
    clearRefCount();
}

}  // namespace Keplibhelper400
