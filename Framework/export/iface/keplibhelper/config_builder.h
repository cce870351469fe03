// Building configuration parameters for publication. SIConfigBuilder and the SICB classes collect the declared
// configuration, SIConfigActualBuilder and the SICAB classes the actual one; toPropertyBag() writes either into an
// edges bag of the server's update object. A builder owns its sets, a set its parameters: the references that the
// setters hand out stay good as long as the set lives.
//
// Threads: builders and sets take their own monitor, so one builder may be filled from several threads; writing nests
// the monitors builder, set, parameter. The declared parameters' value, default and list operations lock the
// parameter; their other setters, and the actual parameters' accessors, do not.
#pragma once

#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include "keplibhelper/config_params.h"
#include "keplibhelper/config_reader.h"
#include "keplibhelper/wireob.h"
#include "threads/locks.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

// Forward declarations carry the export mark too, or one compiler hides the explicit instantiations.
template <class T>
class KEP_API SICBValueParam;
template <class T>
class KEP_API SICABValueParam;
class KEP_API SICBParamSetParam;
class KEP_API SICABParamSetParam;
class KEP_API SIConfigBuilder;
template <class Set>
class KEP_API SIConfigBuilderBase;

using SICBLongParam = SICBValueParam<std::int32_t>;
using SICBDoubleParam = SICBValueParam<double>;
using SICBStringParam = SICBValueParam<TNLib400::SWCharString>;
using SICABLongParam = SICABValueParam<std::int32_t>;
using SICABDoubleParam = SICABValueParam<double>;
using SICABStringParam = SICABValueParam<TNLib400::SWCharString>;

/// A declared parameter: its name and the descriptive fields that every kind has.
class KEP_API SICBParam : public TNLib400::CRefCount {
public:
    const TNLib400::SWCharString& getName() const { return m_name; }
    bool hasValidValue() const;
    bool hasDefaultValue() const;
    void setOrder(std::int32_t order);
    void setGroup(std::int32_t group);
    void setDescription(const TNLib400::SWCharString& description) { m_description = description; }
    void setDisplayName(const TNLib400::SWCharString& displayName) { m_displayName = displayName; }
    void setOverridden(bool overridden) { m_overridden = overridden; }
    void setFinal(bool isFinal) { m_final = isFinal; }

    /// Writes the parameter into its bag of a set. Writes nothing away; false at the first write that fails.
    bool addToPropertyBag(CWireObject& entry) const;

    /// The kind's own part of addToPropertyBag().
    virtual bool addToPropertyBagHelper(CWireObject& entry) const = 0;
    virtual bool isLong() const { return false; }
    virtual SICBLongParam* getLong() { return nullptr; }
    virtual bool isDouble() const { return false; }
    virtual SICBDoubleParam* getDouble() { return nullptr; }
    virtual bool isString() const { return false; }
    virtual SICBStringParam* getString() { return nullptr; }
    virtual bool isParamSet() const { return false; }
    virtual SICBParamSetParam* getParamSet() { return nullptr; }

protected:
    explicit SICBParam(const TNLib400::SWCharString& name) : m_name(name) {}

    const JTCMonitor& monitor() const { return m_monitor; }
    /// Called with the monitor held.
    void markValue() { m_hasValue = true; }
    void markDefault() { m_hasDefault = true; }

private:
    bool m_hasValue = false;
    bool m_hasDefault = false;
    TNLib400::SWCharString m_name;
    bool m_hasOrder = false;
    std::int32_t m_order = 0;
    bool m_hasGroup = false;
    std::int32_t m_group = 0;
    TNLib400::SWCharString m_displayName;
    TNLib400::SWCharString m_description;
    bool m_overridden = false;
    bool m_final = false;
    JTCMonitor m_monitor;
};

/// A declared long, double or text parameter. Ranges hold numbers of the parameter's kind; a text parameter has
/// length limits in their place. Nothing checks the order, duplicates or min <= max.
template <class T>
class KEP_API SICBValueParam final : public SICBParam {
public:
    static constexpr bool kIsText = std::same_as<T, TNLib400::SWCharString>;
    using Bound = std::conditional_t<kIsText, std::int32_t, T>;

    explicit SICBValueParam(const TNLib400::SWCharString& name) : SICBParam(name) {}

    void setValue(const T& value);
    void setDefaultValue(const T& value);
    /// False, with `value` untouched, when there is none.
    bool getValue(T& value) const;
    bool getDefaultValue(T& value) const;
    bool addValidValue(const T& value);
    bool addRange(Bound min, Bound max) requires(!kIsText) { return addBounds(min, max); }
    bool addStringLengthLimits(Bound min, Bound max) requires kIsText { return addBounds(min, max); }

