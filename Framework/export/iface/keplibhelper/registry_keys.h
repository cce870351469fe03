// The machine-wide keys that the library reads. An empty `subKey` gives the key itself.
#pragma once

#include "tnlib/export.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace TNLib400 {

class KEP_API EnterpriseRegistry : public CompanyRegistry {
public:
    /// `flag` is CompanyRegistry's.
    EnterpriseRegistry(bool flag, const SWCharString& subKey) : CompanyRegistry(u"Enterprise", flag) {
        appendKey(subKey);
    }
};

class KEP_API OptionsRegistry : public EnterpriseRegistry {
public:
    explicit OptionsRegistry(const SWCharString& subKey = {}) : EnterpriseRegistry(true, u"Options") {
        appendKey(subKey);
    }
};

}  // namespace TNLib400

class KEP_API InstallRootRegistry : public TNLib400::EnterpriseRegistry {
public:
    explicit InstallRootRegistry(const TNLib400::SWCharString& subKey = {})
        : EnterpriseRegistry(false, u"InstallRoot") {
        appendKey(subKey);
    }
};
