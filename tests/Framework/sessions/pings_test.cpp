// The heartbeat's pings where they arrive: counted by real central servers and servers, over connections that their
// peer closed while idle, through a relay of the test's own that holds each chunk a quarter of a second, and while
// other calls keep every connection busy. The program is built twice, for plain connections and for SSL, since a
// process chooses its transports once. The heartbeat's clock is moved; only the idle closes take their real seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kepframework/managed_service.h"
#include "keplibhelper/kep_i_proxy.h"
#include "managed.h"
#include "road.h"
#include "scripted_factory.h"
#include "support/connections.h"
#include "support/diagnostics.h"
#include "support/frozen.h"
#include "support/orb.h"
#include "support/relay.h"
#include "support/scratch.h"
#include "support/waiting.h"
#include "tnlib/clock.h"

namespace test {
namespace {

using Keplibhelper400::IManagedService;
using Keplibhelper400::ManagedService;
using ::testing::Contains;
using ::testing::HasSubstr;
using TNLib400::CSmartRefCountPtr;
using namespace std::chrono_literals;

#ifdef PINGS_OVER_SSL
/// The demo's certificates, which every process of the test presents and trusts.
std::string sslSettings() {
    static const ScratchDir directory;
    static const int status =
        Process({"sh", "-c", "exec \"$0\" \"$1\" 2>\"$1/openssl.log\"", DEMO_CERTIFICATES, directory.path()}).finish();
    EXPECT_EQ(status, 0);
    return "-protocol ssl -ssl_certdir " + directory.path().string() +
           " -ssl_mycertificate own.pem -ssl_trustedcertificate ca.pem -ssl_mykey own.key -ssl_mykey_passphrase \" \"";
}
std::vector<std::string> transportEnvironment() {
    return {"HUV_CMDLINE=" + sslSettings()};
}
#else
std::vector<std::string> transportEnvironment() {
    return {};
}
#endif

std::vector<std::string> centralEnvironment() {
    std::vector<std::string> environment = userLogonEnvironment();
    for (const std::string& entry : transportEnvironment()) environment.push_back(entry);
    return environment;
}

void advance(std::chrono::milliseconds length) {
    TNLib400::MonotonicClock::advance(length);
}

/// The connections of this machine to loopback `port` that are open both ways: none once the peer, or a relay, has
/// closed those that the client kept.
int openConnectionsTo(std::uint16_t port) {
    const std::vector<TcpConnection> connections = tcpConnections();
    return static_cast<int>(std::count_if(connections.begin(), connections.end(), [&](const TcpConnection& one) {
        return one.remotePort == port && one.established;
    }));
}

/// A call through a proxy: a query of the servers that the central server knows.
void query(KEP_KEPi_InfoStoreEx4* store) {
    KEP_KEPi_InfoWireObjects3_var first;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store->queryEx3(1200, 0, kServerQuery, first.out(), rest.out());
    if (rest) rest->free();
}

/// The relay between the client and a central server or server.
struct Route {
    const char* name;
    /// Each way.
    std::chrono::milliseconds delay;
    /// After which the relay closes an idle connection.
    std::optional<std::chrono::milliseconds> relayIdleClose;
};

/// A client whose heartbeat starts with the test, in a process that uses the program's transport.
struct Client : ::testing::Test {
    void SetUp() override {
        for (const std::string& entry : transportEnvironment()) {
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
        ServiceMgrFactory::init();
        ASSERT_TRUE(manager());
    }
    void TearDown() override { ServiceMgrFactory::release(); }

    static CSmartRefCountPtr<IManagedService> infoStore(const CentralServer& central, const Logon& logon) {
        ServerSpecPtr spec = new ServerSpec(wide(central.address), ServerKinds::CMS, wide(central.address));
        return manager()->getManagedService(IManagedService::NEW_ID, u"InfoStore", spec, logon.uri, logon.token,
                                            HelperFactory<KEP_KEPi_InfoStoreEx4>());
    }

    static void pulse(const CSmartRefCountPtr<IManagedService>& service) {
        dynamic_cast<ManagedService&>(*service).pulse();
    }

    ScratchRegistry registry;
};

struct Pings : Client, ::testing::WithParamInterface<Route> {
    void TearDown() override {
        detour.reset();
        relay.reset();
        Client::TearDown();
    }

