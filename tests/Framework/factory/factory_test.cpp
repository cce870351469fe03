#include <gmock/gmock.h>

#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "servers.h"
#include "support/diagnostics.h"
#include "support/name_server.h"
#include "support/waiting.h"
#include "tnlib/resources.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Error = VEMASimpleFactoryException;

/// "code summary" of the exception.
std::string failureOfStart(VEMASimpleFactory* factory) {
    try {
        factory->startServer();
    } catch (const Error& error) {
        return readableAnsi(formatText("%1 %2", error.ErrCode(), error.summary()));
    }
    return "none";
}

std::string reasonOfRefusal(const auto& call) {
    try {
        call();
    } catch (const ImplServ_VEMAFactory::connection_failure& failure) {
        return readableAnsi(formatText("%1 %2 %3", failure.errNum, failure.severity, failure.reason.view()));
    }
    return "none";
}

struct Registration : testing::Test {
    std::string names() const { return nameServer.nameclt({"list", "sales"}); }

    const CapturedDiagnostics diagnostics;
    NameServer nameServer;
    const Port port;
};

TEST_F(Registration, AServerIsFoundByNameAndByPortUntilItIsKilled) {
    HostedServer server("Alpha", nameServer.uri(), interfaceOf(port));
    EXPECT_EQ(nameAt(port), "Alpha");
    const std::string ior = nameServer.nameclt({"resolve", "sales/Alpha.report"});
    const auto factory = referenceFrom<ImplServ_VEMAFactory>(std::string(trimmed(ior)));

    EXPECT_TRUE(factory->isServerReady());
    EXPECT_EQ(CORBA_WString_var(factory->versionInfo()).view(), u"7.1");
    EXPECT_THAT(readableAnsi(CORBA_WString_var(factory->startTime()).view()),
                testing::MatchesRegex("[A-Z].. [A-Z].. [0-9]{2} [0-9:]{8} [0-9]{4}\n"));
    EXPECT_EQ(reasonOfRefusal([&] { factory->newServices({}, {}); }), "1024 3 newServices");
    EXPECT_EQ(reasonOfRefusal([&] { factory->isServerShutdownPending(); }), "1024 3 isServerShutdown");

    factory->killServer(0);
    EXPECT_TRUE(factory->_non_existent());
    EXPECT_EQ(names(), "");
    EXPECT_EQ(nameAt(port), "");
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(Registration, TheReservedCodeStopsTheHostingServer) {
    HostedServer server("Alpha", nameServer.uri());
    server.factory()->killServer(0xFFFF);
    EXPECT_EQ(server.readLine(), "stopped");
    EXPECT_EQ(names(), "");
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(Registration, ASecondServerIsRefusedAndLeavesTheFirstItsName) {
    const HostedServer first("Alpha", nameServer.uri());
    {
        const LocalFactory second(u"Alpha", nameServer.uri(), interfaceOf(port));
        EXPECT_EQ(failureOfStart(second), "3 Alpha: The server could not be registered with the name service.  ");
        EXPECT_FALSE(second->isServerReady());
        EXPECT_EQ(nameAt(port), "");
        EXPECT_THAT(diagnostics.log(), ElementsAre(HasSubstr("Another server is already registered")));
    }
    EXPECT_EQ(names(), "Alpha.report\n");
}

TEST_F(Registration, AnInvalidNameIsRefused) {
    nameServer.nameclt({"bind_new_context", "sales"});
    nameServer.nameclt({"bind_new_context", "sales/Alpha.report"});
    EXPECT_THAT(failureOfStart(LocalFactory(u"Alpha", nameServer.uri())), testing::StartsWith("3 Alpha"));
    EXPECT_THAT(diagnostics.log(), ElementsAre(HasSubstr("The name is not valid")));
}

TEST_F(Registration, ALateNameServerGetsTheFreeNameAndTheTakenOneStopsItsServer) {
    const HostedServer holder("Taken", nameServer.uri());
    nameServer.kill();
    HostedServer late("Free", nameServer.uri(), interfaceOf(port));
    HostedServer rival("Taken", nameServer.uri());
    EXPECT_EQ(nameAt(port), "Free");

    nameServer.start();
    EXPECT_EQ(rival.readLine(), "stopped");
    EXPECT_EQ(rival.finish(), 0);
    EXPECT_TRUE(eventually([&] { return names() == "Taken.report\nFree.report\n"; }));
    EXPECT_EQ(late.finish(), 0);
    EXPECT_EQ(names(), "Taken.report\n");
}

TEST_F(Registration, AnOrbPortThatIsTakenIsNamedAndNoNameServerIsBlamed) {
    const Listener taken;
    for (const SWCharString& interface : {interfaceOf(port), SWCharString()}) {
        SCOPED_TRACE(readableAnsi(interface));
        HostedServer server("Alpha", nameServer.uri(), interface, taken.number);
        EXPECT_EQ(server.greeting, "failed IDL:omg.org/CORBA/INITIALIZE:1.0 The ORB cannot listen on port " +
                                       std::to_string(taken.number) + " of 127.0.0.1: Address already in use");
        EXPECT_THAT(server.readLine(), testing::Not(HasSubstr("name server")));
        EXPECT_EQ(names(), "");
        EXPECT_EQ(server.finish(), 0);
    }
}

TEST_F(Registration, AnAddressThatNamesNoNameServerIsToldOnceWithTheFormsThatDo) {
    const SWCharString kAddresses[] = {u"127.0.0.1:abc", u"corbaloc::127.0.0.1:2809/NameService"};
    std::deque<LocalFactory> factories;
    for (const SWCharString& address : kAddresses) factories.emplace_back(u"Alpha", address)->startServer();
    const auto retried = [&](const SWCharString& address) {
        return testing::Value(diagnostics.traces(),
                              Contains(HasSubstr("NS_Reconnect failed " + readableAnsi(address))));
    };
    for (const SWCharString& address : kAddresses) {
        SCOPED_TRACE(readableAnsi(address));
        EXPECT_TRUE(eventually([&] { return retried(address); }));
        const std::string told = "\"" + readableAnsi(address) +
                                 "\" is no address of a name server. The forms are HOST, HOST:PORT (without a port, "
                                 "2809) and IOR:, each after an optional socks:// part";
        EXPECT_THAT(diagnostics.log(), testing::Contains(told).Times(1));
    }
}

TEST_F(Registration, TheDestructorWithdrawsAFactoryThatWasNotKilled) {
    OBObjVar<VEMASimpleFactory> factory = new VEMASimpleFactory(loopbackOrb(), u"Alpha", u"report", nameServer.uri(),
                                                                u"Sales", interfaceOf(port), u"", u"", true);
    factory->startServer();
    loopbackOrb()->disconnect(factory);
    factory = nullptr;
    EXPECT_EQ(names(), "");
    EXPECT_FALSE(CSISocket::is_port_in_use(port.number));
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
}

TEST_F(Registration, ARemoteKillMayComeDuringTheStartOrAQuestion) {
    nameServer.nameclt({"bind_new_context", "cms1.cms"});
    nameServer.nameclt({"bind_new_context", "@sales.cluster"});
    for (int round = 0; round < 20; ++round) {
        const LocalFactory factory(u"Alpha", nameServer.uri(), interfaceOf(port));
        const auto remote = OBObjVar(new ImplServ_VEMAFactory);
        remote->_OB_bind(factory->_OB_ior());
        const std::size_t before = diagnostics.reports().size();
        const std::jthread killer([&] {
            while (diagnostics.reports().size() <= before + round % 10) std::this_thread::yield();
            remote->killServer(0);
        });
        factory->startServer();
        for (SWCharString name; factory->getCMSName(name); factory->isDisabled()) EXPECT_EQ(name, u"cms1");
    }
    EXPECT_EQ(names(), "");

    const LocalFactory factory(u"Alpha", nameServer.uri());
    factory->startServer();
    SWCharString name;
    EXPECT_TRUE(factory->getClusterName(name));
    EXPECT_EQ(name, u"@sales");
}

TEST(Factory, StartFailsWithoutANameAndAPortOrWithAPortThatCannotBeHad) {
    const CapturedDiagnostics diagnostics;
    const Listener taken;
    const Port free;
    EXPECT_EQ(failureOfStart(LocalFactory(u"", u"")), "4 : The server's start-up parameters are invalid. ");
    EXPECT_EQ(failureOfStart(LocalFactory(u"a", u"")), "none") << "a name alone, with no registration and no port";
    EXPECT_THAT(failureOfStart(LocalFactory(u"a", u"", interfaceOf(taken))),
                testing::MatchesRegex("1 .*failed. Port is in use: " + std::to_string(taken.number)));
    // The address is set aside for examples, so it is not one of this machine.
    EXPECT_THAT(failureOfStart(LocalFactory(u"a", u"", formatText("203.0.113.9:%1", free.number))),
                testing::MatchesRegex("1 .*Fail to create socket or bind to port " + std::to_string(free.number)));
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
    EXPECT_THAT(diagnostics.log(),
                ElementsAre("The server a cannot listen for requests for its IOR on port " +
                                std::to_string(taken.number) + " of 127.0.0.1: Address already in use",
                            "The server a cannot listen for requests for its IOR on port " +
                                std::to_string(free.number) + " of 203.0.113.9: Cannot assign requested address"));
}

/// The port is taken only where the other program holds it; on the other loopback address it is free.
TEST(Factory, APortIsInUseOnlyOnTheAddressThatHoldsIt) {
    const struct {
        std::uint32_t held;
        const char16_t* host;
        bool starts;
    } kCases[] = {
        {kOtherLoopback, u"127.0.0.1", true},  {kLoopback, u"127.0.0.2", true},
        {kOtherLoopback, u"127.0.0.2", false}, {kOtherLoopback, u"", false},
        {kOtherLoopback, u"127.0.0.1 ", true}, {kOtherLoopback, u" 127.0.0.1\t", true},
    };
    for (const auto& [held, host, starts] : kCases) {
        SCOPED_TRACE(readableAnsi(host));
        const CapturedDiagnostics diagnostics;
        const Listener taken(0, held);
        const SWCharString interface = *host ? formatText("%1:%2", host, taken.number) : formatText("%1", taken.number);
        const LocalFactory factory(u"a", u"", interface);
        const std::string port = std::to_string(taken.number);
        if (starts) {
            EXPECT_EQ(failureOfStart(factory), "none");
            ImplServ_VEMAFactory_var found;
            SWCharString name;
            EXPECT_TRUE(VEMASimpleFactoryMgr::ResolveSocket({SWCharString(trimmed(host)), taken.number}, u"report",
                                                            loopbackOrb(), found, name, nullptr));
            EXPECT_EQ(name, u"a");
            EXPECT_THAT(diagnostics.log(), IsEmpty());
        } else {
            EXPECT_THAT(failureOfStart(factory), testing::MatchesRegex("1 .*failed. Port is in use: " + port));
            EXPECT_THAT(diagnostics.log(),
                        ElementsAre("The server a cannot listen for requests for its IOR on port " + port + " of " +
                                    (*host ? readableAnsi(host) : "every address") + ": Address already in use"));
        }
    }
}

/// As a settings file or a command line may give it.
TEST(Factory, AnInterfaceWithWhiteSpaceAroundItAnswersOnItsPort) {
    for (const char* padding : {" ", "\t", "\n", "\r\n"}) {
        for (const char16_t* host : {u"127.0.0.1:", u""}) {
            const CapturedDiagnostics diagnostics;
            const Port free;
            const SWCharString pad = SWCharStringFromAnsi(padding);
            const LocalFactory factory(u"a", u"", pad + host + formatText("%1", free.number) + pad);
            EXPECT_EQ(failureOfStart(factory), "none");
            ImplServ_VEMAFactory_var found;
            SWCharString name;
            EXPECT_TRUE(VEMASimpleFactoryMgr::ResolveSocket({u"127.0.0.1", free.number}, u"report", loopbackOrb(),
                                                            found, name, nullptr));
            EXPECT_EQ(name, u"a");
            EXPECT_THAT(diagnostics.log(), IsEmpty());
        }
    }
}

/// A host that does not resolve, such as one with a blank inside it, leaves the server on every address, which its
/// owner must hear of.
TEST(Factory, AHostThatIsNotFoundIsLoggedWithTheTextAndEveryAddressAnswers) {
    for (const char16_t* host : {u"127.0.0 .1", u"no-such-host.invalid", u"my host"}) {
        SCOPED_TRACE(readableAnsi(host));
        const CapturedDiagnostics diagnostics;
        const Port free;
        const LocalFactory factory(u"a", u"", formatText("%1:%2", host, free.number));
        EXPECT_EQ(failureOfStart(factory), "none");
        ImplServ_VEMAFactory_var found;
        SWCharString name;
        EXPECT_TRUE(VEMASimpleFactoryMgr::ResolveSocket({u"127.0.0.2", free.number}, u"report", loopbackOrb(), found,
                                                        name, nullptr));
        EXPECT_THAT(
            diagnostics.log(),
            ElementsAre("The host \"" + readableAnsi(host) +
                        "\" of the server a cannot be found, so the server takes requests for its IOR on port " +
                        std::to_string(free.number) + " of every address."));
    }
}

TEST(Factory, APortTextThatNamesNoPortIsLoggedWithTheText) {
    const auto noPort = [](const std::string& text) {
        return "The port \"" + text +
               "\" of the server Alpha is no port from 1 to 65535, so the server takes no requests for its IOR on a "
               "port. Write NUMBER or NUMBER:SERVICE.";
    };
    const auto ipv6 = [](const std::string& text) {
        return "The interface \"" + text +
               "\" of the server Alpha names an IPv6 address, which is not supported, so the server takes no "
               "requests for its IOR on a port. Write PORT or HOST:PORT with an IPv4 address or a host name.";
    };
    const auto noPortAfterHost = [](const std::string& text) {
        return "The interface \"" + text +
               "\" of the server Alpha names no port after its host, so the server takes no requests for its IOR on "
               "a port. Write PORT or HOST:PORT.";
    };
    const struct {
        const char16_t* spec;
        std::string told;
        std::uint16_t port;
    } kCases[] = {
        {u"70000", noPort("70000"), 0},
        {u"0", noPort("0"), 0},
        {u"abc", "", 0},
        {u"myhost:abc", noPort("abc"), 0},
        {u"myhost:64x", noPort("64x"), 0},
        {u":6400", noPort(":6400"), 0},
        {u"127.0.0.1:", noPortAfterHost("127.0.0.1:"), 0},
        {u" myhost:\t", noPortAfterHost("myhost:"), 0},
        {u" 70000 ", noPort("70000"), 0},
        {u"myhost:64 00", noPort("64 00"), 0},
        {u"[::1]:6400", ipv6("[::1]:6400"), 0},
        {u"::1", ipv6("::1"), 0},
        {u"2001:db8::1", ipv6("2001:db8::1"), 0},
        {u" [::1]:6400\n", ipv6("[::1]:6400"), 0},
        {u"6400", "", 6400},
        {u"6400 ", "", 6400},
        {u" 6400", "", 6400},
        {u"6400\n", "", 6400},
        {u"\t6400", "", 6400},
        {u"6400\r\n", "", 6400},
        {u"127.0.0.1:6400 ", "", 6400},
        {u" myhost:6400\t", "", 6400},
        {u"006400", "", 6400},
        {u"myhost: 6400", "", 6400},
        {u"myhost\t:6400", "", 6400},
        {u"myhost", "", 0},
        {u"", "", 0},
        {u" \t", "", 0},
    };
    for (const auto& [spec, told, port] : kCases) {
        SCOPED_TRACE(readableAnsi(spec));
        const CapturedDiagnostics diagnostics;
        const LocalFactory factory(u"Alpha", u"", spec);
        EXPECT_EQ(diagnostics.log(), told.empty() ? std::vector<std::string>{} : std::vector{told});
        EXPECT_EQ(factory->portNumber(), port);
    }
}

TEST(Factory, TheInterfaceGivesAHostAndAPort) {
    const struct {
        const char16_t *spec, *host, *portText;
        int port;
    } cases[] = {
        {u"myhost:6400", u"myhost", u"6400", 6400},
        {u"10.0.0.5:6400", u"10.0.0.5", u"6400", 6400},
        {u"6400", u"-", u"6400", 6400},
        {u"6400:unlisted", u"-", u"6400:unlisted", 6400},
        {u"myhost:6400:http", u"myhost", u"6400:http", 80},
        {u"myhost", u"myhost", u"-", 0},
        {u":6400", u"-", u":6400", 0},
        {u"myhost:6400 ", u"myhost", u"6400 ", 6400},
        {u"65537", u"-", u"65537", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(readableAnsi(row.spec));
        SWCharString host = u"-", portText = u"-";
        VEMASimpleFactory::GetInterfaceName(row.spec, host, portText);
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(portText, row.portText);
        EXPECT_EQ(LocalFactory(u"", u"", row.spec)->portNumber(), row.port);
    }
}

TEST(Factory, IsDisabledUntilItIsEnabled) {
    const LocalFactory factory(u"Alpha", u"");
    EXPECT_TRUE(factory->isDisabled());
    factory->disableServer(false);
    EXPECT_FALSE(factory->isDisabled());
}

TEST(Factory, EachVersionOperationKeepsTheVersionOfItsFirstCall) {
    const LocalFactory factory(u"Alpha", u"");
    const auto version = [](char16_t* text) { return SWCharString(CORBA_WString_var(text).view()); };
    SResManager::setFileInfo(u"ProductVersion", u"7.1");
    EXPECT_EQ(version(factory->versionInfo()), u"7.1");
    SResManager::setFileInfo(u"ProductVersion", u"7.2");
    EXPECT_EQ(version(factory->getVersion()), u"7.2");
    EXPECT_EQ(version(factory->versionInfo()), u"7.1");
}

TEST(Factory, TheReservedCodeLeavesAFactoryWithoutAHostRunning) {
    const CapturedDiagnostics diagnostics;
    const Port port;
    const LocalFactory factory(u"Alpha", u"", interfaceOf(port));
    factory->startServer();
    factory->killServer(0xFFFF);
    EXPECT_TRUE(eventually([&] { return diagnostics.assertions() == std::vector<std::string>{"pCtrl"}; }));
    EXPECT_EQ(nameAt(port), "Alpha");
}

TEST(Factory, NoReportShowsASocksPassword) {
    const Port closed;
    for (const SWCharString& uri : {formatText("socks://5;me:secret@gate:1080/%1", interfaceOf(closed)),
                                    SWCharString(u"socks://5;me:a/secret@gate:1080")}) {
        const CapturedDiagnostics diagnostics;
        const LocalFactory factory(u"Alpha", uri);
        factory->startServer();
        SWCharString name;
        EXPECT_FALSE(factory->getCMSName(name));
        VEMASimpleFactoryMgr(loopbackOrb(), u"report", uri, u"", u"").SyncServers();
        EXPECT_TRUE(
            eventually([&] { return testing::Value(diagnostics.traces(), Contains(HasSubstr("NS_Reconnect"))); }));
        EXPECT_THAT(diagnostics.log(), Contains(HasSubstr("cannot be reached")));
        for (const Report& report : diagnostics.reports()) EXPECT_THAT(report.text, testing::Not(HasSubstr("secret")));
    }
}

TEST(NsKey, ATextThatDoesNotFitIsReportedCutAndTerminated) {
    const CapturedDiagnostics diagnostics;
    for (const auto& [id, kind, reports] : {std::tuple{1023, 255, 0U}, {1024, 255, 1U}, {1023, 256, 2U}}) {
        ID_Kind_Struct key;
        std::ranges::fill(key.id, u'#');
        std::ranges::fill(key.kind, u'#');
        nskey(std::u16string(id, u'i').c_str(), std::u16string(kind, u'k').c_str(), key);
        EXPECT_EQ(key.id, std::u16string(1023, u'i'));
        EXPECT_EQ(key.kind, std::u16string(255, u'k'));
        EXPECT_EQ(diagnostics.assertions().size(), reports);
    }
}

}  // namespace
