#include <gmock/gmock.h>

#include "keplibhelper/servantobmgr.h"
#include "support/diagnostics.h"
#include "support/orb.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;

struct Service : CORBA_Object_skel {};

/// Takes itself off the list as it ends.
struct TidyService : CORBA_Object_skel {
    TidyService(ServantObMgr& owner, int& ends) : registry(owner), count(ends) {}
    ~TidyService() override {
        EXPECT_FALSE(registry.remove_service(this));
        ++count;
    }

    ServantObMgr& registry;
    int& count;
};

struct Servants : testing::Test {
    void destroyServices() const {
        const JTCLockGuard<JTCMutex> guard(*registry);
        registry->destroy_services();
    }

    const CapturedDiagnostics diagnostics;
    CSmartRefCountPtr<ServantObMgr> registry = makeRef<ServantObMgr>(loopbackOrb(), u"owner");
};

TEST_F(Servants, RemovingTakesOneEntryAndOnlyDestroyingDisconnects) {
    const CORBA_Object_var service = new Service;
    const std::string ior = iorOf(service);
    registry->add_service(service);
    registry->add_service(service);
    for (const bool removed : {true, true, false}) EXPECT_EQ(registry->remove_service(service), removed);
    destroyServices();
    EXPECT_FALSE(referenceFrom(ior)->_non_existent());

    registry->add_service(nullptr);
    registry->add_service(service);
    registry = nullptr;
    EXPECT_TRUE(referenceFrom(ior)->_non_existent());
    EXPECT_EQ(service->_OB_getRef(), 1U);
    EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre("service", "!CORBA_is_nil( tmpObj )"));
}

TEST_F(Servants, AServantMayRemoveItselfAsItEnds) {
    int ends = 0;
    const auto addService = [&] {
        CORBA_Object* const service = new TidyService(*registry, ends);
        registry->add_service(service);
        return service;
    };
    EXPECT_TRUE(registry->remove_service(addService()));
    EXPECT_EQ(ends, 1);
    iorOf(addService());
    addService();
    destroyServices();
    EXPECT_EQ(ends, 3);
    addService();
    registry = nullptr;
    EXPECT_EQ(ends, 4);
}

}  // namespace