    /// Leads the client's connections to the objects of `program` through the route's relay. Returns the port that
    /// the client's connections then reach.
    std::uint16_t route(const ClusterProgram& program) {
        const std::uint16_t port = program.orbPort();
        relay = std::make_unique<DelayingRelay>(port, GetParam().delay, GetParam().relayIdleClose);
        detour = std::make_unique<Detour>(port, relay->port);
        return relay->port;
    }

    /// Waits until no connection of the client to `port` is left open, which the route closes while it is idle.
    static void waitForTheIdleClose(std::uint16_t port) {
        EXPECT_TRUE(eventually([&] { return openConnectionsTo(port) == 0; })) << "still open to " << port;
    }

    std::unique_ptr<DelayingRelay> relay;
    std::unique_ptr<Detour> detour;
};

/// Each period's ping comes after a silence in which the route has closed the connection that the client kept.
TEST_P(Pings, EachPeriodsPingReachesTheCentralServerAfterTheRouteClosedTheIdleConnection) {
    CentralServer central({"--name", "central"}, centralEnvironment());
    const std::uint16_t port = route(central);
    const Logon logon = logOn(central, wide(central.address));
    const auto service = infoStore(central, logon);
    for (int period = 1; period <= 3; ++period) {
        waitForTheIdleClose(port);
        advance(60001ms);
        pulse(service);
        EXPECT_TRUE(eventually([&] { return central.pingsOf(logon.sessionId) >= period; }))
            << "period " << period << ": " << central.pingsOf(logon.sessionId) << " pings";
    }
    EXPECT_EQ(central.pingsOf(logon.sessionId), 3);
}

/// A server of the kind that keeps services alive; it hands out a cookie with each service.
std::unique_ptr<OrdinaryServer> startVuz(const CentralServer& central) {
    return std::make_unique<OrdinaryServer>(std::vector<std::string>{"--kind", "vuz", "--name", "vuz-a", "--extended",
                                                                     "--service", "Echo", "--cms", central.address},
                                            transportEnvironment());
}

TEST_P(Pings, EachRoundsPingReachesTheServerAfterTheRouteClosedTheIdleConnection) {
    CentralServer central({"--name", "central"}, centralEnvironment());
    const auto server = startVuz(central);
    const std::uint16_t port = route(*server);
    const Logon logon = logOn(central, wide(central.address));
    ServerSpecPtr spec = new ServerSpec(u"vuz-a", ServerKinds::VUZ, wide(central.address), false);
    const auto service = manager()->getManagedService(IManagedService::NEW_ID, u"Echo", spec, logon.uri, logon.token,
                                                      HelperFactory<KEP_KEPa_KEPServiceAdmin>());
    for (int round = 1; round <= 2; ++round) {
        waitForTheIdleClose(port);
        advance(288301ms);
        pulse(service);
        EXPECT_TRUE(eventually([&] { return server->counter("pings") >= round; }))
            << "round " << round << ": " << server->counter("pings") << " pings";
    }
}

const Route kIdleRoutes[] = {
    {"RelayClosesAfterOneSecond", 0ms, 1000ms},
    {"FarRelayClosesAfterOneSecond", 250ms, 1000ms},
};
INSTANTIATE_TEST_SUITE_P(Routes, Pings, ::testing::ValuesIn(kIdleRoutes),
                         [](const auto& row) { return std::string(row.param.name); });

/// Eight threads call the central server 250 ms away through a session of their own, so that the client's five
/// connections to it (its default ConnectionPool) carry their slow calls all the time, and run the heartbeat. Each
/// period's ping still arrives.
struct BusyPeer : Pings {};

TEST_P(BusyPeer, GetsEachPeriodsPingWhileOtherCallsHoldEveryConnection) {
    CentralServer central({"--name", "central"}, centralEnvironment());
    route(central);
    const Logon pinged = logOn(central, wide(central.address));
    const Logon calling = logOn(central, wide(central.address));
    const auto service = infoStore(central, pinged);
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(infoStore(central, calling));
    query(store);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (; !stop; ++calls) query(store);
        });
    }
    for (int period = 1; period <= 3; ++period) {
        const int before = calls;
        ASSERT_TRUE(eventually([&] { return calls >= before + 16; })) << "the calls go on";
        advance(60001ms);
        EXPECT_TRUE(eventually([&] { return central.pingsOf(pinged.sessionId) >= period; }))
            << "period " << period << ": " << central.pingsOf(pinged.sessionId) << " pings";
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

INSTANTIATE_TEST_SUITE_P(Routes, BusyPeer, ::testing::Values(Route{"Far", 250ms, std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

/// A ping that cannot be delivered says so, and why: a frozen central server's once the bound has passed, a dead
/// one's at once.
struct Loss {
    const char* name;
    int signal;
    const char* reason;
};

const Loss kLosses[] = {
    {"Frozen", SIGSTOP, "timed out after 20000 ms"},
    {"Dead", SIGKILL, ""},
};

TEST_F(Client, PingsThatCannotBeDeliveredAreTracedAsNotDeliveredWithTheirReason) {
    for (const auto& [name, signal, reason] : kLosses) {
        CentralServer central({"--name", name}, centralEnvironment());
        const Logon logon = logOn(central, wide(central.address));
        const auto service = infoStore(central, logon);
        const CapturedDiagnostics diagnostics;
        // Each thread stopped, or the process gone, before the ping: a thread still at work may yet answer it.
        std::optional<Frozen> frozen;
        if (signal == SIGSTOP) frozen.emplace(central);
        if (signal == SIGKILL) central.kill();
        advance(60001ms);
        pulse(service);
        const auto traced = [&](const std::string& text) {
            const std::vector<std::string> traces = diagnostics.traces();
            return std::any_of(traces.begin(), traces.end(),
                               [&](const std::string& trace) { return trace.find(text) != std::string::npos; });
        };
        const std::string lost =
            "ping(): catch exception when pinging CMS = " + central.address + ": the ping was not delivered: " + reason;
        // The frozen peer's bound is 20 s, which a loaded machine may stretch.
        EXPECT_TRUE(eventually([&] { return traced(lost); }, 60s)) << lost;
        EXPECT_FALSE(traced("ping(): pinged CMS = " + central.address)) << name;
    }
}

/// The command of this test program in a process of its own, as the child `child` (see main), with its standard error
/// on its output.
std::vector<std::string> thisProgramAs(const std::string& child) {
    return {"sh", "-c", "PINGS_CHILD=\"$1\" exec \"$0\" 2>&1", "/proc/" + std::to_string(::getpid()) + "/exe", child};
}

/// How a client process ends: by std::exit(), or by returning from main.
enum class End { Exit, Return };

/// The client of ProcessEnd, in a process of its own: it takes the session that the test gives it, pulses its
/// heartbeat when told to, and ends as told with the ORB up and the ping perhaps still under way.
int runExitingClient() {
    const auto given = [](const char* name) { return std::string(std::getenv(name)); };
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    ServiceMgrFactory::init();
    const TNLib400::SWCharString central = wide(given("PINGS_CENTRAL"));
    ServerSpecPtr spec = new ServerSpec(central, ServerKinds::CMS, central);
    // Kept to the end of the process, which is what the test is about.
    static const CSmartRefCountPtr<IManagedService> service =
        manager()->getManagedService(IManagedService::NEW_ID, u"InfoStore", spec, wide(given("PINGS_URI")),
                                     wide(given("PINGS_TOKEN")), HelperFactory<KEP_KEPi_InfoStoreEx4>());
    if (!service) return 1;
    std::string line;
    std::cout << "ready" << std::endl;
    std::getline(std::cin, line);
    advance(60001ms);
    Client::pulse(service);
    std::cout << "pulsed" << std::endl;
    std::getline(std::cin, line);
    if (given("PINGS_END") == "exit") std::exit(0);
    return 0;
}

struct Ending {
    const char* name;
    /// Sent to the central server before the pulse; 0 leaves it healthy.
    int signal;
    End end;
};

const Ending kEndings[] = {
    {"FrozenExit", SIGSTOP, End::Exit},   {"FrozenReturn", SIGSTOP, End::Return}, {"DeadExit", SIGKILL, End::Exit},
    {"DeadReturn", SIGKILL, End::Return}, {"HealthyExit", 0, End::Exit},          {"HealthyReturn", 0, End::Return},
};

/// Whether the ping's request sits unread at the frozen central server.
bool pingWaitsAt(std::uint16_t port) {
    const std::vector<TcpConnection> connections = tcpConnections();
    return std::any_of(connections.begin(), connections.end(),
                       [&](const TcpConnection& one) { return one.localPort == port && one.unread > 0; });
}

/// A client process that ends while its ping waits on a frozen central server, or after a dead or healthy one's,
/// ends at once and cleanly: exit code 0, no sanitizer report, no wait for the ping's bound.
TEST_F(Client, ProcessEndsPromptlyAndCleanlyWithAPingUnderWay) {
    for (const auto& [name, signal, end] : kEndings) {
        SCOPED_TRACE(name);
        CentralServer central({"--name", name}, centralEnvironment());
        const Logon logon = logOn(central, wide(central.address));
        // The registry and the transport's settings are the test's own, which the client inherits.
        const std::vector<std::string> environment = {
            "PINGS_CENTRAL=" + central.address, "PINGS_URI=" + TNLib400::readableAnsi(logon.uri),
            "PINGS_TOKEN=" + TNLib400::readableAnsi(logon.token),
            std::string("PINGS_END=") + (end == End::Exit ? "exit" : "return")};
        Process client(thisProgramAs("exiting-client"), environment);
        std::string output;
        for (std::string line; line != "ready";) output += (line = client.readLine()) + "\n";
        std::optional<Frozen> frozen;
        if (signal == SIGSTOP) frozen.emplace(central);
        if (signal == SIGKILL) central.kill();
        client.writeLine("pulse");
        for (std::string line; line != "pulsed";) output += (line = client.readLine()) + "\n";
        if (signal == SIGSTOP) {
            EXPECT_TRUE(eventually([&] { return pingWaitsAt(central.orbPort()); }));
        } else if (signal == 0) {
            EXPECT_TRUE(eventually([&] { return central.pingsOf(logon.sessionId) >= 1; }));
        }
        const auto asked = std::chrono::steady_clock::now();
        client.writeLine("end");
        output += client.readAll(60s);
        const int status = client.finish();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(status, 0) << output;
        EXPECT_LT(took, 5s) << output;
        EXPECT_THAT(output, ::testing::Not(HasSubstr("Sanitizer"))) << output;
        EXPECT_THAT(output, ::testing::Not(HasSubstr("runtime error"))) << output;
    }
}

#ifndef PINGS_OVER_SSL
// The engine looks for idle connections alike whatever their transport; the server and its client take plain ones.
/// A server whose incoming connections close after the seconds that it is given: it serves one object, whose IOR it
/// prints, until its input ends.
int runIdleServer() {
    OBProperties::instance()->setProperty("ooc.orb.server_timeout", std::getenv("IDLE_SERVER_SECONDS"));
    const CORBA_Object_var servant = new ScriptedAdministrator({});
    std::cout << "ready " << iorOf(servant) << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

/// After one call, the server closes the connection once it has been idle for its `ooc.orb.server_timeout`, within
/// the engine's scan of a second: neither sooner nor much later.
TEST(IdleServer, ClosesAnIdleIncomingConnectionAfterItsTimeOut) {
    for (const int seconds : {2, 6}) {
        Process server(thisProgramAs("idle-server"), {"IDLE_SERVER_SECONDS=" + std::to_string(seconds)});
        std::string line;
        while (line.rfind("ready ", 0) != 0) line = server.readLine();
        const std::string ior = line.substr(6);
        TNLib400::SAnsiString host;
        int port = 0;
        Keplibhelper400::ParseIOR(ior.c_str(), host, port);
        referenceFrom(ior)->_non_existent();
        const auto idle = std::chrono::steady_clock::now();
        ASSERT_TRUE(eventually([&] { return openConnectionsTo(static_cast<std::uint16_t>(port)) == 0; }));
        const auto open = std::chrono::steady_clock::now() - idle;
        EXPECT_GE(open, std::chrono::seconds(seconds) - 100ms) << seconds << " s";
        EXPECT_LT(open, std::chrono::seconds(seconds) + 1500ms) << seconds << " s";
        server.writeLine("end");
        EXPECT_EQ(server.finish(), 0);
    }
}
#endif

}  // namespace
}  // namespace test

/// The tests, or, where PINGS_CHILD names one, a child process that a test starts from this program.
int main(int argc, char** argv) {
    const char* const child = std::getenv("PINGS_CHILD");
    if (child && std::string_view(child) == "exiting-client") return test::runExitingClient();
#ifndef PINGS_OVER_SSL
    if (child && std::string_view(child) == "idle-server") return test::runIdleServer();
#endif
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
