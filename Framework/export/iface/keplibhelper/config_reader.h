// Typed, read-only access to configuration parameters. Two twin families: the SICR classes read the declared
// configuration (SI_CONFIG of each edge), the SICAR classes the actual one that the server last published
// (SI_CONFIG_ACTUAL). A reader lists the services and the container and hands out their parameter sets; a set hands
// out its parameters. Sets and parameters are private copies, which nothing changes later, so any thread may read them.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "keplibhelper/config_params.h"
#include "keplibhelper/wireob.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class VEMASimpleFactory2;

// Forward declarations carry the export mark too, or one compiler hides the explicit instantiations.
template <class Param>
class KEP_API SIReadParamSet;
template <class T>
class KEP_API SICRValueParam;
template <class T>
class KEP_API SICARValueParam;
class KEP_API SICRParam;
class KEP_API SICARParam;
class KEP_API SICRParamSetParam;
class KEP_API SICARParamSetParam;

using SICRParamSet = SIReadParamSet<SICRParam>;
using SICARParamSet = SIReadParamSet<SICARParam>;
using SICRLongParam = SICRValueParam<std::int32_t>;
using SICRDoubleParam = SICRValueParam<double>;
using SICRStringParam = SICRValueParam<TNLib400::SWCharString>;
using SICARLongParam = SICARValueParam<std::int32_t>;
using SICARDoubleParam = SICARValueParam<double>;
using SICARStringParam = SICARValueParam<TNLib400::SWCharString>;

/// The part that both families of read parameters share: a name and a private copy of the parameter's bag. Getters
/// answer false, and leave their output alone, for a property that is absent or of another kind.
template <class Family>
class KEP_API SIReadParamBase : public TNLib400::CRefCount {
public:
    using Double = typename Family::Double;
    using Long = typename Family::Long;
    using String = typename Family::String;
    using ParamSet = typename Family::ParamSet;

    const TNLib400::SWCharString& getName() const { return m_name; }
    /// Whether SI_VALUE is there, of any kind.
    bool hasValue() const;

    virtual bool isDouble() const { return false; }
    virtual const Double* getDouble() const { return nullptr; }
    virtual bool isLong() const { return false; }
    virtual const Long* getLong() const { return nullptr; }
    virtual bool isString() const { return false; }
    virtual const String* getString() const { return nullptr; }
    virtual bool isParamSet() const { return false; }
    virtual const ParamSet* getParamSet() const { return nullptr; }
    virtual bool isUnknownType() const { return false; }

protected:
    SIReadParamBase(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : m_bag(std::move(bag)), m_name(name) {}

    /// Null for a parameter built without one.
    const CWireObject* bag() const { return m_bag.get(); }
    const TNLib400::CSmartRefCountPtr<const CWireObject>& sharedBag() const { return m_bag; }

private:
    TNLib400::CSmartRefCountPtr<const CWireObject> m_bag;
    TNLib400::SWCharString m_name;
};

/// The classes of the parameters of each value kind, declared and actual, for code that serves both readers.
struct KEP_API SIDeclaredFamily {
    using Double = SICRDoubleParam;
    using Long = SICRLongParam;
    using String = SICRStringParam;
    using ParamSet = SICRParamSetParam;
};
struct KEP_API SIActualFamily {
    using Double = SICARDoubleParam;
    using Long = SICARLongParam;
    using String = SICARStringParam;
    using ParamSet = SICARParamSetParam;
};

/// A declared parameter: value, default, order, group and limits.
class KEP_API SICRParam : public SIReadParamBase<SIDeclaredFamily> {
public:
    /// SI_ORDER and SI_GROUP.
    bool getOrderNumber(std::int32_t& order) const;
    bool getGroupNumber(std::int32_t& group) const;

protected:
    using SIReadParamBase::SIReadParamBase;
};

/// An actual parameter: the value in effect, and the refused value with its error id.
class KEP_API SICARParam : public SIReadParamBase<SIActualFamily> {
public:
    bool hasErrorInfo() const;
    /// False when a change takes effect at once; true also for a parameter without a bag.
    bool getRequiresRestart() const;
    /// SI_ERROR_ID of SI_ERROR_DESCRIPTION, or 0 when there is none. False, with `errorId` untouched, only without a
    /// bag.
    bool getErrorId(std::int32_t& errorId) const;

protected:
    using SIReadParamBase::SIReadParamBase;
};

/// A declared long, double or text parameter. Indexes count from 0 and are not checked: past the end they find
/// nothing. Ranges hold numbers of the parameter's kind; a text parameter has length limits in their place.
template <class T>
class KEP_API SICRValueParam final : public SICRParam {
public:
    static constexpr bool kIsText = std::same_as<T, TNLib400::SWCharString>;
    /// The kind of a range's bounds: that of the value, or a length.
    using Bound = std::conditional_t<kIsText, std::int32_t, T>;

    SICRValueParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICRParam(name, std::move(bag)) {}

    bool getValue(T& value) const;
    bool getDefaultValue(T& value) const;
    unsigned int getNValidValues() const;
    bool getNthValidValue(unsigned int n, T& value) const;
    unsigned int getNRanges() const requires(!kIsText) { return countOf(WP_SI_VALID_RANGES_N); }
    bool getNthRange(unsigned int n, Bound& min, Bound& max) const requires(!kIsText) { return boundsAt(n, min, max); }
    unsigned int getNLengthLimits() const requires kIsText { return countOf(WP_SI_VALID_RANGES_N); }
    bool getNthLengthLimit(unsigned int n, Bound& min, Bound& max) const requires kIsText {
        return boundsAt(n, min, max);
    }

    bool isDouble() const override { return std::same_as<T, double>; }
    const SICRDoubleParam* getDouble() const override { return self<SICRDoubleParam>(); }
    bool isLong() const override { return std::same_as<T, std::int32_t>; }
    const SICRLongParam* getLong() const override { return self<SICRLongParam>(); }
    bool isString() const override { return kIsText; }
    const SICRStringParam* getString() const override { return self<SICRStringParam>(); }

private:
    /// The number of elements of the list `id`.
    unsigned int countOf(std::int32_t id) const;
    /// SI_MIN and SI_MAX of element `n` + 1 of SI_VALID_RANGES.
    bool boundsAt(unsigned int n, Bound& min, Bound& max) const;
    template <class Wanted>
    const Wanted* self() const {
        if constexpr (std::same_as<Wanted, SICRValueParam>) return this;
        return nullptr;
    }
};

/// An actual long, double or text parameter.
template <class T>
class KEP_API SICARValueParam final : public SICARParam {
public:
    SICARValueParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICARParam(name, std::move(bag)) {}

    bool getValue(T& value) const;
    /// SI_BAD_VALUE of SI_ERROR_DESCRIPTION.
    bool getErroneousValue(T& value) const;

    bool isDouble() const override { return std::same_as<T, double>; }
    const SICARDoubleParam* getDouble() const override { return self<SICARDoubleParam>(); }
    bool isLong() const override { return std::same_as<T, std::int32_t>; }
    const SICARLongParam* getLong() const override { return self<SICARLongParam>(); }
    bool isString() const override { return std::same_as<T, TNLib400::SWCharString>; }
    const SICARStringParam* getString() const override { return self<SICARStringParam>(); }

private:
    template <class Wanted>
    const Wanted* self() const {
        if constexpr (std::same_as<Wanted, SICARValueParam>) return this;
        return nullptr;
    }
};

/// A declared parameter whose value is a set.
class KEP_API SICRParamSetParam final : public SICRParam {
public:
    SICRParamSetParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICRParam(name, std::move(bag)) {}

