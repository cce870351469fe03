#pragma once

#include "keplibhelper/idl/implserv.h"
#include "threads/locks.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The servers found alive, by name, letter case ignored. Safe from any thread.
class KEP_API VEMAFactoryIndex : public JTCMonitor {
public:
    struct ServDesc {
        ImplServ_VEMAFactory_var factory;
        TNLib400::SWCharString name;
    };

    virtual ~VEMAFactoryIndex() = default;

    /// Copies the record into `desc`; leaves it alone and returns false for an unknown name.
    bool Lookup(const TNLib400::SWCharString& name, ServDesc& desc) const;
    bool Lookup(const TNLib400::SWCharString& name) const;
    /// Replaces the record of a known name, whose first spelling stays.
    void Insert(const TNLib400::SWCharString& name, const ServDesc& desc);
    bool RemoveKey(const TNLib400::SWCharString& name);
    void RemoveAll();
    /// Replaces `names` by the known ones, in their order.
    void GetServers(TNLib400::SIArray<TNLib400::SWCharString>& names) const;

private:
    TNLib400::SIMap<TNLib400::SWCharStringCI, ServDesc> m_servers;
};

}  // namespace Keplibhelper400
