// Managed services through their proxies while the servers of a cluster of real processes die and come back: each
// way of failing, on a fresh and on an aged cache, from one thread and from many that share one proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kepframework/managed_service.h"
#include "keplibhelper/kep_i_proxy.h"
#include "managed.h"
#include "road.h"
#include "support/diagnostics.h"
#include "support/ports.h"
#include "support/waiting.h"
#include "tnlib/clock.h"

namespace test {
namespace {

using Keplibhelper400::IManagedService;
using Keplibhelper400::ManagedService;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ServicePtr = TNLib400::CSmartRefCountPtr<IManagedService>;

const std::string kKind = "pageserver";
constexpr const char16_t* kWideKind = u"pageserver";
constexpr const char16_t* kService = u"InfoStore";

/// Central servers of one cluster, each a peer of the others, and ordinary servers of one kind, each offering an info
/// store and published to every central server. Any of them can be killed, and started again on the port it had.
class Farm {
public:
    explicit Farm(int centrals, Naming naming = Naming::AsListed)
        : m_cluster(freshClusterName()), m_naming(naming), m_centralPorts(static_cast<std::size_t>(centrals)) {
        m_centrals.resize(static_cast<std::size_t>(centrals));
        std::vector<std::string> addresses;
        for (int i = 0; i < centrals; ++i) {
            startCentral(i);
            addresses.push_back(central(i).address);
        }
        if (naming == Naming::ByCluster) rememberMembers(m_cluster, addresses);
    }

    void addServer(const std::string& name) { startServer(name); }

    CentralServer& central(int i) { return *m_centrals.at(static_cast<std::size_t>(i)); }
    OrdinaryServer& server(const std::string& name) { return *m_servers.at(name); }
    /// The central server `i` as the client names it; the same after a restart.
    SWCharString cms(int i) const {
        const std::string address =
            "127.0.0.1:" + std::to_string(m_centralPorts.at(static_cast<std::size_t>(i)).number);
        return clientNameOf(m_naming, address, m_cluster);
    }

    /// A service of the kind on the first central server; `server` empty for any server of the kind.
    ServerSpecPtr spec(const std::u16string& server = u"", bool replaceAllowed = true) const {
        return new ServerSpec(server, kWideKind, cms(0), replaceAllowed);
    }
    ServerSpecPtr centralSpec() const { return new ServerSpec(cms(0), ServerKinds::CMS, cms(0)); }

    /// Each kill is a SIGKILL: the others are not told.
    void killCentral(int i) { m_centrals.at(static_cast<std::size_t>(i)).reset(); }
    /// The central server `i`, which is down, again on its port.
    void restartCentral(int i) { startCentral(i); }
    void killServer(const std::string& name) { m_servers.at(name).reset(); }

    void killAll() {
        for (auto& [name, server] : m_servers) server.reset();
        for (auto& central : m_centrals) central.reset();
    }

    /// Everything that is down, again on its port: the central servers first, in their order, then the servers.
    void restartAll() {
        for (std::size_t i = 0; i < m_centrals.size(); ++i) {
            if (!m_centrals[i]) startCentral(static_cast<int>(i));
        }
        for (auto& [name, server] : m_servers) {
            if (!server) startServer(name);
        }
    }

private:
    void startCentral(int i) {
        const auto at = static_cast<std::size_t>(i);
        std::vector<std::string> options = {
            "--name", "cms" + std::to_string(i) + "-" + m_cluster, "--cluster", m_cluster, "--service", "c1=Reports"};
        options.insert(options.end(), {"--port", std::to_string(m_centralPorts[at].number)});
        for (const auto& peer : m_centrals) {
            if (peer) options.insert(options.end(), {"--peer", peer->address});
        }
        m_centrals[at] = std::make_unique<CentralServer>(options, userLogonEnvironment());
    }

    void startServer(const std::string& name) {
        std::vector<std::string> options = {"--kind", kKind, "--name", name, "--service", narrow(kService)};
        options.insert(options.end(), {"--port", std::to_string(m_serverPorts[name].number)});
        for (const auto& central : m_centrals) {
            if (central) options.insert(options.end(), {"--cms", central->address});
        }
        auto& server = m_servers[name];
        server = std::make_unique<OrdinaryServer>(options);
    }

