// The client's sessions and the heartbeat that runs on the threads of its calls, against real central servers. Each
// test has a service manager of its own, so that the heartbeat starts with the test; the clock is moved, never waited
// for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kepframework/cms_server_handler.h"
#include "kepframework/directory.h"
#include "kepframework/managed_service.h"
#include "kepframework/server_handler.h"
#include "kepframework/service_tracking_handler.h"
#include "keplibhelper/kep_i_proxy.h"
#include "managed.h"
#include "road.h"
#include "support/connections.h"
#include "support/diagnostics.h"
#include "support/frozen.h"
#include "support/waiting.h"
#include "tnlib/clock.h"
#include "tnlib/date_time.h"

namespace test {
namespace {

using Keplibhelper400::AbstractServerHandler;
using Keplibhelper400::IManagedService;
using Keplibhelper400::ManagedService;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using TNLib400::CSmartRefCountPtr;

void advance(std::int64_t milliseconds) {
    TNLib400::MonotonicClock::advance(std::chrono::milliseconds(milliseconds));
}

/// Counts the heartbeat's calls of the handlers.
class CountingHandler : public AbstractServerHandler {
public:
    void manageCache() override {
        ++caches;
        AbstractServerHandler::manageCache();
    }
    void pingServers() override { ++serverPings; }

    std::atomic<int> caches{0};
    std::atomic<int> serverPings{0};
};

struct Heartbeat : ::testing::Test {
    void SetUp() override { OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1"); }
    void TearDown() override {
        if (m_started) ServiceMgrFactory::release();
    }

    /// The manager, and with it the heartbeat's clock, starts now.
    void start() {
        ServiceMgrFactory::init();
        m_started = true;
        ASSERT_TRUE(manager());
    }
    void stop() {
        ServiceMgrFactory::release();
        m_started = false;
    }

    static ServerSpecPtr cmsSpec(const CentralServer& central) {
        return new ServerSpec(wide(central.address), ServerKinds::CMS, wide(central.address));
    }

    /// The info store of `central` in the session of `uri`.
    static CSmartRefCountPtr<IManagedService> infoStore(const CentralServer& central, const SWCharString& uri,
                                                        const SWCharString& token = {},
                                                        const char16_t* id = IManagedService::NEW_ID) {
        ServerSpecPtr spec = cmsSpec(central);
        return manager()->getManagedService(id, u"InfoStore", spec, uri, token, HelperFactory<KEP_KEPi_InfoStoreEx4>());
    }

    static void pulse(const CSmartRefCountPtr<IManagedService>& service) {
        dynamic_cast<ManagedService&>(*service).pulse();
    }

    /// Waits for the pings of `id` to reach `count`, and then for a moment in which no further one has come.
    static bool pingedTimes(CentralServer& central, const std::string& id, std::int64_t count) {
        return eventually([&] { return central.pingsOf(id) >= count; }) && central.pingsOf(id) == count;
    }

    bool m_started = false;
    ScratchRegistry m_registry;
};

TEST_F(Heartbeat, PingsEachCentralServerWithTheIdsOfItsSessionsOnceAMinute) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const Logon first = logOn(central, wide(central.address));
    const Logon second = logOn(central, wide(central.address));
    const auto one = infoStore(central, first.uri, first.token);
    const auto two = infoStore(central, second.uri, second.token);
    const auto discovery = infoStore(central, kDiscoveryUri);

    pulse(one);
    advance(59000);
    pulse(two);
    EXPECT_EQ(central.counter("pings"), 0) << "nothing in the first minute";

    advance(1001);
    pulse(discovery);
    EXPECT_TRUE(pingedTimes(central, first.sessionId, 1));
    EXPECT_TRUE(pingedTimes(central, second.sessionId, 1));
    EXPECT_EQ(central.counter("pings"), 1) << "one ping for both sessions";
    EXPECT_EQ(central.counter("unknown-ids"), 0) << "the discovery session sends no id";

    pulse(one);
    advance(30000);
    pulse(one);
    advance(30001);
    pulse(two);
    EXPECT_TRUE(pingedTimes(central, first.sessionId, 2)) << "then once a minute";
}

TEST_F(Heartbeat, EachTaskRunsOnceAPeriodWhateverTheNumberOfCallingThreads) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const CSmartRefCountPtr<CountingHandler> handler = new CountingHandler;
    manager()->registerServerHandler(u"counted", TNLib400::shareRef(handler.get()));
    const Logon logon = logOn(central, wide(central.address));
    const auto service = infoStore(central, logon.uri, logon.token);

    advance(288301);
    constexpr int kThreads = 8;
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            pulse(service);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(handler->caches, 1);
    EXPECT_EQ(handler->serverPings, 1);
    EXPECT_TRUE(pingedTimes(central, logon.sessionId, 1));

    advance(120001);
    pulse(service);
    EXPECT_EQ(handler->caches, 2) << "the caches are managed every two minutes";
    EXPECT_EQ(handler->serverPings, 1);
    EXPECT_TRUE(pingedTimes(central, logon.sessionId, 2));

