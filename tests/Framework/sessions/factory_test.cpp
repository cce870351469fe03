// The process's service manager: who creates it, who counts it, and when it goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "kepframework/server_handler.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "support/diagnostics.h"
#include "support/scratch.h"

namespace {

using Keplibhelper400::AbstractServerHandler;
using Keplibhelper400::IServerSession;
using Keplibhelper400::IServiceMgr;
using Keplibhelper400::ServiceMgrFactory;
using Keplibhelper400::ServiceMgrFactoryInit;
using Keplibhelper400::SessionManager;
using ::testing::Contains;
using ::testing::HasSubstr;

/// For requests that must end before a service is made.
struct NoHelpers : Keplibhelper400::IManagedServiceHelperFactory {
    Keplibhelper400::IManagedService::IStubHelper* createHelper() const override {
        ADD_FAILURE() << "no service should be made";
        return nullptr;
    }
};

struct FactoryTest : ::testing::Test {
    void SetUp() override { OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1"); }
    void TearDown() override {
        const test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(ServiceMgrFactory::getServiceMgr()) << "a test left a manager behind";
    }

    test::ScratchRegistry registry;
};

TEST_F(FactoryTest, WithoutInitThereIsNoManager) {
    const test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
    EXPECT_THAT(diagnostics.assertions(),
                Contains(HasSubstr("ServiceMgrFactory::Init must be called before use getServiceMgr()")));
}

TEST_F(FactoryTest, TheLastReleaseLetsTheManagerGo) {
    ServiceMgrFactory::init();
    const TNLib400::CSmartRefCountPtr<IServiceMgr> first = ServiceMgrFactory::getServiceMgr();
    ServiceMgrFactory::init();
    EXPECT_EQ(ServiceMgrFactory::getServiceMgr(), first) << "the second init only counts";
    ServiceMgrFactory::release();
    EXPECT_EQ(ServiceMgrFactory::getServiceMgr(), first);
    ServiceMgrFactory::release();
    const test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
    EXPECT_TRUE(CORBA_ORB_var(first->getORB())) << "a caller's reference keeps the manager";
}

TEST_F(FactoryTest, InitObjectsPairLikeCalls) {
    TNLib400::CSmartRefCountPtr<IServiceMgr> held;
    {
        const ServiceMgrFactoryInit outer;
        held = ServiceMgrFactory::getServiceMgr();
        {
            const ServiceMgrFactoryInit inner;
            EXPECT_EQ(ServiceMgrFactory::getServiceMgr(), held);
        }
        EXPECT_EQ(ServiceMgrFactory::getServiceMgr(), held);
    }
    const test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
}

TEST_F(FactoryTest, AnUnmatchedReleaseIsReportedAndCountsNothing) {
    const test::CapturedDiagnostics diagnostics;
    ServiceMgrFactory::release();
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("release() without a matching init()")));

    ServiceMgrFactory::init();
    EXPECT_TRUE(ServiceMgrFactory::getServiceMgr()) << "the count did not go below zero";
    ServiceMgrFactory::release();
}

TEST_F(FactoryTest, ResetForgetsTheManagerButKeepsTheCount) {
    ServiceMgrFactory::init();
    const TNLib400::CSmartRefCountPtr<IServiceMgr> held = ServiceMgrFactory::getServiceMgr();
    ServiceMgrFactory::reset();
    {
        const test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
    }
    ServiceMgrFactory::init();
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr()) << "the count was kept, so nothing was created";
    const test::CapturedDiagnostics diagnostics;
    ServiceMgrFactory::release();
    ServiceMgrFactory::release();
    EXPECT_TRUE(CORBA_ORB_var(held->getORB()));
    held->release();  // the factory's reference, which reset() left to this test
}

/// A handler whose end asks the factory for the manager from another thread, and waits for that.
class HandlerThatAsksOnItsWay : public AbstractServerHandler {
public:
    explicit HandlerThatAsksOnItsWay(bool& answered) : m_answered(answered) {}
    /// A thread that is still waiting is let go: it ends once the factory lets it in.
    ~HandlerThatAsksOnItsWay() override {
        const auto answer = std::make_shared<std::promise<void>>();
        std::future<void> answered = answer->get_future();
        std::thread asker([answer] {
            ServiceMgrFactory::getServiceMgr();
            answer->set_value();
        });
        m_answered = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        m_answered ? asker.join() : asker.detach();
    }

private:
    bool& m_answered;
};

TEST_F(FactoryTest, TheManagerEndsOutsideTheFactoryLock) {
    bool answered = false;
    ServiceMgrFactory::init();
    ServiceMgrFactory::getServiceMgr()->registerServerHandler(u"asker", new HandlerThatAsksOnItsWay(answered));
    const test::CapturedDiagnostics diagnostics;
    ServiceMgrFactory::release();
    EXPECT_TRUE(answered);
}

TEST_F(FactoryTest, ManagedOperationsLeaveUnknownSessionsAloneAndEndWithTheLastRelease) {
    ServiceMgrFactory::init();
    const TNLib400::CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    Keplibhelper400::ServerSpecPtr spec = new Keplibhelper400::ServerSpec(u"a", u"pageserver", u"cms");
    const auto codeOf = [](auto call) {
        try {
            call();
        } catch (const Keplibhelper400::KEPFrameworkException& failure) {
            return static_cast<int>(failure.errCode());
        }
        return -1;
    };
    EXPECT_EQ(codeOf([&] { manager->removeService(u"id", u"svc", spec, u"uri"); }), -1);
    EXPECT_EQ(codeOf([&] { manager->expireSession(u"uri", spec); }), -1);

    ServiceMgrFactory::release();
    const NoHelpers noHelpers;
    EXPECT_EQ(codeOf([&] { manager->getManagedService(u"id", u"svc", spec, u"uri", u"", noHelpers); }),
              Keplibhelper400::KEPFrameworkException::SESSION_EXPIRED)
        << "a manager kept after its last release opens no session";
}

TEST(ServerSession, IsTheDiscoverySessionWithoutAToken) {
    const TNLib400::CSmartRefCountPtr<IServerSession> session = SessionManager::getServerSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->getUserURI(), u"vema:iiop://;S2SDSCVRY=true");
    EXPECT_EQ(session->getLogonToken(), u"");
}

}  // namespace