    /// The nested set, named like the parameter; null when SI_VALUE holds none.
    TNLib400::CSmartRefCountPtr<SICRParamSet> getValue() const;

    bool isParamSet() const override { return true; }
    const SICRParamSetParam* getParamSet() const override { return this; }
};

/// An actual parameter whose value is a set of parameters.
class KEP_API SICARParamSetParam final : public SICARParam {
public:
    SICARParamSetParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICARParam(name, std::move(bag)) {}

    TNLib400::CSmartRefCountPtr<SICARParamSet> getValue() const;

    bool isParamSet() const override { return true; }
    const SICARParamSetParam* getParamSet() const override { return this; }
};

/// A parameter without a value to tell its kind by, or with a value of a kind that parameters do not have.
class KEP_API SICRUnknownTypeParam final : public SICRParam {
public:
    SICRUnknownTypeParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICRParam(name, std::move(bag)) {}

    bool isUnknownType() const override { return true; }
};

/// An actual parameter whose kind cannot be told, as for SICRUnknownTypeParam.
class KEP_API SICARUnknownTypeParam final : public SICARParam {
public:
    SICARUnknownTypeParam(const TNLib400::SWCharString& name, TNLib400::CSmartRefCountPtr<const CWireObject> bag)
        : SICARParam(name, std::move(bag)) {}

    bool isUnknownType() const override { return true; }
    /// The parameter's bag as it was read.
    TNLib400::CSmartRefCountPtr<const CWireObject> getWireObject() const { return sharedBag(); }
};

/// The parameters of one service, one container, or one set-valued parameter (edge type eNestedSet).
template <class Param>
class KEP_API SIReadParamSet final : public TNLib400::CRefCount {
public:
    SIReadParamSet(TNLib400::CSmartRefCountPtr<const CWireObject> bag, const TNLib400::SWCharString& name,
                   SIConfigHelper::EdgeType edgeType)
        : m_bag(std::move(bag)), m_name(name), m_edgeType(edgeType) {}

    const TNLib400::SWCharString& getSetName() const { return m_name; }
    SIConfigHelper::EdgeType getEdgeType() const { return m_edgeType; }
    /// The first parameter of that name (exact comparison), typed by its value; null when there is none.
    TNLib400::CSmartRefCountPtr<Param> getParam(const TNLib400::SWCharString& name) const;
    /// Appends the names of the parameters, in their order. Always true.
    bool getParamList(TNLib400::SIArray<TNLib400::SWCharString>& names) const;

private:
    TNLib400::CSmartRefCountPtr<const CWireObject> m_bag;
    TNLib400::SWCharString m_name;
    SIConfigHelper::EdgeType m_edgeType;
};

/// What the declared and the actual reader share. A reader keeps the two edges bags that it was built with, as
/// snapshots that the model's later changes do not reach, and answers from them each time anew. A reader is not
/// changed after construction, so any number of threads may use it.
template <class Set>
class KEP_API SIConfigReaderBase : public TNLib400::CRefCount {
public:
    /// Append the edges' SI_ID values, in their order. False only for an SI_TOTAL that cannot be read.
    bool getServiceIds(std::vector<std::int32_t>& ids) const;
    bool getContainerIds(std::vector<std::int32_t>& ids) const;
    /// Append the names of the edges' objects, as the factory now maps them. A reader without a factory appends none.
    bool getServiceNames(TNLib400::SIArray<TNLib400::SWCharString>& names) const;
    bool getContainerNames(TNLib400::SIArray<TNLib400::SWCharString>& names) const;
    /// The set of the service or container, or null. A look-up by name ends at the first edge that has no name.
    TNLib400::CSmartRefCountPtr<Set> getServiceParams(const TNLib400::SWCharString& name) const;
    TNLib400::CSmartRefCountPtr<Set> getContainerParams(const TNLib400::SWCharString& name) const;
    TNLib400::CSmartRefCountPtr<Set> getServiceParams(std::int32_t id) const;
    TNLib400::CSmartRefCountPtr<Set> getContainerParams(std::int32_t id) const;

protected:
    /// Takes the factory's current edges bags and name maps. The factory must outlive the reader.
    explicit SIConfigReaderBase(VEMASimpleFactory2* factory);
    SIConfigReaderBase(TNLib400::CSmartRefCountPtr<const CWireObject> services,
                       TNLib400::CSmartRefCountPtr<const CWireObject> containers)
        : m_services(std::move(services)), m_containers(std::move(containers)) {}
    SIConfigReaderBase() = default;