    advance(168300);
    pulse(service);
    EXPECT_EQ(handler->caches, 3);
    EXPECT_EQ(handler->serverPings, 2) << "the servers are pinged every 288.3 seconds";
}

/// The clock's readings are 32 bits wide: the heartbeat neither runs early nor stops where they wrap.
TEST_F(Heartbeat, GoesOnAcrossTheWrapOfTheClock) {
    const std::int32_t reading = TNLib400::STime::GetCurrentTime().GetTotalMilliseconds();
    std::int64_t toWrap = 0x80000000U - static_cast<std::uint32_t>(reading);
    if (toWrap < 21000) toWrap += std::int64_t{1} << 32;
    advance(toWrap - 20000);
    ASSERT_GT(TNLib400::STime::GetCurrentTime().GetTotalMilliseconds(), INT32_MAX - 21000);

    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const Logon logon = logOn(central, wide(central.address));
    const auto service = infoStore(central, logon.uri, logon.token);
    pulse(service);
    advance(30000);
    ASSERT_LT(TNLib400::STime::GetCurrentTime().GetTotalMilliseconds(), 0) << "the reading has wrapped";
    pulse(service);
    EXPECT_EQ(central.counter("pings"), 0);

    advance(31000);
    pulse(service);
    EXPECT_TRUE(pingedTimes(central, logon.sessionId, 1));
    advance(60001);
    pulse(service);
    EXPECT_TRUE(pingedTimes(central, logon.sessionId, 2));
}

TEST_F(Heartbeat, RequestsForANewSessionFromManyThreadsOpenOne) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const Logon logon = logOn(central, wide(central.address));
    constexpr int kThreads = 16;
    std::latch ready(kThreads);
    std::vector<CSmartRefCountPtr<IManagedService>> services(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            services[i] = infoStore(central, logon.uri, logon.token, u"shared");
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& service : services) EXPECT_EQ(service.get(), services.front().get()) << "one session, one service";
}

/// A call through a proxy: a query of the servers that the central server knows.
void query(KEP_KEPi_InfoStoreEx4* store) {
    KEP_KEPi_InfoWireObjects3_var first;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store->queryEx3(1200, 0, kServerQuery, first.out(), rest.out());
    if (rest) rest->free();
}

TEST_F(Heartbeat, AnExpiredSessionStaysExpiredAlsoWhenItsServerHadFailed) {
    auto central =
        std::make_unique<CentralServer>(std::vector<std::string>{"--name", "central"}, userLogonEnvironment());
    start();
    const Logon logon = logOn(*central, wide(central->address));
    const auto service = infoStore(*central, logon.uri, logon.token);
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    query(store);

    ServerSpecPtr spec = cmsSpec(*central);
    const SWCharString cms = wide(central->address);
    central.reset();
    {
        const CapturedDiagnostics quiet;
        EXPECT_NE(codeOf([&] { query(store); }), -1) << "the call failed with its central server";
    }
    manager()->expireSession(logon.uri, spec);
    EXPECT_EQ(codeOf([&] { query(store); }), KEPFrameworkException::SESSION_EXPIRED);
    EXPECT_EQ(codeOf([&] { dynamic_cast<ManagedService&>(*service).checkState(); }),
              KEPFrameworkException::SESSION_EXPIRED);
}

TEST_F(Heartbeat, ExpiringAnUnknownSessionChangesNothing) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const Logon logon = logOn(central, wide(central.address));
    const auto service = infoStore(central, logon.uri, logon.token);
    ServerSpecPtr spec = cmsSpec(central);
    manager()->expireSession(logon.uri + u"0", spec);
    ServerSpecPtr elsewhere = new ServerSpec(u"other:1", ServerKinds::CMS, u"other:1");
    manager()->expireSession(logon.uri, elsewhere);
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    EXPECT_EQ(codeOf([&] { query(store); }), -1);
}

TEST_F(Heartbeat, AfterTheLastReleaseEveryCallIsExpired) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const CSmartRefCountPtr<IServiceMgr> held = manager();
    const Logon logon = logOn(central, wide(central.address));
    const auto service = infoStore(central, logon.uri, logon.token);
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    query(store);

    stop();
    EXPECT_EQ(codeOf([&] { query(store); }), KEPFrameworkException::SESSION_EXPIRED);
    pulse(service);
    EXPECT_EQ(central.counter("pings"), 0);
    ServerSpecPtr spec = cmsSpec(central);
    EXPECT_EQ(codeOf([&] {
                  held->getManagedService(u"new", u"InfoStore", spec, logon.uri, logon.token,
                                          HelperFactory<KEP_KEPi_InfoStoreEx4>());
              }),
              KEPFrameworkException::SESSION_EXPIRED)
        << "no session opens on a manager that has ended";
}

TEST_F(Heartbeat, TheLastReleaseWhileThreadsCallEndsEveryCallWithExpiry) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    start();
    const Logon logon = logOn(central, wide(central.address));
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(infoStore(central, logon.uri, logon.token));
    constexpr int kThreads = 16;
    std::latch calling(kThreads + 1);
    std::vector<int> endings(kThreads, -3);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            calling.arrive_and_wait();
            int code = -1;
            while (code == -1) code = codeOf([&] { query(store); });
            endings[i] = code;
        });
    }
    calling.arrive_and_wait();
    stop();
    for (std::thread& thread : threads) thread.join();
    for (const int code : endings) EXPECT_EQ(code, KEPFrameworkException::SESSION_EXPIRED);
}

/// Two central servers of one cluster, one to be stopped and one that stays healthy, and a manager that starts after
/// them.
struct FrozenMember : Heartbeat {
    void SetUp() override {
        Heartbeat::SetUp();
        start();
    }

    std::string cluster = freshClusterName();
    CentralServer stopped{{"--name", "stopped", "--cluster", cluster}, userLogonEnvironment()};
    CentralServer healthy{{"--name", "healthy", "--cluster", cluster, "--peer", stopped.address},
                          userLogonEnvironment()};
};