    std::string m_cluster;
    Naming m_naming;
    // Each member's port is held for the farm's life, so that no other program's socket takes it while the member is
    // down, and it starts again on the port it had.
    std::deque<Port> m_centralPorts;
    std::vector<std::unique_ptr<CentralServer>> m_centrals;
    std::map<std::string, Port> m_serverPorts;
    std::map<std::string, std::unique_ptr<OrdinaryServer>> m_servers;
};

/// A user's session at the first central server of a farm, an info store managed inside it, and its proxy.
struct Client {
    Client(Farm& farm, ServerSpecPtr spec, bool stateful = false)
        : Client(logOn(farm.central(0), farm.cms(0)), std::move(spec), stateful) {}
    /// A service in the session of an earlier logon, of the same id unless another is given.
    Client(Logon session, ServerSpecPtr spec, bool stateful, const char16_t* id = u"reports")
        : logon(std::move(session)),
          service(manager()->getManagedService(id, kService, spec, logon.uri, logon.token,
                                               HelperFactory<KEP_KEPi_InfoStoreEx4>(stateful))),
          proxy(new KEP_KEPi_InfoStoreEx4Proxy(service)) {}

    /// The name of the one object that the query finds.
    std::string nameFound(const char16_t* query) const { return test::nameFound(proxy, query); }

    /// The server whose info store answered a call through the proxy.
    std::string answeredBy() const { return nameFound(kServerQuery); }

    std::string serverName() const { return narrow(service->getSvr()->getName()); }

    /// The id of the session that the service is in now: what its URI ends with.
    std::string sessionId() const {
        const std::string uri = narrow(service->getURI());
        return uri.substr(uri.rfind('=') + 1);
    }

    Logon logon;
    ServicePtr service;
    KEP_KEPi_InfoStoreEx4_var proxy;
};

/// What the call returned, or "failed: " and what it threw.
std::string outcomeOf(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const KEPFrameworkException& failure) {
        return "failed: code " + std::to_string(failure.errCode()) + ", " + narrow(failure.toString());
    } catch (const CORBA_Exception& failure) {
        return std::string("failed: ") + failure.what();
    }
}

/// The framework's exception that the call ends with; none when it ends otherwise, which fails the test.
std::optional<KEPFrameworkException> failureOf(const std::function<std::string()>& call) {
    try {
        ADD_FAILURE() << "the call gave " << call();
    } catch (const KEPFrameworkException& failure) {
        return failure;
    } catch (const CORBA_Exception& failure) {
        ADD_FAILURE() << "the call threw " << failure.what();
    }
    return std::nullopt;
}

/// Runs `call` on `threads` threads that start together, and gives what each one got.
template <class Result>
std::vector<Result> onThreads(int threads, const std::function<Result()>& call) {
    std::vector<Result> results(static_cast<std::size_t>(threads));
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (auto& result : results) {
        workers.emplace_back([&] {
            start.arrive_and_wait();
            result = call();
        });
    }
    for (std::thread& worker : workers) worker.join();
    return results;
}

/// How each test drives its calls: whether the handlers' caches have aged before the failure, how many threads share
/// the proxy, and how the client names the central servers.
struct Road {
    bool aged;
    int threads;
    Naming naming = Naming::AsListed;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << (road.aged ? "aged cache, " : "fresh cache, ") << road.threads << " thread(s), " << nameOf(road.naming);
}

class Failover : public ::testing::TestWithParam<Road> {
protected:
    /// With an aged cache, moves the clock so far that the next proxied call's heartbeat ages the handlers' caches.
    void ageIfAsked() {
        if (GetParam().aged) TNLib400::MonotonicClock::advance(std::chrono::seconds(121));
    }

    /// What the call gave on each thread.
    std::vector<std::string> answers(const std::function<std::string()>& call) {
        return onThreads<std::string>(GetParam().threads, [&] { return outcomeOf(call); });
    }

