// What the controller's sources share: the service manager's lock as the controller holds it, and new specs.
#pragma once

#include "../location/property_text.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "tnlib/ref_count.h"

namespace Keplibhelper400 {

inline ServerController::Spec copyOf(const ServerSpec& spec) {
    return withFrameworkMemory([&] { return ServerController::Spec(new ServerSpec(spec)); });
}

/// The spec by which a central server is looked up: its name, kind and CMS are all `cms`.
inline ServerController::Spec cmsSpecFor(const TNLib400::SWCharString& cms) {
    return withFrameworkMemory([&] { return ServerController::Spec(new ServerSpec(cms, ServerKinds::CMS, cms)); });
}

/// Renames the spec's central server `own`, and a spec of the CMS kind named as its central server the same.
inline void giveOwnName(ServerSpec& spec, const TNLib400::SWCharString& own) {
    const TNLib400::SWCharString cms = spec.getCMS();
    if (own == cms) return;
    if (spec.getKind() == ServerKinds::CMS && spec.getName() == cms) spec.setName(own);
    spec.setCMS(own);
}

/// Holds one hold of the manager's lock, with a reference on the manager, until the scope ends. Moving to writing
/// gives the read hold up first (a reader cannot become a writer), so what was looked up must be looked up again.
class ServerController::ManagerLock {
public:
    enum class Mode { Read, Write };

    explicit ManagerLock(ServiceMgr* owner, Mode mode = Mode::Read) : m_owner(TNLib400::shareRef(owner)) {
        mode == Mode::Write ? m_owner->lockModify() : m_owner->lock();
        m_isHeld = true;
        m_isWriting = mode == Mode::Write;
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
    ~ManagerLock() {
        if (m_isHeld) m_owner->releaseLock();
    }

    void toWrite() {
        if (m_isWriting) return;
        m_isHeld = false;
        m_owner->releaseLock();
        m_owner->lockModify();
        m_isHeld = m_isWriting = true;
    }
    bool isWriting() const { return m_isWriting; }

private:
    TNLib400::CSmartRefCountPtr<ServiceMgr> m_owner;
    bool m_isHeld = false;
    bool m_isWriting = false;
};

}  // namespace Keplibhelper400