/// While a central server is stopped, what does not need it goes on: the call that runs the heartbeat, which pings
/// it, other calls, look-ups of a service, and new sessions at the other member of its cluster. Each is counted as it
/// finishes, and all must finish before the frozen server is let go.
TEST_F(FrozenMember, HoldsUpNothingThatDoesNotNeedIt) {
    const Logon there = logOn(stopped, wide(stopped.address));
    const Logon here = logOn(healthy, wide(healthy.address));
    const auto pinged = infoStore(stopped, there.uri, there.token);
    const KEP_KEPi_InfoStoreEx4_var store =
        new KEP_KEPi_InfoStoreEx4Proxy(infoStore(healthy, here.uri, here.token, u"shared"));
    query(store);
    constexpr int kEach = 4;
    std::vector<Logon> later(kEach);
    for (Logon& logon : later) logon = logOn(healthy, wide(healthy.address));

    Frozen frozen(stopped);
    advance(60001);
    std::atomic<int> calls{0}, lookups{0}, sessions{0};
    const auto calling = [&] {
        for (int i = 0; i < kEach; ++i, ++calls) query(store);
    };
    std::vector<std::thread> threads;
    threads.emplace_back(calling);
    threads.emplace_back(calling);
    threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i, ++lookups) infoStore(healthy, here.uri, here.token, u"shared");
    });
    threads.emplace_back([&] {
        for (const Logon& logon : later) {
            infoStore(healthy, logon.uri, logon.token);
            ++sessions;
        }
    });
    EXPECT_TRUE(eventually([&] { return calls == 2 * kEach && lookups == kEach && sessions == kEach; }))
        << "finished while frozen: " << calls << " calls, " << lookups << " look-ups, " << sessions << " sessions";
    frozen.thaw();
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(pingedTimes(stopped, there.sessionId, 1)) << "the ping reached it when it went on";
}

/// Once the cache has aged, a new session at the healthy member reads its cluster again, and that build asks every
/// member for its pinger, the stopped one too. The build waits on it, but it waits without the service manager's lock:
/// look-ups of a cached central server go on meanwhile.
TEST_F(FrozenMember, ABuildThatWaitsOnItHoldsUpNoLookUp) {
    const Logon here = logOn(healthy, wide(healthy.address));
    const Logon later = logOn(healthy, wide(healthy.address));
    const auto service = infoStore(healthy, here.uri, here.token);
    advance(120001);
    pulse(service);

    const CapturedDiagnostics diagnostics;
    Frozen frozen(stopped);
    std::thread opening([&] { infoStore(healthy, later.uri, later.token); });
    const std::string waiting = "buildCMSInfo(): ior = " + stopped.ior;
    EXPECT_TRUE(eventually([&] { return ::testing::Value(diagnostics.traces(), Contains(waiting)); }));
    std::atomic<int> lookups{0};
    std::thread looking([&] {
        for (int i = 0; i < 4; ++i, ++lookups) {
            ServerSpecPtr spec = cmsSpec(healthy);
            manager()->getVEMAFactoryIOR(spec, kDiscoveryUri);
        }
    });
    EXPECT_TRUE(eventually([&] { return lookups == 4; })) << lookups << " look-ups finished while frozen";
    frozen.thaw();
    looking.join();
    opening.join();
}

/// The connections to `port` on this host whose requests wait unread: each is one call that a frozen server holds.
int unreadConnectionsAt(int port) {
    const std::vector<TcpConnection> connections = tcpConnections();
    return static_cast<int>(std::count_if(connections.begin(), connections.end(), [&](const TcpConnection& one) {
        return one.localPort == port && one.established && one.unread > 0;
    }));
}

