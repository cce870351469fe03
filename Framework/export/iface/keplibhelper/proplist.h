#pragma once

#include <algorithm>
#include <cstdint>

#include "keplibhelper/plong.h"
#include "tnlib/containers.h"

namespace Keplibhelper400 {

/// Property ids, in the order in which they were put.
class CPropList : public TNLib400::SIArray<PLong> {
public:
    using SIArray::SIArray;

    bool Find(std::int32_t id) const { return std::find(begin(), end(), id) != end(); }
};

}  // namespace Keplibhelper400
