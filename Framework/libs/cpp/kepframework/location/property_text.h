// Reading the texts of server and service bags, for the client framework's sources.
#pragma once

#include <cstdint>

#include "keplibhelper/propwireob.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Whether the bag holds the property as a text.
inline bool readText(const CPropWireObject& bag, std::int32_t id, TNLib400::SWCharString& value) {
    std::int32_t flags = 0;
    return bag.GetProperty(id, value, flags);
}

/// The text of a property; empty when the bag has none.
inline TNLib400::SWCharString textOf(const CPropWireObject& bag, std::int32_t id) {
    TNLib400::SWCharString value;
    readText(bag, id, value);
    return value;
}

}  // namespace Keplibhelper400
