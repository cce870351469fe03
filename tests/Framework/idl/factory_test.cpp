// The skeleton, in a server process of its own.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "keplibhelper/idl.h"
#include "orb/call.h"
#include "support/orb.h"
#include "support/process.h"
#include "tnlib/input_limits.h"

namespace {

class Factory : public testing::Test {
protected:
    /// Under the sanitizers this also says that the server has leaked nothing.
    void TearDown() override { EXPECT_EQ(m_server.finish(), 0); }

    // The cookie is UTF-8 with characters outside ASCII, and the server answers with the same text
    // and "!" added. Under the names that the server knows the call fails or disconnects; another
    // name returns a new servant.
    CORBA_Object_var newServiceEx(const char16_t* name) {
        return m_extended->newServiceEx(name, nullptr, "caf\xc3\xa9 \xe4\xb8\xad", m_cookie.out());
    }

    // The order of these members is the protocol: the server starts first, then prints the plain
    // factory's reference and after it the extended one's. Moving a member would give a reference
    // to the wrong line.
    test::Process m_server{{FACTORY_SERVER}};
    std::string m_ior = m_server.readLine();
    ImplServ_VEMAFactory_var m_plain = test::referenceFrom<ImplServ_VEMAFactory>(m_ior);
    ImplServ_VEMAFactoryEx_var m_extended = test::referenceFrom<ImplServ_VEMAFactoryEx>(m_server.readLine());
    CORBA_String_var m_cookie;
};

TEST_F(Factory, AnIndependentOrbCallsEveryOperation) {
    test::Process combat({"tclsh", COMBAT_CLIENT, m_ior});
    EXPECT_EQ(combat.readAll(),
              "is_a 1 0\n"
              "newService self\n"
              "raised errNum -7 severity sev_error reason why\n"
              "newBrowser nil\n"
              "newServices nil self\n"
              "getServiceSchema 7.0\n"
              "killServer \n"
              "versionInfo sample \u00e9\u4e2d\n"
              "getVersion 4.0\n"
              "startTime noon\n"
              "getKEPSchema 1.5\n"
              "getServices self other\n"
              "isServerReady 1\n"
              "isServerShutdownPending 1\n"
              "isShareable 1\n"
              "isTerminateOnIdle 0\n"
              "maxConnects -100\n"
              "currentConnects 40000\n");
    EXPECT_EQ(combat.finish(), 0);
}

TEST_F(Factory, NarrowingAsksTheServer) {
    EXPECT_TRUE(ImplServ_VEMAFactory_var(ImplServ_VEMAFactory::_narrow(test::referenceFrom(m_ior))));
    // The plain servant does not implement the extended interface, so the server's answer makes
    // this a nil reference and not an exception.
    EXPECT_FALSE(ImplServ_VEMAFactoryEx_var(ImplServ_VEMAFactoryEx::_narrow(m_plain)));
    const CORBA_Object_var untyped = test::referenceFrom(test::iorOf(m_extended));
    EXPECT_EQ(ImplServ_VEMAFactory_var(ImplServ_VEMAFactory::_narrow(untyped))->maxConnects(), -100);
    EXPECT_TRUE(untyped->_is_a(ImplServ_VEMAFactoryEx::_OB_id));
}

TEST_F(Factory, OnlyTheExactNameOfAnOperationIsServed) {
    // Each name misses in a way of its own: an operation of the extended interface only, a wrong
    // case, the mere beginning of getServices, a name late in the alphabet, and an empty one.
    for (const char* name : {"newServiceEx", "getversion", "getService", "zzz", ""}) {
        EXPECT_THROW(OB::invoke<void>(*m_plain, name), CORBA_BAD_OPERATION) << name;
    }
}

TEST_F(Factory, AReturnedServantIsServedFromThenOn) {
    // "new" is none of the names that the server treats specially, so it returns a fresh servant.
    // That servant has had no reference until the reply needs one, and the call below shows that
    // it is reachable.
    const ImplServ_VEMAFactory_var service = ImplServ_VEMAFactory::_narrow(newServiceEx(u"new"));
    EXPECT_EQ(service->maxConnects(), -100);
    EXPECT_EQ(m_cookie.view(), "caf\xc3\xa9 \xe4\xb8\xad!");
}

TEST_F(Factory, OddResultsTravelAsTheyAre) {
    // Neither 0 nor 1, and still not normalized on the way.
    EXPECT_EQ(m_extended->isServerReady(), 2);
    const CORBA_WString_var nil = m_extended->getVersion();
    // The servant returned null. A wide string arrives as an empty text that is not null, whereas
    // a null sequence raises an exception, as the last line expects.
    EXPECT_TRUE(nil.in() && nil.view().empty());
    EXPECT_THROW(m_extended->getServices(), CORBA_BAD_PARAM);
}

TEST_F(Factory, WhatAServantThrowsReachesTheCallerAsASystemException) {
    try {
        newServiceEx(u"system");
        ADD_FAILURE();
    } catch (const CORBA_NO_PERMISSION& failure) {
        EXPECT_EQ(failure.minor(), 77U);
        EXPECT_EQ(failure.completed(), CORBA_COMPLETED_MAYBE);
    }
    EXPECT_THROW(newServiceEx(u"undeclared"), CORBA_UNKNOWN);
    EXPECT_THROW(newServiceEx(u"foreign"), CORBA_UNKNOWN);
    EXPECT_THROW(newServiceEx(u"memory"), CORBA_NO_MEMORY);
    EXPECT_THROW(m_extended->killServer(1), CORBA_UNKNOWN);
    // The servant sets its new cookie before it throws. A reply with an exception carries no out
    // values, so the caller's cookie stays null after all of these calls.
    EXPECT_EQ(m_cookie.in(), nullptr);
}

constexpr const char* kServantsOwnException =
    "The server's servant threw an exception of its own that is no CORBA exception, or a user exception that the "
    "operation does not declare";

// Fails when the call returns normally. An exception of another type is not caught here, so it
// leaves the helper and fails the test too.
void expectServantsOwnException(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE();
    } catch (const CORBA_UNKNOWN& failure) {
        EXPECT_STREQ(failure.reason(), kServantsOwnException);
        EXPECT_EQ(failure.minor(), 0x4f4d0001U) << "the code that the engine gives it";
        EXPECT_EQ(failure.completed(), CORBA_COMPLETED_MAYBE);
    }
}

