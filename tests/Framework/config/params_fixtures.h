// Parameter bags written by hand, and a helper that names the objects of a model.
#pragma once

#include <gmock/gmock.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/config_helper.h"
#include "keplibhelper/config_reader.h"
#include "keplibhelper/wireobjhelper.h"
#include "support/diagnostics.h"

namespace test {

using namespace Keplibhelper400;
using namespace TNLib400;

inline CSmartRefCountPtr<const CWireObject> shared(const CWireObject& bag) {
    return makeRef<CWireObject>(bag);
}

/// A list of the given elements, numbered from 1.
inline CWireObject numbered(std::initializer_list<CWireObject> elements) {
    CWireObject list;
    std::int32_t number = 0;
    for (const CWireObject& element : elements) list.SetPropBag(listElementId(++number)) = element;
    list.SetPropLong(WP_SI_TOTAL_N, number);
    return list;
}

inline CWireObject named(const char16_t* name) {
    CWireObject param;
    param.SetPropString(WP_SI_NAME_N, name);
    return param;
}

template <class T>
CWireObject withValue(const char16_t* name, const T& value, std::int32_t id = WP_SI_VALUE_N) {
    CWireObject param = named(name);
    if constexpr (std::same_as<T, std::int32_t>) {
        param.SetPropLong(id, value);
    } else if constexpr (std::same_as<T, double>) {
        param.SetPropDouble(id, value);
    } else if constexpr (std::same_as<T, bool>) {
        param.SetPropBoolean(id, value);
    } else {
        param.SetPropString(id, SWCharString(value));
    }
    return param;
}

/// An edge of `id`, with its set under `setId` (SI_CONFIG or SI_CONFIG_ACTUAL).
inline CWireObject edgeOf(std::int32_t id, const CWireObject& set, std::int32_t setId = WP_SI_CONFIG_N) {
    CWireObject edge;
    edge.SetPropLong(WP_SI_ID_N, id);
    edge.SetPropBag(setId) = set;
    return edge;
}

inline std::string text(const SWCharString& value) {
    return readableAnsi(value);
}

/// Names the services and the container from two fixed tables.
class FixedNames : public SIConfigBuilderHelper {
public:
    SIIdToNameMap services{{101, u"Cache"}, {102, u"Report"}};
    SIIdToNameMap containers{{201, u"Container"}};

    bool getParentEnterpriseNodeNameAndIdMaps(IdToNameMap&, NameToIdMap&) override { return false; }
    bool getParentServiceNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) override {
        return fill(services, idToName, nameToId);
    }
    bool getParentContainerNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) override {
        return fill(containers, idToName, nameToId);
    }

private:
    static bool fill(const SIIdToNameMap& from, IdToNameMap& idToName, NameToIdMap& nameToId) {
        for (const auto& [id, name] : from) {
            idToName[id] = name;
            nameToId[name] = id;
        }
        return true;
    }
};

inline std::optional<std::int32_t> longIn(const CWireObject& bag, std::int32_t id) {
    std::int32_t value = 0;
    return bag.isLongProp(id) && bag.GetPropLong(id, value) ? std::optional(value) : std::nullopt;
}

inline std::optional<std::string> textIn(const CWireObject& bag, std::int32_t id) {
    SWCharString value;
    return bag.isStringProp(id) && bag.GetPropString(id, value) ? std::optional(text(value)) : std::nullopt;
}

}  // namespace test