    bool addToPropertyBagHelper(CWireObject& entry) const override;
    bool isLong() const override { return std::same_as<T, std::int32_t>; }
    SICBLongParam* getLong() override { return self<SICBLongParam>(); }
    bool isDouble() const override { return std::same_as<T, double>; }
    SICBDoubleParam* getDouble() override { return self<SICBDoubleParam>(); }
    bool isString() const override { return kIsText; }
    SICBStringParam* getString() override { return self<SICBStringParam>(); }

private:
    bool addBounds(Bound min, Bound max);
    template <class Wanted>
    Wanted* self() {
        if constexpr (std::same_as<Wanted, SICBValueParam>) return this;
        return nullptr;
    }

    T m_value{};
    T m_default{};
    std::vector<T> m_validValues;
    std::vector<std::pair<Bound, Bound>> m_ranges;
};

/// The declared parameters of one service or container, or of a set-valued parameter.
class KEP_API SICBParamSet : public TNLib400::CRefCount {
public:
    const TNLib400::SWCharString& getName() const { return m_name; }

    /// Each returns the parameter of that name, created when there is none, after storing the value (and the
    /// default). Throws SICIncompatibleTypeException, with nothing changed, for a name of another kind.
    SICBLongParam& setLongParam(const TNLib400::SWCharString& name, std::int32_t value);
    SICBLongParam& setLongParam(const TNLib400::SWCharString& name, std::int32_t value, std::int32_t defaultValue);
    SICBDoubleParam& setDoubleParam(const TNLib400::SWCharString& name, double value);
    SICBDoubleParam& setDoubleParam(const TNLib400::SWCharString& name, double value, double defaultValue);
    SICBStringParam& setStringParam(const TNLib400::SWCharString& name, const TNLib400::SWCharString& value);
    SICBStringParam& setStringParam(const TNLib400::SWCharString& name, const TNLib400::SWCharString& value,
                                    const TNLib400::SWCharString& defaultValue);
    SICBParamSetParam& setParamSetParam(const TNLib400::SWCharString& name);

private:
    friend class SIConfigBuilderBase<SICBParamSet>;
    friend class SIConfigBuilder;
    friend class SICBParamSetParam;

    SICBParamSet(const TNLib400::SWCharString& name, SIConfigHelper::EdgeType edgeType)
        : m_name(name), m_edgeType(edgeType) {}

    /// Rewrites the entries of its names in `params`, and appends the others.
    bool toPropertyBag(CWireObject& params) const;
    template <class P>
    P& findOrCreate(const TNLib400::SWCharString& name);
    /// For a set held by value.
    void uncount() { clearRefCount(); }

    std::vector<TNLib400::CSmartRefCountPtr<SICBParam>> m_params;
    TNLib400::SWCharString m_name;
    SIConfigHelper::EdgeType m_edgeType;
    JTCMonitor m_monitor;
};

/// A declared parameter whose value is a set, named like it.
class KEP_API SICBParamSetParam final : public SICBParam {
public:
    explicit SICBParamSetParam(const TNLib400::SWCharString& name);

    SICBParamSet& getValue() { return m_set; }

    bool addToPropertyBagHelper(CWireObject& entry) const override;
    bool isParamSet() const override { return true; }
    SICBParamSetParam* getParamSet() override { return this; }

private:
    SICBParamSet m_set;
};

/// An actual parameter: whether it has a valid value, whether a change needs a restart, and the error id of a refused
/// value (0 for none). Its accessors take no lock.
class KEP_API SICABParam : public TNLib400::CRefCount {
public:
    const TNLib400::SWCharString& getName() const { return m_name; }
    bool hasValidValue() const { return m_hasValidValue; }
    std::int32_t getErrorId() const { return m_errorId; }
    void setNeedsRestartToChange(bool needsRestart) { m_needsRestart = needsRestart; }
    bool getNeedsRestartToChange() const { return m_needsRestart; }

    /// Writes the parameter into its bag of a set; an error id of 0 removes SI_ERROR_DESCRIPTION. False at the first
    /// write that fails.
    bool addToPropertyBag(CWireObject& entry) const;

    virtual bool addToPropertyBagHelper(CWireObject& entry) const = 0;
    virtual bool isLong() const { return false; }
    virtual SICABLongParam* getLong() { return nullptr; }
    virtual bool isDouble() const { return false; }
    virtual SICABDoubleParam* getDouble() { return nullptr; }
    virtual bool isString() const { return false; }
    virtual SICABStringParam* getString() { return nullptr; }
    virtual bool isParamSet() const { return false; }
    virtual SICABParamSetParam* getParamSet() { return nullptr; }

protected:
    explicit SICABParam(const TNLib400::SWCharString& name) : m_name(name) {}

