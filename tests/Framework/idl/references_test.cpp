// References and servants within one process.
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "keplibhelper/idl.h"
#include "support/diagnostics.h"
#include "support/orb.h"
#include "support/process.h"
#include "support/sample_factory.h"

namespace {

TEST(Reference, WithoutAConnectionOnlyWhatIsOverriddenWorks) {
    struct Proxy : KEP_KEPs_LogonEx4 {
        void free() override { freed = true; }
        bool freed = false;
    };
    // The proxy is a stub bound to no server. Its override of free() needs none, while the
    // inherited operations have nobody to call.
    const OBObjVar<Proxy> proxy = new Proxy;
    const KEP_KEPs_Logon_var base = KEP_KEPs_Logon::_narrow(proxy);
    // Narrowing to a base gives the same object with one more count, so the call through `base`
    // ends in the override.
    EXPECT_EQ(proxy->_OB_getRef(), 2U);
    base->free();
    EXPECT_TRUE(proxy->freed);

    EXPECT_THROW(proxy->freeEx3(1), CORBA_NO_IMPLEMENT);
    EXPECT_THROW(PingerEx_var(new PingerEx)->Ping(1), CORBA_NO_IMPLEMENT);
    EXPECT_THROW(test::iorOf(proxy), CORBA_MARSHAL);
    // With no server to ask, an unrelated interface gives nil, just as a null reference does.
    EXPECT_EQ(KEP_KEPs_Session::_narrow(proxy), nullptr);
    EXPECT_EQ(KEP_KEPs_Session::_narrow(nullptr), nullptr);
}

TEST(Reference, ADamagedTextIsRefused) {
    const CORBA_ORB_var orb = test::loopbackOrb();
    // A nil reference has a text too, and it is read back as null and not refused.
    EXPECT_EQ(orb->string_to_object(test::iorOf(nullptr).c_str()), nullptr);
    for (const char* text : {"", "ior:01", "IOR:", "IOR:0", "IOR:0g", "IOR:+1", "IOR:01000000ffffff7f", "corbaloc:?"}) {
        EXPECT_THROW(orb->string_to_object(text), CORBA_SystemException) << text;
    }
}

TEST(Reference, WhiteSpaceAroundTheTextIsIgnored) {
    const CORBA_ORB_var orb = test::loopbackOrb();
    const ImplServ_VEMAFactory_var servant = new test::SampleFactory;
    const std::string ior = test::iorOf(servant);
    // Turns every outcome into a text, a refusal included, so that a failed comparison shows what
    // happened for which input.
    const auto versionThrough = [&](const std::string& text) -> std::string {
        try {
            const ImplServ_VEMAFactory_var factory =
                ImplServ_VEMAFactory::_narrow(CORBA_Object_var(orb->string_to_object(text.c_str())));
            if (!factory) return "no factory";
            return CORBA_WString_var(factory->getVersion()).view() == u"4.0" ? "4.0" : "another version";
        } catch (const CORBA_SystemException& refusal) {
            return std::string(refusal._type_id()) + " " + refusal.reason();
        }
    };
    for (const std::string& text : {ior + "\n", ior + "\r\n", " " + ior, "\t" + ior, " \t\r\n" + ior + "\n\t "}) {
        EXPECT_EQ(versionThrough(text), "4.0") << text;
    }
    // The ORB has held the servant since iorOf. Without this it would stay registered after the
    // test.
    orb->disconnect(servant);
}

TEST(Reference, ARefusedTextIsQuotedWithTheReason) {
    const CORBA_ORB_var orb = test::loopbackOrb();
    // The cases also fix the details of the message. Outer white space is dropped before positions
    // are counted, from 1: in " IOR:0100\n0000\n" the inner line feed is character 9. A wrong
    // character is reported before an odd length, as "IOR:0 1" shows with three characters after
    // the colon. Control characters are quoted as escapes, and a long text is cut.
    const struct {
        const char* text;
        const char* reason;
    } kCases[] = {
        {"ior:01", "A reference begins with \"IOR:\" or \"corbaloc:\": \"ior:01\""},
        {" x\x01IOR:01 ", "A reference begins with \"IOR:\" or \"corbaloc:\": \"x\\x01IOR:01\""},
        {"IOR:0", "An IOR has an odd number of digits: \"IOR:0\""},
        {"IOR:01 000",
         "An IOR holds a character that is no hexadecimal digit: \"IOR:01 000\" has \" \" at its character 7"},
        {"IOR:0 1", "An IOR holds a character that is no hexadecimal digit: \"IOR:0 1\" has \" \" at its character 6"},
        {" IOR:0100\n0000\n",
         "An IOR holds a character that is no hexadecimal digit: \"IOR:0100\\x0a0000\" has \"\\x0a\" at its character "
         "9"},
        {"IOR:0g", "An IOR holds a character that is no hexadecimal digit: \"IOR:0g\" has \"g\" at its character 6"},
        {"IOR:00000000000000000000000000000000000000000000000000000",
         "An IOR has an odd number of digits: \"IOR:0000000000000000000000000000...\""},
    };
    for (const auto& [text, reason] : kCases) {
        try {
            CORBA_Object_var(orb->string_to_object(text));
            ADD_FAILURE() << text << " was taken";
        } catch (const CORBA_SystemException& refusal) {
            EXPECT_THAT(refusal.reason(), testing::HasSubstr(reason)) << text;
        }
    }
}

TEST(Reference, OneThatCannotBeUsedIsPassedOnAndFailsOnlyWhenCalled) {
    // Tag 0 is that of IIOP, here with three octets that are too few for a host and a port; the
    // other tag belongs to a profile that is not IIOP. In both cases the text must come back
    // unchanged, so that a process can hand on what it cannot call itself.
    for (const std::uint32_t tag : {0U, 12345U}) {
        const std::string ior = OB::iorToText({"IDL:Pinger:1.0", {{tag, {1, 2, 3}}}});
        const CORBA_Object_var object = test::referenceFrom(ior);
        EXPECT_EQ(test::iorOf(object), ior);
        EXPECT_THROW(object->_non_existent(), CORBA_SystemException);
    }
}

TEST(Servant, IsHeldByTheOrbFromItsFirstReferenceUntilItIsDisconnected) {
    const CORBA_ORB_var orb = test::loopbackOrb();
    const ImplServ_VEMAFactory_var servant = new test::SampleFactory;
    const std::string ior = test::iorOf(servant);
    // Asking again gives the same text and adds no second count: one is the variable's and one the
    // ORB's.
    EXPECT_EQ(test::iorOf(servant), ior);
    EXPECT_EQ(servant->_OB_getRef(), 2U);
    // Within the process the text leads back to the servant itself, not to a stub.
    EXPECT_EQ(CORBA_Object_var(orb->string_to_object(ior.c_str())).in(), servant.in());

    orb->disconnect(servant);
    // The repetition is meant: a second disconnect must not take away the count that the variable
    // still owns.
    orb->disconnect(servant);
    EXPECT_EQ(servant->_OB_getRef(), 1U);
    EXPECT_TRUE(test::referenceFrom(ior)->_non_existent());
}

TEST(Servant, ThatIsDestroyedIsNoLongerServed) {
    std::string ior;
    {
        // On the stack and never disconnected, so its destructor alone has to end the registration
        // before the reference is used below.
        test::SampleFactory servant;
        ior = test::iorOf(&servant);
    }
    EXPECT_TRUE(test::referenceFrom(ior)->_non_existent());
}

TEST(Servant, AnswersAStubInItsOwnProcess) {
    test::loopbackOrb();
    test::SampleFactory servant;
    // Bound by hand, because string_to_object would return the servant itself and the calls would
    // not go through the ORB.
    const ImplServ_VEMAFactory_var stub = new ImplServ_VEMAFactory;
    stub->_OB_bind(servant._OB_ior());

    // The reference in the reply is turned back into the pointer of the local servant.
    EXPECT_EQ(CORBA_Object_var(stub->newService(u"self", u"")).in(), &servant);
    EXPECT_THROW(stub->newService(u"missing", u""), ImplServ_VEMAFactory::connection_failure);
}

TEST(Orb, ASettingThatComesTooLateIsReported) {
    test::loopbackOrb();
    test::SampleFactory servant;
    // Giving out a reference fixes the address in use, so a later port setting can no longer take
    // effect.
    test::iorOf(&servant);

    const test::CapturedDiagnostics diagnostics;
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    OBProperties::instance()->setProperty("ooc.boa.port", "6400");
    // Exactly one report is expected, for the port; one for the host as well would fail the test.
    EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre(testing::HasSubstr("ooc.boa.port")));
}