    std::vector<std::optional<KEPFrameworkException>> failures(const std::function<std::string()>& call) {
        return onThreads<std::optional<KEPFrameworkException>>(GetParam().threads, [&] { return failureOf(call); });
    }
};

/// The other one of two servers.
std::string otherOf(const std::string& server) {
    return server == "alpha" ? "beta" : "alpha";
}

/// After a minute the heartbeat pings the central server with the id of the client's session there.
void expectPingedWithItsSession(Client& client, CentralServer& central) {
    TNLib400::MonotonicClock::advance(std::chrono::seconds(61));
    EXPECT_EQ(client.nameFound(kServiceQuery), "Reports");
    const std::string id = client.sessionId();
    EXPECT_TRUE(eventually([&] { return central.pingsOf(id) > 0; }))
        << central.name << " had no ping of the session " << id.size() << " characters long";
    EXPECT_EQ(central.counter("unknown-ids"), 0) << "pinged with an id of another member";
}

TEST_P(Failover, AKilledServerIsReplacedByALivingPeerOfItsKind) {
    Farm farm(1, GetParam().naming);
    farm.addServer("alpha");
    farm.addServer("beta");
    const Client client(farm, farm.spec());
    const std::string first = client.answeredBy();
    ASSERT_THAT(first, AnyOf("alpha", "beta"));

    ageIfAsked();
    farm.killServer(first);
    EXPECT_THAT(answers([&] { return client.answeredBy(); }), Each(otherOf(first)));
    EXPECT_EQ(client.serverName(), otherOf(first));
    EXPECT_EQ(client.service->getURI(), client.logon.uri) << "its central server lives, so its session stays";
    EXPECT_EQ(farm.central(0).counter("failover-logons"), 0);
}

TEST_P(Failover, AKilledCentralServerIsReplacedByAnotherMemberAfterOneFailoverLogon) {
    Farm farm(3, GetParam().naming);
    Client client(farm, farm.centralSpec());
    ASSERT_EQ(client.nameFound(kServiceQuery), "Reports");

    ageIfAsked();
    farm.killCentral(0);
    EXPECT_THAT(answers([&] { return client.nameFound(kServiceQuery); }), Each("Reports"));
    const std::int64_t second = farm.central(1).counter("failover-logons");
    const std::int64_t third = farm.central(2).counter("failover-logons");
    ASSERT_EQ(second + third, 1) << "exactly one failover logon, at one member";
    const int next = second == 1 ? 1 : 2;
    const SWCharString movedUri = client.service->getURI();
    EXPECT_NE(movedUri, client.logon.uri);
    expectPingedWithItsSession(client, farm.central(next));

    farm.killCentral(next);
    const int last = 3 - next;
    EXPECT_THAT(answers([&] { return client.nameFound(kServiceQuery); }), Each("Reports"));
    EXPECT_EQ(farm.central(last).counter("failover-logons"), 1);
    EXPECT_NE(client.service->getURI(), movedUri);
    expectPingedWithItsSession(client, farm.central(last));
}

TEST_P(Failover, AServerAndItsCentralServerKilledAtOnceAreBothReplaced) {
    Farm farm(2, GetParam().naming);
    farm.addServer("alpha");
    farm.addServer("beta");
    const Client client(farm, farm.spec());
    const std::string first = client.answeredBy();
    ASSERT_THAT(first, AnyOf("alpha", "beta"));

    ageIfAsked();
    farm.killServer(first);
    farm.killCentral(0);
    EXPECT_THAT(answers([&] { return client.answeredBy(); }), Each(otherOf(first)));
    EXPECT_LE(farm.central(1).counter("failover-logons"), 1) << "one session, so at most one failover logon";
}

/// The framework's exception names the service, and says what went wrong.
void expectNamesServiceAndCause(const std::optional<KEPFrameworkException>& failure) {
    ASSERT_TRUE(failure);
    const auto& parameters = failure->getSubstParam();
    ASSERT_GE(parameters.GetSize(), 2U) << narrow(failure->toString());
    const std::string text = narrow(failure->toString());
    EXPECT_EQ(parameters[parameters.GetSize() - 1], kService) << text;
    EXPECT_THAT(text, HasSubstr(narrow(kService)));
    const std::string cause = narrow(parameters[0]);
    EXPECT_THAT(cause, Not(AnyOf("", narrow(kService)))) << text;
    EXPECT_THAT(text, HasSubstr(cause));
}

TEST_P(Failover, WithEverythingDownACallFailsWithTheFrameworksExceptionAndWorksAgainOnceTheServersReturn) {
    Farm farm(2, GetParam().naming);
    farm.addServer("alpha");
    farm.addServer("beta");
    const Client ordinary(farm, farm.spec());
    const Client central(farm, farm.centralSpec());
    ASSERT_THAT(ordinary.answeredBy(), AnyOf("alpha", "beta"));
    ASSERT_EQ(central.nameFound(kServiceQuery), "Reports");

    ageIfAsked();
    farm.killAll();
    for (const auto& failure : failures([&] { return ordinary.answeredBy(); })) expectNamesServiceAndCause(failure);
    for (const auto& failure : failures([&] { return central.nameFound(kServiceQuery); })) {
        expectNamesServiceAndCause(failure);
    }

    farm.restartAll();
    EXPECT_THAT(answers([&] { return ordinary.answeredBy(); }), Each(AnyOf("alpha", "beta")));
    EXPECT_THAT(answers([&] { return central.nameFound(kServiceQuery); }), Each("Reports"));
}

/// How many times the server was asked for an info store.
int infoStoreRequests(OrdinaryServer& server) {
    server.writeLine("requests");
    int count = 0;
    for (std::string line = server.readLine(); line.starts_with("request\t"); line = server.readLine()) {
        if (line.starts_with("request\t" + narrow(kService) + "\t")) ++count;
    }
    return count;
}

TEST_P(Failover, APinnedOrAStatefulServiceFailsRatherThanMoveInSilence) {
    Farm farm(1, GetParam().naming);
    for (const char* name : {"alpha", "beta", "gamma"}) farm.addServer(name);
    const Client pinned(farm, farm.spec(u"alpha", false));
    const Client stateful(farm, farm.spec(), true);
    ASSERT_EQ(pinned.answeredBy(), "alpha");
    const std::string statefulServer = stateful.answeredBy();
    ASSERT_THAT(statefulServer, AnyOf("alpha", "beta", "gamma"));

    ageIfAsked();
    farm.killServer("alpha");
    if (statefulServer != "alpha") farm.killServer(statefulServer);
    std::map<std::string, int> requestsBefore;
    for (const char* name : {"beta", "gamma"}) {
        if (name != statefulServer) requestsBefore[name] = infoStoreRequests(farm.server(name));
    }

    const struct {
        const char* name;
        const Client& client;
        std::string server;
    } cases[] = {{"pinned", pinned, "alpha"}, {"stateful", stateful, statefulServer}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& failure : failures([&] { return row.client.answeredBy(); })) EXPECT_TRUE(failure);
        EXPECT_EQ(row.client.serverName(), row.server);
    }
    for (const auto& [name, before] : requestsBefore) {
        EXPECT_EQ(infoStoreRequests(farm.server(name)), before) << name << " was asked for the service";
    }
}