    void markValid() { m_hasValidValue = true; }
    void setErrorId(std::int32_t errorId) { m_errorId = errorId; }
    const JTCMonitor& monitor() const { return m_monitor; }

private:
    bool m_hasValidValue = false;
    bool m_needsRestart = false;
    std::int32_t m_errorId = 0;
    TNLib400::SWCharString m_name;
    JTCMonitor m_monitor;
};

/// An actual long, double or text parameter.
template <class T>
class KEP_API SICABValueParam final : public SICABParam {
public:
    explicit SICABValueParam(const TNLib400::SWCharString& name) : SICABParam(name) {}
    SICABValueParam(const TNLib400::SWCharString& name, const T& value) : SICABParam(name) { setValue(value); }

    void setValue(const T& value) {
        m_value = value;
        markValid();
    }
    void setErrorInfo(const T& erroneousValue, std::int32_t errorId) {
        m_erroneous = erroneousValue;
        setErrorId(errorId);
    }

    bool addToPropertyBagHelper(CWireObject& entry) const override;
    bool isLong() const override { return std::same_as<T, std::int32_t>; }
    SICABLongParam* getLong() override { return self<SICABLongParam>(); }
    bool isDouble() const override { return std::same_as<T, double>; }
    SICABDoubleParam* getDouble() override { return self<SICABDoubleParam>(); }
    bool isString() const override { return std::same_as<T, TNLib400::SWCharString>; }
    SICABStringParam* getString() override { return self<SICABStringParam>(); }

private:
    template <class Wanted>
    Wanted* self() {
        if constexpr (std::same_as<Wanted, SICABValueParam>) return this;
        return nullptr;
    }

    T m_value{};
    T m_erroneous{};
};

/// The actual parameters of one service or container, or of a set-valued parameter.
class KEP_API SICABParamSet : public TNLib400::CRefCount {
public:
    const TNLib400::SWCharString& getName() const { return m_name; }

    /// Each returns the parameter of that name, created when there is none: the name alone changes nothing; a value is
    /// stored and marked valid; an erroneous value is stored with its error id, the value left alone. Throws
    /// SICIncompatibleTypeException, with nothing changed, for a name of another kind.
    SICABLongParam& setLongParam(const TNLib400::SWCharString& name);
    SICABLongParam& setLongParam(const TNLib400::SWCharString& name, std::int32_t value);
    SICABLongParam& setLongParam(const TNLib400::SWCharString& name, std::int32_t erroneousValue, std::int32_t errorId);
    SICABLongParam& setLongParam(const TNLib400::SWCharString& name, std::int32_t value, std::int32_t erroneousValue,
                                 std::int32_t errorId);
    SICABDoubleParam& setDoubleParam(const TNLib400::SWCharString& name);
    SICABDoubleParam& setDoubleParam(const TNLib400::SWCharString& name, double value);
    SICABDoubleParam& setDoubleParam(const TNLib400::SWCharString& name, double erroneousValue, std::int32_t errorId);
    SICABDoubleParam& setDoubleParam(const TNLib400::SWCharString& name, double value, double erroneousValue,
                                     std::int32_t errorId);
    SICABStringParam& setStringParam(const TNLib400::SWCharString& name);
    SICABStringParam& setStringParam(const TNLib400::SWCharString& name, const TNLib400::SWCharString& value);
    SICABStringParam& setStringParam(const TNLib400::SWCharString& name, const TNLib400::SWCharString& erroneousValue,
                                     std::int32_t errorId);
    SICABStringParam& setStringParam(const TNLib400::SWCharString& name, const TNLib400::SWCharString& value,
                                     const TNLib400::SWCharString& erroneousValue, std::int32_t errorId);
    SICABParamSetParam& setParamSetParam(const TNLib400::SWCharString& name);

    /// Copies a parameter of the last published configuration; null for a null one. A present parameter that needs a
    /// restart to change and has a valid value is kept as it is. Throws SICNotFoundException for a parameter with
    /// neither a value nor a refused one, SICIncompatibleTypeException for a set or a parameter of unknown type.
    TNLib400::CSmartRefCountPtr<SICABParam> setParam(const TNLib400::CSmartRefCountPtr<SICARParam>& lastGood);
    /// Copies a declared parameter, its value as the erroneous one when `asErroneous`. Throws SICNotFoundException for
    /// a null one, SICIncompatibleTypeException for a set or a parameter of unknown type.
    TNLib400::CSmartRefCountPtr<SICABParam> setParam(const TNLib400::CSmartRefCountPtr<SICRParam>& desired,
                                                     bool needsRestart, bool asErroneous, std::int32_t errorId);