int openSockets() {
    int count = 0;
    // The entries are links, and is_socket follows them. The descriptor that the iteration itself
    // opens is a directory and so is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.is_socket();
    return count;
}

[[noreturn]] void exitWithSocketsOpenedByAClient() {
    // The exit code is the number of sockets that a client's failed call has left open, so 0 means
    // that there is no listening port either.
    const int before = openSockets();
    const CORBA_Object_var object = test::loopbackOrb()->string_to_object("corbaloc::127.0.0.1:1/nobody");
    EXPECT_THROW(object->_non_existent(), CORBA_TRANSIENT);
    std::exit(openSockets() - before);
}

TEST(OrbDeathTest, AProcessWithoutAServantOpensNoPort) {
    // This style starts the test program anew for the child. A forked copy would inherit the ORB
    // and the port that earlier tests have opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithSocketsOpenedByAClient(), testing::ExitedWithCode(0), "^$");
}

/// Threads that call a peer, live or dead, until their calls fail for good, which they do once the process ends: the
/// engine's end must neither meet a call under way nor let one begin.
[[noreturn]] void exitWhileThreadsCall(bool live) {
    // Static, as is the text below, so that the threads can use them without a capture. For a dead
    // peer no process is started.
    static test::Process* const server = live ? new test::Process({FACTORY_SERVER}) : nullptr;
    // Never destroyed, as the threads outlive the program's static objects.
    static const std::string* const ior = new std::string(live ? server->readLine() : "corbaloc::127.0.0.1:1/nobody");
    static std::atomic<int> calls{0};
    for (int i = 0; i < 8; ++i) {
        std::thread([] {
            for (;;) {
                try {
                    CORBA_Object_var(test::loopbackOrb()->string_to_object(ior->c_str()))->_non_existent();
                } catch (const CORBA_BAD_INV_ORDER&) {
                    // The sign that the engine has ended, and a thread's only way out. Other
                    // system exceptions, such as those of the dead address, count as finished
                    // calls.
                    return;
                } catch (const CORBA_SystemException&) {
                }
                ++calls;
            }
        }).detach();
    }
    while (calls < 100) std::this_thread::yield();
    // Runs the destructors of static objects while the detached threads are still calling. The
    // wait for 100 calls ensures that they are well under way.
    std::exit(0);
}

TEST(OrbDeathTest, AProcessThatEndsWhileItsThreadsCallEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool live : {true, false}) {
        // What the exit meets depends on timing, so each kind of peer gets ten tries. The pattern
        // "^$" demands that the child writes nothing to its standard error.
        for (int round = 0; round < 10; ++round) {
            EXPECT_EXIT(exitWhileThreadsCall(live), testing::ExitedWithCode(0), "^$") << live << " " << round;
        }
    }
}

}  // namespace