/// A pinned request and a stateful one, made in the session of a replaceable one with the same id after it has chosen
/// its server, each get a service of their own, which stays on its server when that dies.
TEST_P(Failover, APinnedOrAStatefulRequestNeverGetsTheServiceOfAnEarlierReplaceableOne) {
    Farm farm(1, GetParam().naming);
    for (const char* name : {"alpha", "beta", "gamma"}) farm.addServer(name);
    const Client replaceable(farm, farm.spec());
    const std::string first = replaceable.answeredBy();
    ASSERT_THAT(first, AnyOf("alpha", "beta", "gamma"));
    const Client pinned(replaceable.logon, farm.spec(wide(first), false), false);
    const Client stateful(replaceable.logon, farm.spec(), true);
    EXPECT_NE(pinned.service.get(), replaceable.service.get()) << "filed under the name of the server it chose";
    EXPECT_NE(stateful.service.get(), replaceable.service.get()) << "filed under the request's unnamed spec";
    EXPECT_EQ(pinned.answeredBy(), first);
    const std::string statefulServer = stateful.answeredBy();

    ageIfAsked();
    farm.killServer(first);
    if (statefulServer != first) farm.killServer(statefulServer);
    EXPECT_THAT(answers([&] { return replaceable.answeredBy(); }), Each(AllOf(Not(first), Not(statefulServer))));
    const struct {
        const char* name;
        const Client& client;
        std::string server;
    } cases[] = {{"pinned", pinned, first}, {"stateful", stateful, statefulServer}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& failure : failures([&] { return row.client.answeredBy(); })) EXPECT_TRUE(failure);
        EXPECT_EQ(row.client.serverName(), row.server);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, Failover,
                         ::testing::Values(Road{false, 1}, Road{true, 1}, Road{false, 16}, Road{true, 16},
                                           Road{false, 1, Naming::ByHostName}, Road{true, 16, Naming::ByHostName},
                                           Road{false, 1, Naming::ByCluster}, Road{true, 16, Naming::ByCluster}),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return std::string(road.param.aged ? "AgedCache" : "FreshCache") +
                                    (road.param.threads == 1 ? "OneThread" : "SixteenThreads") +
                                    (road.param.naming == Naming::AsListed ? "" : nameOf(road.param.naming));
                         });