    VEMASimpleFactory2* factory() const { return m_factory; }
    /// The factory's stale flag; false without a factory.
    bool factoryIsStale() const;

private:
    void initServiceMaps();
    void initContainerMaps();
    bool idsOf(const TNLib400::CSmartRefCountPtr<const CWireObject>& edges, std::vector<std::int32_t>& ids) const;
    bool namesOf(const TNLib400::CSmartRefCountPtr<const CWireObject>& edges, SIConfigHelper::EdgeType edgeType,
                 TNLib400::SIArray<TNLib400::SWCharString>& names) const;
    static TNLib400::CSmartRefCountPtr<Set> GetParamSetHelper(
        const TNLib400::SWCharString& name, const TNLib400::CSmartRefCountPtr<const CWireObject>& edges,
        const SIIdToNameMap& idToName, SIConfigHelper::EdgeType edgeType);
    static TNLib400::CSmartRefCountPtr<Set> GetParamSetHelper(
        std::int32_t id, const TNLib400::CSmartRefCountPtr<const CWireObject>& edges, const SIIdToNameMap& idToName,
        SIConfigHelper::EdgeType edgeType);

    SIIdToNameMap m_serviceIdToName;
    SINameToIdMap m_serviceNameToId;
    SIIdToNameMap m_containerIdToName;
    SINameToIdMap m_containerNameToId;
    TNLib400::CSmartRefCountPtr<const CWireObject> m_services;
    TNLib400::CSmartRefCountPtr<const CWireObject> m_containers;
    VEMASimpleFactory2* m_factory = nullptr;
};

/// Reads the declared configuration. Releasing the last reference deletes it.
class KEP_API SIConfigReader final : public SIConfigReaderBase<SICRParamSet> {
public:
    explicit SIConfigReader(VEMASimpleFactory2* factory) : SIConfigReaderBase(factory) {}
    /// Over two edges bags, with no factory: the set look-ups then find nothing, for want of names.
    SIConfigReader(TNLib400::CSmartRefCountPtr<const CWireObject> services,
                   TNLib400::CSmartRefCountPtr<const CWireObject> containers)
        : SIConfigReaderBase(std::move(services), std::move(containers)) {}

    bool isConfigStale() { return factoryIsStale(); }
    /// A new reader over the factory's current configuration, for the caller to own; null without a factory. Throws
    /// std::bad_alloc.
    SIConfigReader* getUpdatedConfigInfo() const;

private:
    SIConfigReader() = default;
};

/// Reads the actual configuration. An edge may name its object by SI_PARENT_NAME, so a reader built from bags finds
/// sets by name too.
class KEP_API SIConfigActualReader final : public SIConfigReaderBase<SICARParamSet> {
public:
    explicit SIConfigActualReader(VEMASimpleFactory2* factory) : SIConfigReaderBase(factory) {}
    SIConfigActualReader(TNLib400::CSmartRefCountPtr<const CWireObject> services,
                         TNLib400::CSmartRefCountPtr<const CWireObject> containers)
        : SIConfigReaderBase(std::move(services), std::move(containers)) {}

    bool isConfigStale() const { return factoryIsStale(); }
    SIConfigActualReader* getUpdatedConfigActualInfo() const;

private:
    SIConfigActualReader() = default;
};

}  // namespace Keplibhelper400
