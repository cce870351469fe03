#include <cstdint>
#include <new>
#include <utility>

#include "kepframework/directory.h"
#include "kepframework/service_mgr.h"
#include "tnlib/immortal.h"
#include "tnlib/locks.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;

constexpr const char16_t* kServerSessionUri = u"vema:iiop://;S2SDSCVRY=true";

/// Serialises the creation and the end of the manager. A manager is let go only after this is unlocked, since its end
/// may call back into the factory.
TNLib400::CS_Wrapper& factoryLock() {
    static const TNLib400::Immortal<TNLib400::CS_Wrapper> lock;
    return *lock;
}

IServiceMgr* s_svcMgr = nullptr;
TNLib400::SInterlockedInt32s s_initCount{0};
/// The calls of init() whose start failed, and that no release() has matched yet. The failure has been reported, so
/// these calls' users are not told again that they called too little.
std::int32_t s_failedInits = 0;

/// The manager with its ORB and directories, or null after a report.
bool createManager(CSmartRefCountPtr<ServiceMgr>& manager) {
    try {
        manager = new ServiceMgr;
    } catch (const std::bad_alloc&) {
        TN_FAIL("new ServiceMgr", "Out of memory");
        return false;
    }
    if (!manager->init()) return false;
    try {
        manager->setCMSDirectory(new RawSocketDirectory);
        manager->setDirectory(new RawCMSDirectory);
    } catch (const std::bad_alloc&) {
        TN_FAIL("new RawCMSDirectory", "Out of memory");
        return false;
    }
    return true;
}

/// Counts one user less; the factory's reference to the manager when that was the last user. The sessions end after
/// the factory lock is released, since a call that is still on its way may need the factory.
CSmartRefCountPtr<IServiceMgr> releaseUser() {
    const TNLib400::CS_WrapperLock guard(factoryLock());
    if (s_initCount == 0 && s_failedInits > 0) {
        --s_failedInits;
        TN_TRACE("ServiceMgrFactory::release() matches an init() whose start failed");
        return nullptr;
    }
    if (!s_svcMgr) TN_FAIL("s_svcMgr != NULL", "s_svcMgr shouldn't be null when release");
    if (s_initCount == 0) {
        TN_FAIL("s_initCount > 0", "release() without a matching init()");
        return nullptr;
    }
    if (--s_initCount > 0) return nullptr;
    return std::exchange(s_svcMgr, nullptr);
}

}  // namespace

TNLib400::SWCharString IServerSession::getUserURI() const {
    return kServerSessionUri;
}

TNLib400::SWCharString IServerSession::getLogonToken() const {
    return {};
}

CSmartRefCountPtr<IServerSession> SessionManager::getServerSession() {
    try {
        return new IServerSession;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ServiceMgrFactory::init() {
    CSmartRefCountPtr<ServiceMgr> manager;
    const TNLib400::CS_WrapperLock guard(factoryLock());
    if (s_initCount > 0) {
        ++s_initCount;
        return;
    }
    if (!createManager(manager)) {
        ++s_failedInits;
        return;
    }
    s_svcMgr = manager.GetDumbPointer();
    ++s_initCount;
}

CSmartRefCountPtr<IServiceMgr> ServiceMgrFactory::getServiceMgr() {
    const TNLib400::CS_WrapperLock guard(factoryLock());
    if (!s_svcMgr && s_failedInits > 0) {
        TN_TRACE("ServiceMgrFactory::getServiceMgr(): there is no service manager, since its start failed");
    } else if (!s_svcMgr) {
        TN_FAIL("s_svcMgr != NULL", "ServiceMgrFactory::Init must be called before use getServiceMgr()");
    }
    return TNLib400::shareRef(s_svcMgr);
}

CSmartRefCountPtr<ServiceMgr> ServiceMgr::current() {
    const TNLib400::CS_WrapperLock guard(factoryLock());
    return TNLib400::shareRef(dynamic_cast<ServiceMgr*>(s_svcMgr));
}

void ServiceMgrFactory::reset() {
    const TNLib400::CS_WrapperLock guard(factoryLock());
    s_svcMgr = nullptr;
}

void ServiceMgrFactory::release() {
    const CSmartRefCountPtr<IServiceMgr> last = releaseUser();
    if (auto* const manager = dynamic_cast<ServiceMgr*>(last.get())) manager->endSessions();
}

}  // namespace Keplibhelper400
