#pragma once

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class KEP_API CDMRClusterCacheManager {
public:
    static bool IsClusterName(const TNLib400::SWCharString& name) { return name.starts_with(u'@'); }
};

}  // namespace Keplibhelper400