/// The heartbeat pings the frozen member while every connection that the client may hold to it carries a call that
/// waits on it. A thread that calls through a session at the healthy member, and runs that ping, goes on calling.
TEST_F(FrozenMember, ItsPingHoldsUpNoCallOfASessionAtTheHealthyMember) {
    using Clock = std::chrono::steady_clock;
    const Logon there = logOn(stopped, wide(stopped.address));
    const Logon here = logOn(healthy, wide(healthy.address));
    const KEP_KEPi_InfoStoreEx4_var waiting =
        new KEP_KEPi_InfoStoreEx4Proxy(infoStore(stopped, there.uri, there.token));
    const KEP_KEPi_InfoStoreEx4_var going = new KEP_KEPi_InfoStoreEx4Proxy(infoStore(healthy, here.uri, here.token));
    query(waiting);
    query(going);

    Frozen frozen(stopped);
    constexpr int kConnections = 5;  // the client's default ConnectionPool
    std::vector<std::thread> held;
    for (int i = 0; i <= kConnections; ++i) held.emplace_back([&] { codeOf([&] { query(waiting); }); });
    ASSERT_TRUE(eventually([&] { return unreadConnectionsAt(stopped.orbPort()) >= kConnections; }));

    advance(60001);
    std::atomic<bool> measured{false};
    Clock::duration longest{};
    std::thread calling([&] {
        const Clock::time_point start = Clock::now();
        for (Clock::time_point last = start; last - start < std::chrono::seconds(3);) {
            query(going);
            longest = std::max(longest, Clock::now() - last);
            last = Clock::now();
        }
        measured = true;
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(6);
    while (!measured && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frozen.thaw();
    calling.join();
    for (std::thread& thread : held) thread.join();
    EXPECT_LT(longest, std::chrono::seconds(2))
        << "the longest wait between two calls at the healthy member, in ms: "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    EXPECT_TRUE(pingedTimes(healthy, here.sessionId, 1)) << "the healthy member had its ping in the same round";
}

/// The ids that the server's pinger has received, in order.
std::set<std::string> pingedOf(OrdinaryServer& server) {
    server.writeLine("pinged");
    const std::vector<std::string> words = wordsOf(server.readLine());
    EXPECT_FALSE(words.empty());
    return words.empty() ? std::set<std::string>() : std::set<std::string>(words.begin() + 1, words.end());
}

/// A server of the kind that keeps services alive: it hands out a cookie, "SERVICE#N", with each service.
std::unique_ptr<OrdinaryServer> startVuz(const std::string& name, const std::vector<std::string>& centrals,
                                         const std::string& service = "Echo") {
    std::vector<std::string> options{"--kind", "vuz", "--name", name, "--extended", "--service", service};
    for (const std::string& central : centrals) options.insert(options.end(), {"--cms", central});
    return std::make_unique<OrdinaryServer>(options);
}

/// A service on the server `name`, and on no other, in the session of `logon` at `central`.
CSmartRefCountPtr<IManagedService> serviceOn(const std::string& name, const CentralServer& central, const Logon& logon,
                                             const std::string& service = "Echo") {
    ServerSpecPtr spec = new ServerSpec(wide(name), ServerKinds::VUZ, wide(central.address), false);
    return manager()->getManagedService(IManagedService::NEW_ID, wide(service), spec, logon.uri, logon.token,
                                        HelperFactory<KEP_KEPa_KEPServiceAdmin>());
}

std::string cookieOf(const CSmartRefCountPtr<IManagedService>& service) {
    return narrow(service->getCookie());
}

TEST_F(Heartbeat, EachServerIsPingedThroughItsOwnPingerWithTheCookiesHeldOnIt) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    const auto gone = startVuz("vuz-a", {central.address});
    const auto left = startVuz("vuz-b", {central.address}, "Left");
    const auto right = startVuz("vuz-c", {central.address}, "Right");
    const auto idle = startVuz("vuz-d", {central.address});
    start();
    const Logon logon = logOn(central, wide(central.address));
    const auto onGone = serviceOn("vuz-a", central, logon);
    const auto leftOne = serviceOn("vuz-b", central, logon, "Left");
    const auto leftTwo = serviceOn("vuz-b", central, logon, "Left");
    const auto rightOne = serviceOn("vuz-c", central, logon, "Right");
    ServerSpecPtr idleSpec = new ServerSpec(u"vuz-d", ServerKinds::VUZ, wide(central.address), false);
    const CORBA_Object_var idleEcho = manager()->getUnmanagedService(u"Echo", idleSpec, logon.uri);
    ASSERT_TRUE(idleEcho);
    ASSERT_THAT(cookieOf(leftOne), ::testing::StartsWith("Left#"));
    gone->kill();

    // The round goes to vuz-a first. Its ping is one-way, so its death may pass unseen; the round goes on all the same.
    const CapturedDiagnostics quiet;
    advance(288301);
    pulse(leftOne);
    EXPECT_TRUE(eventually([&] {
        return pingedOf(*left) == std::set<std::string>{cookieOf(leftOne), cookieOf(leftTwo)};
    }));
    EXPECT_TRUE(eventually([&] { return pingedOf(*right) == std::set<std::string>{cookieOf(rightOne)}; }));
    EXPECT_EQ(idle->counter("pings"), 0) << "no session holds a service on it";
    EXPECT_EQ(left->counter("pings"), 1);
}

/// A service is held under the id "one", asked for by the server's name; the same id is then asked for by the kind
/// alone, which the session files under the same key once it has chosen that server. Both are held, so both cookies go
/// to the server; once the client lets the first one go, the next round pings with the other alone.
TEST_F(Heartbeat, AHeldServiceKeepsItsCookieInThePingsWhateverIsFiledAfterItForItsServer) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    const auto server = startVuz("vuz-a", {central.address});
    start();
    const Logon logon = logOn(central, wide(central.address));
    const auto serviceOf = [&](const char16_t* name) {
        ServerSpecPtr spec = new ServerSpec(name, ServerKinds::VUZ, wide(central.address));
        return manager()->getManagedService(u"one", u"Echo", spec, logon.uri, logon.token,
                                            HelperFactory<KEP_KEPa_KEPServiceAdmin>());
    };
    CSmartRefCountPtr<IManagedService> held = serviceOf(u"vuz-a");
    const auto filedAfter = serviceOf(u"");
    ASSERT_NE(cookieOf(held), cookieOf(filedAfter));

    advance(288301);
    pulse(filedAfter);
    EXPECT_TRUE(eventually([&] { return server->counter("pings") == 1; }));
    EXPECT_EQ(pingedOf(*server), (std::set<std::string>{cookieOf(held), cookieOf(filedAfter)}));
    EXPECT_EQ(serviceOf(u"vuz-a").get(), filedAfter.get()) << "a request finds what was filed last";

    held = nullptr;
    advance(288301);
    pulse(filedAfter);
    EXPECT_TRUE(eventually([&] { return server->counter("pings") == 2; }));
}

/// The `vuz` handler's round pings one server while it is frozen and every connection that the client may hold to it
/// carries a call that waits on it. The round gives that ping up and goes on to the next server, and the thread that
/// runs it, a caller of a service on a healthy server, goes on.
TEST_F(Heartbeat, AFrozenServerHoldsUpNeitherTheRoundOfPingsNorTheCallerThatRunsIt) {
    using Clock = std::chrono::steady_clock;
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    const auto stopped = startVuz("vuz-a", {central.address});
    const auto healthy = startVuz("vuz-b", {central.address}, "Left");
    start();
    const Logon logon = logOn(central, wide(central.address));
    const auto onStopped = serviceOn("vuz-a", central, logon);  // so that the round pings vuz-a, and first
    const auto onHealthy = serviceOn("vuz-b", central, logon, "Left");
    const ImplServ_VEMAFactory_var factory = stopped->factory();

    Frozen frozen(*stopped);
    constexpr int kConnections = 5;  // the client's default ConnectionPool
    std::vector<std::thread> held;
    for (int i = 0; i <= kConnections; ++i) {
        held.emplace_back([&] {
            try {
                CORBA_Object_var(factory->newService(u"Echo", u""));
            } catch (...) {
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return unreadConnectionsAt(stopped->orbPort()) >= kConnections; }));

    advance(288301);
    std::atomic<bool> pulsed{false};
    Clock::duration took{};
    std::thread calling([&] {
        const Clock::time_point start = Clock::now();
        pulse(onHealthy);
        took = Clock::now() - start;
        pulsed = true;
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(6);
    while (!pulsed && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool pulsedWhileFrozen = pulsed;
    frozen.thaw();
    calling.join();
    for (std::thread& thread : held) thread.join();
    EXPECT_TRUE(pulsedWhileFrozen);
    EXPECT_LT(took, std::chrono::seconds(2)) << "the heartbeat's round held its caller, in ms: "
                                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_TRUE(eventually([&] { return pingedOf(*healthy) == std::set<std::string>{cookieOf(onHealthy)}; }))
        << "the healthy server had its ping in the same round";
}

void lookUpCentralServer(const CentralServer& central) {
    ServerSpecPtr spec = Heartbeat::cmsSpec(central);
    manager()->getVEMAFactoryIOR(spec, kDiscoveryUri);
}

/// Looks a server of `kind` up at `central`, which builds the kind's cache; the outcome does not matter.
std::thread lookingUpAServerOf(const char16_t* kind, const CentralServer& central) {
    return std::thread([kind, &central] {
        ServerSpecPtr spec = new ServerSpec(u"", kind, wide(central.address));
        codeOf([&] { manager()->getVEMAFactoryIOR(spec, kDiscoveryUri); });
    });
}

std::size_t countOf(const std::vector<std::string>& texts, const std::string& part) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

/// While `servers` are stopped, a build of `kind` waits on them from the moment that it has traced `waiting`, until
/// each of its calls times out. It waits without the service manager's lock: look-ups of the cached central server
/// finish before any of those calls has timed out.
void expectLookUpsWhileABuildWaits(const std::vector<const Process*>& servers, const CentralServer& central,
                                   const char16_t* kind, const std::string& waiting) {
    lookUpCentralServer(central);
    const CapturedDiagnostics diagnostics;
    std::vector<std::unique_ptr<Frozen>> frozen;
    frozen.reserve(servers.size());
    for (const Process* server : servers) frozen.push_back(std::make_unique<Frozen>(*server));
    std::thread building = lookingUpAServerOf(kind, central);
    EXPECT_TRUE(eventually([&] { return countOf(diagnostics.traces(), waiting) > 0; }));
    std::atomic<int> lookups{0};
    std::thread looking([&] {
        for (int i = 0; i < 4; ++i, ++lookups) lookUpCentralServer(central);
    });
    EXPECT_TRUE(eventually([&] { return lookups == 4; })) << lookups << " look-ups finished while frozen";
    EXPECT_EQ(countOf(diagnostics.traces(), "system exception"), 0) << "the build had given up on a server first";
    frozen.clear();
    looking.join();
    building.join();
}

/// A build of the "vuz" servers asks each for its pinger first.
TEST_F(Heartbeat, ABuildThatWaitsOnFrozenServersHoldsUpNoLookUp) {
    CentralServer central({"--name", "central"}, userLogonEnvironment());
    const auto first = startVuz("vuz-a", {central.address});
    const auto second = startVuz("vuz-b", {central.address});
    start();
    expectLookUpsWhileABuildWaits({first.get(), second.get()}, central, ServerKinds::VUZ, "setPinger(): ior = ");
}

std::u16string textIn(const Keplibhelper400::CPropWireObject& bag, std::int32_t id) {
    SWCharString text;
    std::int32_t flags = 0;
    bag.GetProperty(id, text, flags);
    return text;
}

/// The handler that a program may register for a kind of its own: it keeps each server's services, and no pinger.
class TrackingHandler : public Keplibhelper400::AbstractNewServerHandler {};

/// A server of the kind "tracked", which the fixture's TrackingHandler keeps.
struct TrackedServer : Heartbeat {
    void SetUp() override {
        Heartbeat::SetUp();
        start();
        manager()->registerServerHandler(u"tracked", TNLib400::shareRef(handler.get()));
    }

    /// The services of each cached server bag.
    std::vector<std::vector<std::u16string>> cached() const {
        Keplibhelper400::QBBagSet bags;
        handler->getServers()->bags(bags);
        std::vector<std::vector<std::u16string>> servers;
        for (const auto& bag : bags) servers.push_back(servicesOf(textIn(*bag, AbstractServerHandler::SERVER_NAME)));
        return servers;
    }
    std::vector<std::u16string> servicesOf(const std::u16string& name) const {
        Keplibhelper400::QBBagSet bags;
        handler->getServices()->bags(bags);
        std::vector<std::u16string> services;
        for (const auto& bag : bags) {
            if (textIn(*bag, AbstractServerHandler::SERVER_NAME) == name) {
                services.push_back(textIn(*bag, Keplibhelper400::WP_SI_SERVICE_N));
            }
        }
        return services;
    }

    CentralServer central{{"--name", "central"}, userLogonEnvironment()};
    OrdinaryServer server{{"--kind", "tracked", "--name", "tracked-a", "--service", "Echo", "--cms", central.address}};
    const CSmartRefCountPtr<TrackingHandler> handler = new TrackingHandler;
};

/// Without a pinger to fetch, the build first waits on the stopped server when it asks for its services.
TEST_F(TrackedServer, ABuildThatWaitsOnItsServicesHoldsUpNoLookUp) {
    expectLookUpsWhileABuildWaits({&server}, central, u"tracked", "addServices(): ior = ");
}

/// A second build of the kind starts while the first waits on the stopped server, with the service manager's lock
/// given up. It waits for its turn, so that the two do not clear and file the server's bags across each other: the
/// server is cached once, with its services.
TEST_F(TrackedServer, TwoBuildsOfAKindTakeTurns) {
    const CapturedDiagnostics diagnostics;
    Frozen frozen(server);
    std::thread first = lookingUpAServerOf(u"tracked", central);
    EXPECT_TRUE(eventually([&] { return countOf(diagnostics.traces(), "addServices(): ior = ") == 1; }));
    advance(1);
    std::thread second = lookingUpAServerOf(u"tracked", central);
    EXPECT_TRUE(eventually([&] {
        const std::vector<std::string> traces = diagnostics.traces();
        return countOf(traces, "waiting for another thread's build") == 1 ||
               countOf(traces, "addServices(): ior = ") == 2;
    }));
    frozen.thaw();
    first.join();
    second.join();
    EXPECT_THAT(cached(), ElementsAre(UnorderedElementsAre(u"Echo", u"KEPAdministrator", u"Pinger")));
}

/// A kind whose builds ask each server for something first: the trace of a failed call on the server "server-a", and
/// whether a program registers the kind's handler (the framework keeps "vuz" itself).
struct AskingKind {
    const char16_t* kind;
    const char* failedOnA;
    bool registered;

    friend void PrintTo(const AskingKind& row, std::ostream* out) { *out << narrow(row.kind); }
};

/// Two servers of the parameter's kind that offer Echo. The first one that a build asks, server-a, is to be stopped.
struct QueuedLookUps : Heartbeat, ::testing::WithParamInterface<AskingKind> {
    void SetUp() override {
        Heartbeat::SetUp();
        start();
        if (GetParam().registered)
            manager()->registerServerHandler(kind,
                                             CSmartRefCountPtr<Keplibhelper400::IServerHandler>(new TrackingHandler));
        lookUpCentralServer(central);
    }

    std::unique_ptr<OrdinaryServer> serverOfKind(const std::string& name) {
        if (kind == ServerKinds::VUZ) return startVuz(name, {central.address});
        return std::make_unique<OrdinaryServer>(std::vector<std::string>{
            "--kind", narrow(kind), "--name", name, "--service", "Echo", "--cms", central.address});
    }
    /// The code that a look-up of Echo ends with: -1 when it finds a server.
    int lookUp() {
        ServerSpecPtr spec = new ServerSpec(u"", kind, wide(central.address));
        spec->setServiceName(u"Echo");
        return codeOf([&] { manager()->getVEMAFactoryIOR(spec, kDiscoveryUri); });
    }

    SWCharString kind = GetParam().kind;
    CentralServer central{{"--name", "central"}, userLogonEnvironment()};
    std::unique_ptr<OrdinaryServer> stopped = serverOfKind("server-a");
    std::unique_ptr<OrdinaryServer> healthy = serverOfKind("server-b");
};

/// The first build waits on the stopped server until its call times out. Look-ups that came meanwhile wait for their
/// turn and then look in what that build filed: each that asked for no clear ends before a second call on the stopped
/// server has timed out. One that cleared the cache meanwhile builds once more after them, and pays for one more
/// time-out at most. Each notes, as it ends, how many calls on the stopped server have timed out so far.
TEST_P(QueuedLookUps, LookInWhatTheBuildBeforeThemFiledBeforeTheyBuild) {
    const CapturedDiagnostics diagnostics;
    const auto timedOut = [&] { return countOf(diagnostics.traces(), GetParam().failedOnA); };
    Frozen frozen(*stopped);
    std::thread building([&] { lookUp(); });
    EXPECT_TRUE(eventually([&] { return countOf(diagnostics.traces(), "ior = " + stopped->ior) == 1; }));
    constexpr int kQueued = 3;
    std::vector<std::size_t> timeOutsWhenEnded(kQueued + 1, 99);
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    const auto queue = [&](bool clears) {
        const int index = static_cast<int>(threads.size());
        threads.emplace_back([&, index, clears] {
            ServerSpecPtr all = new ServerSpec(u"", kind, u"");
            if (clears) manager()->clearServerInfo(all);
            EXPECT_EQ(lookUp(), -1) << "look-up " << index;
            timeOutsWhenEnded[index] = timedOut();
            ++ended;
        });
        EXPECT_TRUE(eventually(
            [&] { return countOf(diagnostics.traces(), "waiting for another thread's build") == threads.size(); }));
    };
    for (int i = 0; i < kQueued; ++i) queue(false);
    queue(true);
    EXPECT_TRUE(eventually([&] { return ended >= kQueued; })) << ended << " look-ups ended within a time-out";
    EXPECT_TRUE(eventually([&] { return ended == kQueued + 1; })) << "the look-up after a clear ended";
    frozen.thaw();
    building.join();
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(std::vector(timeOutsWhenEnded.begin(), timeOutsWhenEnded.begin() + kQueued), ::testing::Each(1U));
    EXPECT_LE(timeOutsWhenEnded.back(), 2U) << "the look-up after a clear";
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueuedLookUps,
                         ::testing::Values(AskingKind{ServerKinds::VUZ, "setPinger(): server= server-a", false},
                                           AskingKind{u"tracked", "addServices(): server= server-a", true}),
                         [](const auto& row) { return narrow(row.param.kind); });

TEST_F(Heartbeat, AServerCachedInTwoClustersIsPingedOnceWithTheCookiesOfBoth) {
    CentralServer east({"--name", "east", "--cluster", "east"}, userLogonEnvironment());
    CentralServer west({"--name", "west", "--cluster", "west"}, userLogonEnvironment());
    const auto shared = startVuz("vuz-shared", {east.address, west.address});
    start();
    const Logon inEast = logOn(east, wide(east.address));
    const Logon inWest = logOn(west, wide(west.address));
    const auto fromEast = serviceOn("vuz-shared", east, inEast);
    const auto fromWest = serviceOn("vuz-shared", west, inWest);

    const CapturedDiagnostics diagnostics;
    advance(288301);
    pulse(fromEast);
    EXPECT_TRUE(eventually([&] {
        return pingedOf(*shared) == std::set<std::string>{cookieOf(fromEast), cookieOf(fromWest)};
    }));
    EXPECT_EQ(shared->counter("pings"), 1);
    EXPECT_THAT(diagnostics.assertions(), ::testing::Each(Not(HasSubstr("already in the to-ping map"))));
}

TEST_F(Heartbeat, AfterAFailoverTheNewMemberIsPingedWithTheNewIdOnly) {
    auto first = std::make_unique<CentralServer>(std::vector<std::string>{"--name", "first"}, userLogonEnvironment());
    CentralServer second({"--name", "second", "--peer", first->address});
    start();
    const Logon logon = logOn(*first, wide(first->address));
    const auto service = infoStore(*first, logon.uri, logon.token);
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    query(store);

    first->kill();
    {
        const CapturedDiagnostics quiet;
        query(store);
    }
    const std::string uri = narrow(service->getURI());
    ASSERT_THAT(uri, ::testing::StartsWith("vema:iiop://" + second.address + ";SI_SESSIONID="));
    const std::string id = uri.substr(uri.rfind('=') + 1);

    advance(60001);
    pulse(service);
    EXPECT_TRUE(pingedTimes(second, id, 1)) << "the session is filed once, under its new key";
    EXPECT_EQ(second.counter("unknown-ids"), 0) << "the old id goes nowhere";
}

/// Two servers of one kind, published to a central server that a user logs on to.
struct TwoServers {
    TwoServers()
        : central({"--name", "central"}, userLogonEnvironment()),
          alpha(startServer("alpha")),
          beta(startServer("beta")),
          logon(logOn(central, wide(central.address))) {}

    std::unique_ptr<OrdinaryServer> startServer(const std::string& name) const {
        return std::make_unique<OrdinaryServer>(std::vector<std::string>{
            "--kind", "pageserver", "--name", name, "--cms", central.address, "--service", "Echo"});
    }

    /// The servers that answered `requests` requests of "Echo" for `spec()` in the session of `uri`.
    template <class MakeSpec>
    std::set<std::string> serversOf(int requests, const char16_t* id, const SWCharString& uri,
                                    const MakeSpec& spec) const {
        std::set<std::string> servers;
        for (int i = 0; i < requests; ++i) {
            ServerSpecPtr asked = spec();
            const auto service = manager()->getManagedService(id, u"Echo", asked, uri, logon.token,
                                                              HelperFactory<KEP_KEPa_KEPServiceAdmin>());
            auto* const admin =
                dynamic_cast<KEP_KEPa_KEPServiceAdmin*>(dynamic_cast<ManagedService&>(*service).getStub());
            EXPECT_NE(admin, nullptr);
            if (admin) servers.insert(narrow(SWCharString(CORBA_WString_var(admin->getName()).in())));
        }
        return servers;
    }

    CentralServer central;
    std::unique_ptr<OrdinaryServer> alpha;
    std::unique_ptr<OrdinaryServer> beta;
    Logon logon;
};

/// A request that may move goes to the next server in turn, and moves once: the requests take turns on the servers.
TEST_F(Heartbeat, ARequestMovesToAnotherServerOnlyWhereItsSpecificationAllows) {
    const TwoServers servers;
    start();
    const SWCharString cms = wide(servers.central.address);
    const std::set<std::string> both{"alpha/Echo", "beta/Echo"};
    const struct {
        const char* what;
        const char16_t* name;
        bool replaceable;
        std::set<std::string> answering;
    } cases[] = {
        {"a named server that may be replaced", u"alpha", true, both},
        {"a pinned server", u"alpha", false, {"alpha/Echo"}},
        {"no server named", u"", false, both},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(servers.serversOf(
                      4, IManagedService::LB_ID, servers.logon.uri,
                      [&] { return ServerSpecPtr(new ServerSpec(row.name, u"pageserver", cms, row.replaceable)); }),
                  row.answering);
    }
}

TEST_F(Heartbeat, ARequestWithoutASessionUriIsMovedOnceBeforeItsSessionIsLookedUp) {
    const TwoServers servers;
    start();
    const SWCharString cms = wide(servers.central.address);
    // Moved twice in each request, every new service would land on the same server.
    EXPECT_EQ(servers.serversOf(4, IManagedService::NEW_ID, u"",
                                [&] { return ServerSpecPtr(new ServerSpec(u"alpha", u"pageserver", cms)); }),
              (std::set<std::string>{"alpha/Echo", "beta/Echo"}));
}

/// How a client names the central servers of a cluster, and how they list themselves.
struct NamingRow {
    const char* what;
    Naming naming;
    /// The host under which the central servers list themselves; their address without one.
    const char* listedHost;
};

void PrintTo(const NamingRow& row, std::ostream* out) {
    *out << row.what;
}

class NamedOtherwise : public Heartbeat, public ::testing::WithParamInterface<NamingRow> {};

/// The services of one logon stay in one session at the central server where the user logged on, however the client
/// names it: no failover logon while it lives, and each member is pinged with the ids of its own sessions only.
TEST_P(NamedOtherwise, TheServicesOfALogonShareOneSessionAndFollowItToAnotherMember) {
    const std::string cluster = freshClusterName();
    std::vector<std::string> options = {"--cluster", cluster, "--service", "c1=Reports"};
    if (*GetParam().listedHost) options.insert(options.end(), {"--listed-host", GetParam().listedHost});
    auto first = std::make_unique<CentralServer>(options, userLogonEnvironment());
    options.insert(options.end(), {"--peer", first->address});
    CentralServer second(options, userLogonEnvironment());
    OrdinaryServer alpha({"--kind", "pageserver", "--name", "alpha", "--cms", first->address, "--cms", second.address,
                          "--service", "InfoStore"});
    if (GetParam().naming == Naming::ByCluster) rememberMembers(cluster, {first->address, second.address});
    start();
    const SWCharString cms = clientNameOf(GetParam().naming, first->address, cluster);
    const Logon logon = logOn(*first, cms);
    ServerSpecPtr ordinarySpec = new ServerSpec(u"", u"pageserver", cms);
    ServerSpecPtr centralSpec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const auto ordinary = manager()->getManagedService(u"", u"InfoStore", ordinarySpec, logon.uri, logon.token,
                                                       HelperFactory<KEP_KEPi_InfoStoreEx4>());
    const auto central = manager()->getManagedService(u"", u"InfoStore", centralSpec, logon.uri, logon.token,
                                                      HelperFactory<KEP_KEPi_InfoStoreEx4>());
    const KEP_KEPi_InfoStoreEx4_var ordinaryStore = new KEP_KEPi_InfoStoreEx4Proxy(ordinary);
    const KEP_KEPi_InfoStoreEx4_var centralStore = new KEP_KEPi_InfoStoreEx4Proxy(central);
    EXPECT_EQ(nameFound(ordinaryStore, kServerQuery), "alpha");
    EXPECT_EQ(nameFound(centralStore, kServiceQuery), "Reports");
    EXPECT_EQ(ordinary->getURI(), logon.uri);
    EXPECT_EQ(central->getURI(), logon.uri);
    EXPECT_EQ(first->counter("failover-logons") + second.counter("failover-logons"), 0) << "both members are well";

    advance(60001);
    pulse(ordinary);
    EXPECT_TRUE(pingedTimes(*first, logon.sessionId, 1)) << "one session, pinged once";
    EXPECT_EQ(first->counter("unknown-ids") + second.counter("unknown-ids"), 0);

    first->kill();
    {
        const CapturedDiagnostics quiet;
        EXPECT_EQ(nameFound(centralStore, kServiceQuery), "Reports");
        EXPECT_EQ(nameFound(ordinaryStore, kServerQuery), "alpha");
    }
    EXPECT_EQ(second.counter("failover-logons"), 1) << "the session moves once, with both services";
    const std::string uri = narrow(central->getURI());
    EXPECT_EQ(ordinary->getURI(), central->getURI());
    const std::string id = uri.substr(uri.rfind('=') + 1);
    advance(60001);
    pulse(ordinary);
    EXPECT_TRUE(pingedTimes(second, id, 1));
    EXPECT_EQ(second.counter("unknown-ids"), 0) << "the old id goes nowhere";
}

INSTANTIATE_TEST_SUITE_P(Namings, NamedOtherwise,
                         ::testing::Values(NamingRow{"AsListed", Naming::AsListed, ""},
                                           NamingRow{"ByHostName", Naming::ByHostName, ""},
                                           NamingRow{"ByAddress", Naming::AsListed, "localhost"},
                                           NamingRow{"ByCluster", Naming::ByCluster, ""}),
                         [](const ::testing::TestParamInfo<NamingRow>& row) { return row.param.what; });

/// A user's logon through the library at the central server that the client calls `cms`. `reached` is the name under
/// which the cluster lists the one that took it.
Logon logOnThrough(const SWCharString& cms, std::string& reached) {
    ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const KEP_KEPs_LogonEx3_var logon =
        KEP_KEPs_LogonEx3::_narrow(CORBA_Object_var(manager()->getUnmanagedService(u"Logon", spec, u"")));
    reached = narrow(spec->getName());
    CORBA_String_var answer;
    EXPECT_TRUE(logon && logOnWith(*logon, std::string("user:") + kUserPassword, answer));
    const LoggedOn session = sessionOf(cms, answer.in());
    return {session.uri, session.token, TNLib400::readableAnsi(session.id)};
}

/// Once the member that first answered under the cluster's name has failed, a logon through that name goes to another
/// member, and a session of that logon stays at that member: no failover logon.
TEST_F(Heartbeat, ASessionOfALogonThroughTheClustersNameStaysWhereTheLogonWent) {
    const std::string cluster = freshClusterName();
    const std::vector<std::string> options = {"--cluster", cluster, "--service", "c1=Reports"};
    auto first = std::make_unique<CentralServer>(options, userLogonEnvironment());
    std::vector<std::string> peerOptions = options;
    peerOptions.insert(peerOptions.end(), {"--peer", first->address});
    CentralServer second(peerOptions, userLogonEnvironment());
    rememberMembers(cluster, {first->address, second.address});
    start();
    const SWCharString cms = wide("@" + cluster);
    std::string reached;
    logOnThrough(cms, reached);
    ASSERT_EQ(reached, first->address) << "the first member that the registry lists";

    first->kill();
    {
        const CapturedDiagnostics quiet;
        EXPECT_THAT(codeOf([&] { logOnThrough(cms, reached); }),
                    ::testing::AnyOf(-1, KEPFrameworkException::SERVER_NOT_FOUND))
            << "a logon that meets the dead member marks it failed";
    }
    const Logon logon = logOnThrough(cms, reached);
    ASSERT_EQ(reached, second.address);
    ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const auto service = manager()->getManagedService(u"", u"InfoStore", spec, logon.uri, logon.token,
                                                      HelperFactory<KEP_KEPi_InfoStoreEx4>());
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    EXPECT_EQ(nameFound(store, kServiceQuery), "Reports");
    EXPECT_EQ(service->getURI(), logon.uri);
    EXPECT_EQ(second.counter("failover-logons"), 0);
}

/// A thread that waited for another's build of the central servers builds again under the name that it was given, when
/// the cluster lists that server by another name that the first build learnt: its bootstrap entry must still be found.
TEST_F(Heartbeat, ABuildAgainUnderAnotherNameOfACentralServerFindsIt) {
    const std::string cluster = freshClusterName();
    CentralServer central({"--cluster", cluster, "--service", "c1=Reports"}, userLogonEnvironment());
    start();
    const SWCharString cms = clientNameOf(Naming::ByHostName, central.address, cluster);
    std::string reached;
    logOnThrough(cms, reached);
    ASSERT_EQ(reached, central.address) << "the first build learnt the name that the cluster lists";

    ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
    CSmartRefCountPtr<Keplibhelper400::IDirectory> directory = new Keplibhelper400::RawCMSDirectory;
    EXPECT_NO_THROW(controller().cmsHandler().buildServerInfo(spec, u"", directory));
    logOnThrough(cms, reached);
    EXPECT_EQ(reached, central.address);
}

}  // namespace
}  // namespace test