/// Reads every getter of the services, and of the specs they hand out, until told to stop, and keeps the first few
/// values that are none of those the farm can give.
class GetterReader {
public:
    GetterReader(std::vector<ServicePtr> services, std::vector<std::string> centrals)
        : m_services(std::move(services)), m_centrals(std::move(centrals)), m_thread([this] { run(); }) {}
    GetterReader(const GetterReader&) = delete;
    GetterReader& operator=(const GetterReader&) = delete;
    ~GetterReader() { stop(); }

    /// What was odd, once the reader has stopped.
    std::vector<std::string> stop() {
        m_stopping = true;
        if (m_thread.joinable()) m_thread.join();
        return m_odd;
    }

private:
    void run() {
        while (!m_stopping) {
            for (const ServicePtr& service : m_services) readAll(*service);
        }
    }

    void readAll(const IManagedService& service) {
        expectCentral("the service's central server", service.getCMS());
        const SWCharString uri = service.getURI();
        expect("the session's URI", uri, narrow(uri).find("SI_SESSIONID=") != std::string::npos);
        const SWCharString token = service.getToken();
        expect("the token", token, token.find(u'@') != SWCharString::npos);
        const SWCharString id = service.getID();
        expect("the id", id, id == u"reports");
        const SWCharString name = service.getSvc();
        expect("the service", name, name == kService);
        service.getCookie();
        const ServerSpecPtr spec = service.getSvr();
        expectCentral("the spec's central server", spec->getCMS());
        const ServerSpec copy(*spec);
        expectCentral("a copy's central server", copy.getCMS());
        spec->getName();
        spec->getCluster();
        spec->toString();
    }

    void expectCentral(const char* what, const SWCharString& cms) {
        expect(what, cms, std::find(m_centrals.begin(), m_centrals.end(), narrow(cms)) != m_centrals.end());
    }

    void expect(const char* what, const SWCharString& value, bool holds) {
        if (!holds && m_odd.size() < 5) m_odd.push_back(std::string(what) + ": " + narrow(value));
    }

    std::vector<ServicePtr> m_services;
    std::vector<std::string> m_centrals;
    std::atomic<bool> m_stopping{false};
    std::vector<std::string> m_odd;
    std::thread m_thread;
};

/// Client threads read the getters while the session moves from member to member, each one killed in its turn and
/// started again: every value read is whole (and ThreadSanitizer sees no race).
TEST(FailoverReaders, EveryGetterGivesAWholeValueWhileTheSessionMovesBetweenCentralServers) {
    Farm farm(2);
    farm.addServer("alpha");
    const Client central(farm, farm.centralSpec());
    const Client ordinary(central.logon, farm.spec(), false);
    ASSERT_EQ(central.nameFound(kServiceQuery), "Reports");
    ASSERT_EQ(ordinary.answeredBy(), "alpha");
    std::vector<std::unique_ptr<GetterReader>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(
            std::make_unique<GetterReader>(std::vector<ServicePtr>{central.service, ordinary.service},
                                           std::vector<std::string>{narrow(farm.cms(0)), narrow(farm.cms(1))}));
    }

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const SWCharString before = central.service->getURI();
        farm.killCentral(round % 2);
        EXPECT_EQ(outcomeOf([&] { return central.nameFound(kServiceQuery); }), "Reports");
        EXPECT_NE(central.service->getURI(), before) << "the session moved to the other member";
        EXPECT_EQ(narrow(ordinary.service->getCMS()), narrow(farm.cms(1 - round % 2)));
        farm.restartAll();
    }
    for (auto& reader : readers) EXPECT_THAT(reader->stop(), IsEmpty());
}

