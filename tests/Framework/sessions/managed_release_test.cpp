// Managed services that outlive the client's last release of the service manager: from then on every use of them
// fails with "Session has expired", also while the release runs on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kepframework/managed_service.h"
#include "managed.h"
#include "road.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using Keplibhelper400::IManagedService;
using Keplibhelper400::ManagedService;
using TNLib400::CSmartRefCountPtr;

TEST(ManagedRelease, AServiceUsedDuringAndAfterTheLastReleaseFailsWithSessionExpired) {
    const ScratchRegistry registry;
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    CentralServer central(Cluster::optionsOf(freshClusterName(), {}), userLogonEnvironment());
    const SWCharString cms = wide(central.address);
    const Logon logon = logOn(central, cms);
    ServiceMgrFactory::init();

    ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const CSmartRefCountPtr<IManagedService> managed = ServiceMgrFactory::getServiceMgr()->getManagedService(
        u"", u"InfoStore", spec, logon.uri, logon.token, HelperFactory<KEP_KEPi_InfoStoreEx3>());
    const auto service = TNLib400::shareRef(dynamic_cast<ManagedService*>(managed.get()));
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->checkState());

    // A caller goes on using the service while the last release runs.
    std::atomic<bool> released{false};
    std::atomic<int> lastEnd{-1};
    std::thread caller([&] {
        for (bool after = false; !after;) {
            after = released.load();
            lastEnd = codeOf([&] {
                if (!service->checkState()) service->reValidate();
                service->pulse();
            });
        }
    });
    ServiceMgrFactory::release();
    released = true;
    caller.join();
    EXPECT_EQ(lastEnd.load(), KEPFrameworkException::SESSION_EXPIRED);

    EXPECT_EQ(codeOf([&] { service->checkState(); }), KEPFrameworkException::SESSION_EXPIRED);
    service->markFailedState();
    EXPECT_EQ(codeOf([&] { service->reValidate(); }), KEPFrameworkException::SESSION_EXPIRED);
    EXPECT_NO_THROW(service->pulse());
    ServerSpecPtr other = new ServerSpec(cms, ServerKinds::CMS, cms);
    const CapturedDiagnostics diagnostics;
    EXPECT_EQ(codeOf([&] { service->getHelper()->getService(u"InfoStore", other, logon.uri, logon.token); }),
              KEPFrameworkException::SESSION_EXPIRED);
}

}  // namespace
}  // namespace test
