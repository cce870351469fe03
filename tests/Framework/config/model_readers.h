// Reading the whole configuration of a configured server through its readers, as a server program does.
#pragma once

#include <cstdint>
#include <vector>

#include "keplibhelper/config_reader.h"
#include "keplibhelper/vemafactory2.h"

namespace test {

using namespace Keplibhelper400;
using namespace TNLib400;

template <class T>
std::uint32_t readValue(const auto* param) {
    T value{};
    return param && param->getValue(value) ? 1 : 0;
}

/// Reads every parameter of `set`, nested sets too, and returns how many values were there.
template <class Set>
std::uint32_t readSet(const CSmartRefCountPtr<Set>& set, int depth = 0) {
    if (!set || depth > 130) return 0;
    SIArray<SWCharString> names;
    set->getParamList(names);
    std::uint32_t values = 0;
    for (std::uint32_t index = 0; index < names.GetSize(); ++index) {
        const auto param = set->getParam(names[index]);
        if (!param) continue;
        values += readValue<std::int32_t>(param->getLong());
        values += readValue<double>(param->getDouble());
        values += readValue<SWCharString>(param->getString());
        if (const auto* nested = param->getParamSet()) values += readSet(nested->getValue(), depth + 1);
    }
    return values;
}

/// Reads every parameter of every service and container through `Reader`.
template <class Reader>
std::uint32_t readAll(Reader* created) {
    const CSmartRefCountPtr<Reader> reader = created;
    std::vector<std::int32_t> serviceIds;
    std::vector<std::int32_t> containerIds;
    reader->getServiceIds(serviceIds);
    reader->getContainerIds(containerIds);
    std::uint32_t values = 0;
    for (const std::int32_t id : serviceIds) values += readSet(reader->getServiceParams(id));
    for (const std::int32_t id : containerIds) values += readSet(reader->getContainerParams(id));
    return values;
}

/// The declared and the actual configuration, read whole.
inline std::uint32_t readEverything(VEMASimpleFactory2& server) {
    return readAll(server.getConfigReader()) + readAll(server.getConfigActualReader());
}

}  // namespace test