/// A service of a central server that was out of its session's table when the session moved still names the member
/// that it had. When it is validated again while the session waits to move once more, and that member is back, the
/// session moves there with its failover token: the member is never asked for a service under the session of another.
TEST(FailoverSessions, AServiceThatMissedAMoveNeverTakesTheSessionOfOneMemberToAnother) {
    Farm farm(2);
    const Client moved(farm, farm.centralSpec());
    const Client missed(moved.logon, farm.centralSpec(), false, u"missed");
    ASSERT_NE(moved.service.get(), missed.service.get());
    ASSERT_EQ(moved.nameFound(kServiceQuery), "Reports");
    ASSERT_EQ(missed.nameFound(kServiceQuery), "Reports");

    farm.killCentral(0);
    farm.killCentral(1);
    EXPECT_THAT(outcomeOf([&] { return missed.nameFound(kServiceQuery); }), HasSubstr("failed"));
    farm.restartCentral(1);
    ASSERT_EQ(moved.nameFound(kServiceQuery), "Reports") << "the session moved to the second member";
    ASSERT_EQ(narrow(missed.service->getCMS()), narrow(farm.cms(0))) << "away from the table, it did not follow";
    farm.killCentral(1);
    EXPECT_THAT(outcomeOf([&] { return moved.nameFound(kServiceQuery); }), HasSubstr("failed"));
    farm.restartCentral(0);
    const Client other(farm, farm.centralSpec());
    ASSERT_EQ(other.nameFound(kServiceQuery), "Reports") << "the client knows the first member to be back";

    std::optional<CapturedDiagnostics> diagnostics(std::in_place);
    EXPECT_EQ(missed.nameFound(kServiceQuery), "Reports");
    std::vector<std::string> refusals = diagnostics->traces();
    diagnostics.reset();
    std::erase_if(refusals, [](const std::string& trace) { return trace.find("connection failure") == trace.npos; });
    EXPECT_THAT(refusals, IsEmpty()) << "a central server refused the session";
    EXPECT_EQ(narrow(missed.service->getCMS()), narrow(farm.cms(0)));
    EXPECT_EQ(moved.service->getURI(), missed.service->getURI()) << "one session";
    EXPECT_EQ(farm.central(0).counter("failover-logons"), 1);
}

/// The texts of every report, whatever its kind.
std::vector<std::string> everyReport(const CapturedDiagnostics& diagnostics) {
    std::vector<std::string> texts;
    for (const TNLib400::Report& report : diagnostics.reports()) texts.push_back(report.text);
    return texts;
}

/// The failover token of a session token, "CMS@TOKEN".
std::string failoverTokenOf(const SWCharString& token) {
    const std::string text = narrow(token);
    return text.substr(text.find('@') + 1);
}

TEST(FailoverTraces, NoTraceOfAFailoverShowsASessionIdOrAToken) {
    Farm farm(2);
    std::optional<CapturedDiagnostics> diagnostics(std::in_place);
    Client client(farm, farm.centralSpec());
    ASSERT_EQ(client.nameFound(kServiceQuery), "Reports");
    farm.killCentral(0);
    ASSERT_EQ(client.nameFound(kServiceQuery), "Reports");
    expectPingedWithItsSession(client, farm.central(1));
    auto* const managed = dynamic_cast<ManagedService*>(client.service.get());
    ASSERT_NE(managed, nullptr);
    const std::string description = narrow(managed->toString());
    const std::vector<std::string> reports = everyReport(*diagnostics);
    diagnostics.reset();

    EXPECT_THAT(reports, Contains(HasSubstr("SI_SESSIONID="))) << "the session's URIs are traced";
    const std::vector<std::string> secrets = {client.logon.sessionId, failoverTokenOf(client.logon.token),
                                              client.sessionId(), failoverTokenOf(client.service->getToken())};
    ASSERT_NE(secrets[2], secrets[0]) << "the failover gave a new session";
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 16U);
        EXPECT_THAT(reports, Each(Not(HasSubstr(secret)))) << "a trace shows a secret " << secret.size() << " long";
    }
    EXPECT_THAT(description, Not(HasSubstr(client.sessionId())));
}

const ::testing::Environment* const g_manager = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

}  // namespace
}  // namespace test