    /// Rewrites the entries of its names in `params`, and appends the others.
    bool toPropertyBag(CWireObject& params) const;

protected:
    SICABParamSet(const TNLib400::SWCharString& name, SIConfigHelper::EdgeType edgeType)
        : m_name(name), m_edgeType(edgeType) {}

    TNLib400::CSmartRefCountPtr<SICABParam> findParam(const TNLib400::SWCharString& name);

private:
    friend class SIConfigBuilderBase<SICABParamSet>;

    template <class P>
    P& findOrCreate(const TNLib400::SWCharString& name);
    template <class T>
    SICABValueParam<T>& copyValue(const SICARParam& source, std::int32_t errorId);

    std::vector<TNLib400::CSmartRefCountPtr<SICABParam>> m_params;
    TNLib400::SWCharString m_name;
    SIConfigHelper::EdgeType m_edgeType;
    JTCMonitor m_monitor;
};

/// An actual parameter whose value is a set, named like it.
class KEP_API SICABParamSetParam final : public SICABParam {
public:
    /// The set held by value, which no release() deletes.
    class KEP_API StackSICABParamSet : public SICABParamSet {
    public:
        explicit StackSICABParamSet(const TNLib400::SWCharString& name);
    };

    explicit SICABParamSetParam(const TNLib400::SWCharString& name) : SICABParam(name), m_set(name) {}

    SICABParamSet& getValue() { return m_set; }

    bool addToPropertyBagHelper(CWireObject& entry) const override;
    bool isParamSet() const override { return true; }
    SICABParamSetParam* getParamSet() override { return this; }

private:
    StackSICABParamSet m_set;
};

/// What the two builders share: the sets in insertion order, and the helper that names the objects.
template <class Set>
class KEP_API SIConfigBuilderBase : public TNLib400::CRefCount {
public:
    SIConfigBuilderBase(const SIConfigBuilderBase&) = delete;
    SIConfigBuilderBase& operator=(const SIConfigBuilderBase&) = delete;

    unsigned int numParamSets() const;
    /// Writes every set whose name the helper maps into `edges`: an edge of the same SI_ID is rewritten, any other is
    /// appended. The declared builder passes over the names it cannot map; the actual one fails at the first.
    bool toPropertyBag(CWireObject& edges) const;

protected:
    /// `helper` is not owned, and must outlive the builder.
    SIConfigBuilderBase(SIConfigBuilderHelper& helper, SIConfigHelper::EdgeType edgeType)
        : m_helper(helper), m_edgeType(edgeType) {}
    ~SIConfigBuilderBase() override;

    Set& findOrCreate(const TNLib400::SWCharString& name);

private:
    bool fillNameToId(SINameToIdMap& nameToId) const;

    std::vector<TNLib400::CSmartRefCountPtr<Set>> m_sets;
    JTCMonitor m_monitor;
    SIConfigBuilderHelper& m_helper;
    SIConfigHelper::EdgeType m_edgeType;
};

/// Collects the declared configuration of the services (eServiceEdges) or of the container (eContainerEdges).
class KEP_API SIConfigBuilder final : public SIConfigBuilderBase<SICBParamSet> {
public:
    SIConfigBuilder(SIConfigBuilderHelper& helper, SIConfigHelper::EdgeType edgeType)
        : SIConfigBuilderBase(helper, edgeType) {}

    /// The set of that name, created when there is none.
    SICBParamSet& newParamSet(const TNLib400::SWCharString& name) { return findOrCreate(name); }
};

/// Collects the actual configuration of the services or of the container.
class KEP_API SIConfigActualBuilder : public SIConfigBuilderBase<SICABParamSet> {
public:
    SIConfigActualBuilder(SIConfigBuilderHelper& helper, SIConfigHelper::EdgeType edgeType)
        : SIConfigBuilderBase(helper, edgeType) {}

    SICABParamSet& setParamSet(const TNLib400::SWCharString& name) { return findOrCreate(name); }
};

/// An actual builder of automatic lifetime, which no release() deletes.
class KEP_API StackSIConfigActualBuilder final : public SIConfigActualBuilder {
public:
    StackSIConfigActualBuilder(SIConfigBuilderHelper& helper, SIConfigHelper::EdgeType edgeType);
};

}  // namespace Keplibhelper400
