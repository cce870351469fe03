// The machine-wide keys that the library reads. An empty `subKey` gives the key itself.
#pragma once

#include "tnlib/export.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// The key Enterprise below the company key, and its sub-keys. Like every Registry key, safe from any thread.
class KEP_API EnterpriseRegistry : public CompanyRegistry {
public:
    /// `flag` is passed on to CompanyRegistry, which has one key whatever it is.
    EnterpriseRegistry(bool flag, const SWCharString& subKey) : CompanyRegistry(u"Enterprise", flag) {
        appendKey(subKey);
    }
};

/// Enterprise\Options and its sub-keys.
class KEP_API OptionsRegistry : public EnterpriseRegistry {
public:
    explicit OptionsRegistry(const SWCharString& subKey = {}) : EnterpriseRegistry(true, u"Options") {
        appendKey(subKey);
    }
};

}  // namespace TNLib400

/// Enterprise\InstallRoot and its sub-keys.
class KEP_API InstallRootRegistry : public TNLib400::EnterpriseRegistry {
public:
    explicit InstallRootRegistry(const TNLib400::SWCharString& subKey = {})
        : EnterpriseRegistry(false, u"InstallRoot") {
        appendKey(subKey);
    }
};