/// The engine's text for its minor code speaks of a user exception; the reason says what came.
TEST_F(Factory, AServantsOwnCppExceptionIsNamedSoInTheReason) {
    expectServantsOwnException([&] { newServiceEx(u"foreign"); });
}

TEST_F(Factory, AServantThatDisconnectsItselfFinishesItsCallAndIsGone) {
    EXPECT_FALSE(m_extended->_non_existent());
    // The server keeps no count of its own on this servant once the reference is printed, so the
    // disconnect gives up the ORB's hold while the call still runs. The reply has to arrive all
    // the same.
    EXPECT_TRUE(newServiceEx(u"disconnect"));
    EXPECT_TRUE(m_extended->_non_existent());
    EXPECT_THROW(m_extended->maxConnects(), CORBA_OBJECT_NOT_EXIST);
}

TEST_F(Factory, ACountOrLengthThatLiesIsRefusedAndTheServerGoesOn) {
    // The number claims almost 2^32 elements, or characters in the next line, with nothing behind
    // it. The third call leaves out its argument altogether.
    EXPECT_THROW(OB::invoke<void>(*m_plain, "newServices", OB::in(0xFFFFFFF0U)), CORBA_MARSHAL);
    EXPECT_THROW(OB::invoke<void>(*m_plain, "getServiceSchema", OB::in(0xFFFFFFF0U)), CORBA_MARSHAL);
    EXPECT_THROW(OB::invoke<void>(*m_plain, "killServer"), CORBA_MARSHAL);
    // Still 0, so the malformed killServer was refused before it reached the servant, which would
    // have kept its argument.
    EXPECT_EQ(m_plain->currentConnects(), 0);
}

TEST_F(Factory, MessagesMayBeLargeUpToTheLimit) {
    const std::u16string large(std::size_t{1} << 22, u'x');
    // 2^22 characters are 8 MiB in UTF-16. The answer is the length as a float, which holds
    // 4194304 exactly.
    EXPECT_EQ(m_plain->getServiceSchema(large.c_str()), static_cast<float>(large.size()));
    // At two octets a character the text alone exceeds the limit, whatever the rest of the message
    // adds.
    const std::u16string tooLarge(TNLib400::kMaxMessageSize / 2 + 1, u'x');
    EXPECT_THROW(m_plain->getServiceSchema(tooLarge.c_str()), CORBA_MARSHAL);
    EXPECT_EQ(m_plain->maxConnects(), -100);
}

TEST_F(Factory, ManyThreadsShareOneReferenceFromItsFirstCall) {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < 8; ++i) {
        // The names have lengths from 0 to 7 and the answer is the length, so a reply that reaches
        // the wrong thread shows as a wrong number. The vector joins its threads at the end of the
        // test, before TearDown ends the server.
        callers.emplace_back([&, name = std::u16string(i, u'x')] {
            for (int n = 0; n < 200; ++n) ASSERT_EQ(m_plain->getServiceSchema(name.c_str()), name.size());
        });
    }
}

TEST(DeadServer, CallsAndNarrowingRaiseWithAReason) {
    test::Process server({FACTORY_SERVER});
    const auto factory = test::referenceFrom<ImplServ_VEMAFactory>(server.readLine());
    // Makes the connection while the server lives, so that the next call meets a connection that
    // breaks and not one that was never there.
    factory->maxConnects();
    server.kill();
    EXPECT_THROW(factory->maxConnects(), CORBA_SystemException);
    EXPECT_THROW(factory->_non_existent(), CORBA_TRANSIENT);
    try {
        // Whether the object has the wider interface is for the server to say. A nil result would
        // mean that it said no, so a server out of reach has to raise an exception instead.
        ImplServ_VEMAFactoryEx::_narrow(factory);
        ADD_FAILURE();
    } catch (const CORBA_TRANSIENT& failure) {
        EXPECT_STREQ(failure.reason(), "TRANSIENT_ConnectFailed");
    }
}

}  // namespace
