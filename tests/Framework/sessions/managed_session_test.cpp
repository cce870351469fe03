// Managed services inside their sessions, against real central and ordinary servers: how a service is found or made,
// filed, validated, and had again after its server or its central server was lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kepframework/managed_service.h"
#include "managed.h"
#include "road.h"
#include "support/diagnostics.h"
#include "support/ports.h"
#include "tnlib/clock.h"

namespace test {
namespace {

using Keplibhelper400::IManagedService;
using Keplibhelper400::ManagedService;
using Keplibhelper400::ServiceNames;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using TNLib400::CSmartRefCountPtr;

using InfoStoreHelpers = HelperFactory<KEP_KEPi_InfoStoreEx3>;
using AdminHelpers = HelperFactory<KEP_KEPa_KEPServiceAdmin>;

/// A central server that users log on to, and one user's session at it.
struct LoggedOn {
    explicit LoggedOn(std::vector<std::string> options = {})
        : name(freshClusterName()),
          central(Cluster::optionsOf(name, std::move(options)), userLogonEnvironment()),
          logon(logOn(central, cms())) {}

    SWCharString cms() const { return wide(central.address); }
    ServerSpecPtr infoStoreSpec() const { return new ServerSpec(cms(), ServerKinds::CMS, cms()); }

    CSmartRefCountPtr<ManagedService> get(const SWCharString& id, const SWCharString& service, ServerSpecPtr spec,
                                          const Keplibhelper400::IManagedServiceHelperFactory& helpers) const {
        const CSmartRefCountPtr<IManagedService> managed =
            manager()->getManagedService(id, service, spec, logon.uri, logon.token, helpers);
        return TNLib400::shareRef(dynamic_cast<ManagedService*>(managed.get()));
    }
    CSmartRefCountPtr<ManagedService> infoStore(const SWCharString& id = u"") const {
        return get(id, u"InfoStore", infoStoreSpec(), InfoStoreHelpers());
    }

    std::string name;
    CentralServer central;
    Logon logon;
};

/// The names of the servers that the info store of `service` lists: a call through its stub.
std::vector<std::string> serversListedBy(ManagedService& service) {
    auto* const store = dynamic_cast<KEP_KEPi_InfoStoreEx3*>(service.getStub());
    EXPECT_NE(store, nullptr);
    if (!store) return {};
    std::vector<std::string> names;
    for (const Found& found : queryAll(store, kServerQuery)) names.push_back(found.name);
    return names;
}

constexpr const char16_t* kKind = u"pageserver";

/// An ordinary server of the kind, published to the central server of `user`, offering the services "Echo" and
/// "Other" (objects whose getName() tells "SERVER/SERVICE").
std::unique_ptr<OrdinaryServer> startServer(const LoggedOn& user, const std::string& name,
                                            std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--kind", "pageserver", "--name", name, "--cms", user.central.address, "--service",
                                     "Echo", "--service", "Other"});
    return std::make_unique<OrdinaryServer>(options);
}

/// "SERVER/SERVICE", from the object that the stub of `service` reaches.
std::string answeredBy(ManagedService& service) {
    auto* const admin = dynamic_cast<KEP_KEPa_KEPServiceAdmin*>(service.getStub());
    EXPECT_NE(admin, nullptr);
    if (!admin) return {};
    const CORBA_WString_var name = admin->getName();
    return narrow(SWCharString(name.in()));
}

std::size_t requestCount(OrdinaryServer& server) {
    server.writeLine("requests");
    std::size_t count = 0;
    for (std::string line = server.readLine(); line.starts_with("request\t"); line = server.readLine()) ++count;
    return count;
}

/// The failure that `call` ends in; fails the test when it ends otherwise.
template <class Call>
KEPFrameworkException failureOf(Call&& call) {
    try {
        call();
    } catch (const KEPFrameworkException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no KEPFrameworkException";
    return KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"none", 0);
}

std::vector<std::string> parametersOf(const KEPFrameworkException& failure) {
    std::vector<std::string> texts;
    for (const SWCharString& parameter : failure.getSubstParam()) texts.push_back(narrow(parameter));
    return texts;
}

TEST(ManagedSession, ANewServiceIsValidatedAndItsStubAnswers) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto store = user.infoStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->checkState());
    EXPECT_EQ(store->getURI(), user.logon.uri);
    EXPECT_EQ(store->getToken(), user.logon.token);
    EXPECT_EQ(store->getCMS(), user.cms());
    EXPECT_THAT(serversListedBy(*store), ::testing::Contains("alpha"));

    const auto echo = user.get(u"", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers());
    ASSERT_TRUE(echo);
    EXPECT_EQ(answeredBy(*echo), "alpha/Echo");
}

TEST(ManagedSession, RequestsFindTheServiceTheyMadeWhateverTheLetterCase) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto spec = [&] { return new ServerSpec(u"alpha", kKind, user.cms()); };
    const auto first = user.get(u"one", u"Echo", spec(), AdminHelpers());
    EXPECT_EQ(user.get(u"one", u"Echo", spec(), AdminHelpers()), first);
    EXPECT_EQ(user.get(u"ONE", u"ECHO", spec(), AdminHelpers()), first);
    EXPECT_NE(user.get(u"two", u"Echo", spec(), AdminHelpers()), first);
    EXPECT_EQ(requestCount(*alpha), 2U);
}

TEST(ManagedSession, NewIdRequestsEachMakeAServiceUnderAnIdOfTheSessions) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    std::vector<std::string> ids;
    std::vector<CSmartRefCountPtr<ManagedService>> services;
    for (int i = 0; i < 3; ++i) {
        services.push_back(
            user.get(IManagedService::NEW_ID, u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers()));
        ids.push_back(narrow(services.back()->getID()));
    }
    EXPECT_THAT(ids, ::testing::ElementsAre("und0", "und1", "und2"));
    EXPECT_NE(services[0], services[1]);
    EXPECT_NE(services[1], services[2]);
}

TEST(ManagedSession, AServiceMovedToAChosenServerIsFoundAgainByTheRequest) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto first = user.get(u"", u"Echo", new ServerSpec(u"", kKind, user.cms()), AdminHelpers());
    EXPECT_EQ(narrow(first->getSvr()->getName()), "alpha");
    EXPECT_EQ(user.get(u"", u"Echo", new ServerSpec(u"", kKind, user.cms()), AdminHelpers()), first);
    EXPECT_EQ(user.get(u"", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers()), first);
    EXPECT_EQ(requestCount(*alpha), 1U);
}

TEST(ManagedSession, SetIdFilesTheServiceUnderItsNewKeyOnly) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto service = user.get(u"old", u"Echo", new ServerSpec(u"", kKind, user.cms()), AdminHelpers());
    service->setID(u"old");
    EXPECT_EQ(user.get(u"old", u"Echo", new ServerSpec(u"", kKind, user.cms()), AdminHelpers()), service);

    service->setID(u"new");
    EXPECT_EQ(service->getID(), u"new");
    EXPECT_EQ(user.get(u"new", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers()), service);
    // Neither the key of the request that made it nor its own key under the old id finds it.
    EXPECT_NE(user.get(u"old", u"Echo", new ServerSpec(u"", kKind, user.cms()), AdminHelpers()), service);
    EXPECT_NE(user.get(u"old", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers()), service);
}

/// A helper that fails as it is told to.
class FailingHelper : public test::StubHelper<KEP_KEPi_InfoStoreEx3> {
public:
    enum class Way { NoObject, WrongInterface, SystemException };
    explicit FailingHelper(Way way) : m_way(way) {}

    OBObjVar<CORBA_Object> getService(const SWCharString& svc, ServerSpecPtr& spec, const SWCharString& uri,
                                      const SWCharString& token) override {
        if (m_way == Way::NoObject) return nullptr;
        if (m_way == Way::SystemException) throw CORBA_TRANSIENT("the line went dead");
        return AbstractStubHelper::getService(svc, spec, uri, token);
    }

private:
    const Way m_way;
};

class FailingHelpers : public Keplibhelper400::IManagedServiceHelperFactory {
public:
    explicit FailingHelpers(FailingHelper::Way way) : m_way(way) {}
    IManagedService::IStubHelper* createHelper() const override { return new FailingHelper(m_way); }

private:
    const FailingHelper::Way m_way;
};

TEST(ManagedSession, AFailedValidationReachesTheCallerAndLeavesNothingFiled) {
    struct Case {
        FailingHelper::Way way;
        int code;
        std::uint32_t resource;
        std::string details;
        std::vector<std::string> parameters;
    };
    const std::vector<Case> cases = {
        {FailingHelper::Way::NoObject, 12, 61302, "The returned service object is null", {"Echo", "alpha"}},
        {FailingHelper::Way::WrongInterface,
         12,
         61302,
         "Failed to narrow down the service, make sure the stubhelper is the right one",
         {"Echo", "alpha"}},
        {FailingHelper::Way::SystemException, 10, 61301, "the line went dead", {"alpha"}},
    };
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto spec = [&] { return new ServerSpec(u"alpha", kKind, user.cms()); };
    for (const Case& c : cases) {
        const CapturedDiagnostics diagnostics;
        const KEPFrameworkException failure = failureOf([&] { user.get(u"", u"Echo", spec(), FailingHelpers(c.way)); });
        EXPECT_EQ(failure.errCode(), c.code);
        EXPECT_EQ(failure.getResId(), c.resource);
        EXPECT_EQ(narrow(failure.details()), c.details);
        EXPECT_EQ(parametersOf(failure), c.parameters);
        EXPECT_THAT(diagnostics.traces(),
                    ::testing::Contains(HasSubstr("Warning - get(): failed to validate new service, svc=Echo, spec=")));
        for (const std::string& trace : diagnostics.traces()) EXPECT_THAT(trace, Not(HasSubstr(user.logon.sessionId)));
        // Nothing of the failed service is left to be found: the next request makes and validates its own.
        const auto service = user.get(u"", u"Echo", spec(), AdminHelpers());
        EXPECT_TRUE(service->checkState());
        user.get(u"", u"Echo", spec(), AdminHelpers())->setID(u"out of the way");
    }
}

TEST(ManagedSession, ToStringTellsStateServiceServerCentralServerAndAMaskedUri) {
    const LoggedOn user;
    const auto store = user.infoStore();
    const std::string cms = narrow(user.cms());
    EXPECT_EQ(narrow(store->toString()),
              "ManagedService()1,InfoStore, " + cms + ", " + cms + ", vema:iiop://" + cms + ";SI_SESSIONID=***)");
    store->invalidate();
    EXPECT_THAT(narrow(store->toString()), StartsWith("ManagedService()2,InfoStore, "));
}

TEST(ManagedService, InjectedFaultsNeverFailTwoCallsInARow) {
    const CSmartRefCountPtr<ManagedService> service = new ManagedService(
        nullptr, nullptr, u"", u"Echo", new ServerSpec(u"alpha", kKind, u"cms"), new StubHelper<KEP_KEPi_InfoStoreEx3>);
    int faults = 0;
    bool previousFailed = false;
    for (int call = 0; call < 2000; ++call) {
        bool failed = false;
        try {
            service->triggerTestExceptions();
        } catch (const CORBA_COMM_FAILURE&) {
            failed = true;
        } catch (const CORBA_OBJECT_NOT_EXIST&) {
            failed = true;
        }
        ASSERT_FALSE(failed && previousFailed) << "call " << call;
        faults += failed ? 1 : 0;
        previousFailed = failed;
    }
    EXPECT_GT(faults, 100);
}

TEST(ManagedSession, AnExpiredSessionStaysExpired) {
    const LoggedOn user;
    const auto alpha = startServer(user, "alpha");
    const auto spec = [&] { return new ServerSpec(u"alpha", kKind, user.cms()); };
    const auto service = user.get(u"", u"Echo", spec(), AdminHelpers());
    ServerSpecPtr sessionSpec = spec();
    manager()->expireSession(user.logon.uri, sessionSpec);

    const auto expectExpired = [&](const KEPFrameworkException& failure) {
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::SESSION_EXPIRED);
        EXPECT_EQ(narrow(failure.details()), "Session has expired");
        EXPECT_EQ(failure.getResId(), 61300U);
        EXPECT_EQ(parametersOf(failure), std::vector<std::string>{narrow(user.cms())});
    };
    expectExpired(failureOf([&] { service->checkState(); }));
    // Revalidation does not bring it back.
    service->markFailedState();
    expectExpired(failureOf([&] { service->reValidate(); }));
    EXPECT_FALSE(service->isDead());
    expectExpired(failureOf([&] { service->checkState(); }));
    service->pulse();
}

/// Services of four sorts on alpha, each filed in the session: which of them a lost connection kills or suspends.
TEST(ManagedSession, ALostConnectionKillsStatefulServicesAndSuspendsPinnedOnes) {
    const LoggedOn user;
    auto alpha = startServer(user, "alpha", {"--extended", "--service", "Third", "--service", "Fourth"});
    const auto get = [&](const char16_t* service, bool stateful, bool replaceable) {
        return user.get(u"", service, new ServerSpec(u"alpha", kKind, user.cms(), replaceable), AdminHelpers(stateful));
    };
    const auto failing = get(u"Echo", true, true);
    const auto stateful = get(u"Other", true, true);
    const auto pinned = get(u"Third", false, false);
    const auto replaceable = get(u"Fourth", false, true);
    alpha->kill();
    failing->invalidate();

    const KEPFrameworkException failure = failureOf([&] { failing->reValidate(); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::CORBA_SYSTEM_ERROR);
    EXPECT_EQ(failure.getResId(), 61301U);
    EXPECT_EQ(parametersOf(failure), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(failing->isDead());
    EXPECT_TRUE(stateful->isDead());
    EXPECT_TRUE(pinned->isSuspended());
    EXPECT_TRUE(replaceable->checkState()) << "a replaceable service is left alone";

    // What is left filed on alpha: the pinned and the replaceable service, by their cookies.
    ServiceNames cookies;
    TNLib400::SIMap<SWCharString, ServiceNames*> info{{u"alpha", &cookies}};
    manager()->getServiceInfo(&info);
    EXPECT_EQ(cookies, (ServiceNames{pinned->getCookie(), replaceable->getCookie()}));
    EXPECT_EQ(user.get(u"", u"Third", new ServerSpec(u"alpha", kKind, user.cms(), false), AdminHelpers()), pinned);
}

TEST(ManagedSession, AKilledServersServiceIsValidatedAgainOnAPeer) {
    const LoggedOn user;
    auto alpha = startServer(user, "alpha");
    auto beta = startServer(user, "beta");
    const auto service = user.get(u"", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers());
    // A replaceable specification may have been moved on its first use.
    const bool onAlpha = answeredBy(*service) == "alpha/Echo";
    (onAlpha ? alpha : beta)->kill();
    service->markFailedState();
    service->reValidate();
    EXPECT_TRUE(service->checkState());
    EXPECT_EQ(answeredBy(*service), onAlpha ? "beta/Echo" : "alpha/Echo");
    EXPECT_EQ(service->getURI(), user.logon.uri) << "the session stays where it was";
}

/// Moves the clock past the age of the handlers' caches, and lets the heartbeat of `service` age them.
void ageCaches(ManagedService& service) {
    TNLib400::MonotonicClock::advance(std::chrono::seconds(121));
    service.pulse();
}

TEST(ManagedSession, PinnedAndStatefulServicesNeverMoveToAPeer) {
    for (const bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "aged cache" : "fresh cache");
        const LoggedOn user;
        auto alpha = startServer(user, "alpha");
        const auto beta = startServer(user, "beta");
        const auto pinned = user.get(u"", u"Echo", new ServerSpec(u"alpha", kKind, user.cms(), false), AdminHelpers());
        const auto stateful =
            user.get(u"", u"Other", new ServerSpec(u"alpha", kKind, user.cms(), false), AdminHelpers(true));
        ASSERT_EQ(answeredBy(*pinned), "alpha/Echo");
        if (aged) ageCaches(*pinned);
        alpha->kill();

        stateful->markFailedState();
        const KEPFrameworkException lost = failureOf([&] { stateful->reValidate(); });
        EXPECT_EQ(lost.errCode(), KEPFrameworkException::CORBA_SYSTEM_ERROR);
        EXPECT_EQ(narrow(lost.details()), "");
        EXPECT_TRUE(stateful->isDead());

        pinned->markFailedState();
        EXPECT_NE(codeOf([&] { pinned->reValidate(); }), -1);
        EXPECT_TRUE(pinned->isSuspended());
        EXPECT_EQ(narrow(pinned->getSvr()->getName()), "alpha");
        EXPECT_EQ(beta->counter("services"), 0);
    }
}

TEST(ManagedSession, ThreadsThatShareARequestShareOneServiceAndItsRecovery) {
    const LoggedOn user;
    auto alpha = startServer(user, "alpha");
    auto beta = startServer(user, "beta");
    constexpr int kThreads = 8;
    std::vector<CSmartRefCountPtr<ManagedService>> found(kThreads);
    const auto inParallel = [&](const auto& work) {
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { work(i); });
        for (std::thread& thread : threads) thread.join();
    };
    inParallel(
        [&](int i) { found[i] = user.get(u"", u"Echo", new ServerSpec(u"alpha", kKind, user.cms()), AdminHelpers()); });
    for (const auto& service : found) EXPECT_EQ(service, found[0]);
    const bool onAlpha = answeredBy(*found[0]) == "alpha/Echo";
    EXPECT_EQ(requestCount(*alpha) + requestCount(*beta), 1U);

    (onAlpha ? alpha : beta)->kill();
    inParallel([&](int i) {
        {
            // As a proxy does: the failure is marked under the session's read lock.
            const Keplibhelper400::ManagedServiceLockHelper holding(found[i].get());
            found[i]->markFailedState();
        }
        found[i]->reValidate();
    });
    EXPECT_TRUE(found[0]->checkState());
    EXPECT_EQ(answeredBy(*found[0]), onAlpha ? "beta/Echo" : "alpha/Echo");
}

/// Central servers of one cluster, each a peer of those before it; users log on at the first. `environments` are
/// further environments of the members after the first, in order.
struct CentralCluster {
    explicit CentralCluster(int size, std::vector<std::vector<std::string>> environments = {})
        : name(freshClusterName()), ports(static_cast<std::size_t>(size)) {
        environments.resize(size);
        std::vector<std::string> options = {"--cluster", name};
        for (int i = 0; i < size; ++i) {
            std::vector<std::string> member = options;
            member.insert(member.end(), {"--name", "cms" + std::to_string(i + 1) + "-" + name, "--port",
                                         std::to_string(ports[static_cast<std::size_t>(i)].number)});
            std::vector<std::string> environment = userLogonEnvironment();
            if (i > 0) environment.insert(environment.end(), environments[i - 1].begin(), environments[i - 1].end());
            members.push_back(std::make_unique<CentralServer>(member, environment));
            options.insert(options.end(), {"--peer", members.back()->address});
        }
        logon = logOn(*members[0], cms(0));
    }

    SWCharString cms(int member) const { return wide(members.at(member)->address); }
    ServerSpecPtr infoStoreSpec() const { return new ServerSpec(cms(0), ServerKinds::CMS, cms(0)); }
    CSmartRefCountPtr<ManagedService> infoStore(const SWCharString& id) const {
        ServerSpecPtr spec = infoStoreSpec();
        const CSmartRefCountPtr<IManagedService> managed =
            manager()->getManagedService(id, u"InfoStore", spec, logon.uri, logon.token, InfoStoreHelpers());
        return TNLib400::shareRef(dynamic_cast<ManagedService*>(managed.get()));
    }

    std::string name;
    /// Held while the cluster lives, so that a member started again on its port finds it free.
    std::deque<Port> ports;
    std::vector<std::unique_ptr<CentralServer>> members;
    Logon logon;
};

/// The session id at the end of a session URI.
std::string sessionIdOf(const SWCharString& uri) {
    const std::string text = narrow(uri);
    const std::string marker = ";SI_SESSIONID=";
    const std::size_t at = text.rfind(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

std::string secretOf(const SWCharString& token) {
    const std::string text = narrow(token);
    return text.substr(text.find('@') + 1);
}

/// The member at the address `cms`; -1 when there is none.
int memberAt(const CentralCluster& cluster, const SWCharString& cms) {
    for (std::size_t i = 0; i < cluster.members.size(); ++i) {
        if (cluster.cms(static_cast<int>(i)) == cms) return static_cast<int>(i);
    }
    return -1;
}

TEST(ManagedSession, AKilledCentralServerIsLeftWithOneFailoverLogonAndAgainWhenItsSuccessorDies) {
    for (const bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "aged cache" : "fresh cache");
        CentralCluster cluster(3);
        const auto store = cluster.infoStore(u"");
        std::vector<std::string> secrets = {cluster.logon.sessionId, secretOf(cluster.logon.token)};
        const CapturedDiagnostics diagnostics;

        for (int current = 0, round = 0; round < 2; ++round) {
            if (aged) ageCaches(*store);
            const SWCharString oldUri = store->getURI();
            cluster.members[current]->kill();
            store->markFailedState();
            store->reValidate();
            EXPECT_TRUE(store->checkState());
            const int next = memberAt(cluster, store->getCMS());
            ASSERT_GT(next, 0);
            ASSERT_NE(next, current);
            EXPECT_EQ(narrow(store->getURI()),
                      "vema:iiop://" + narrow(cluster.cms(next)) + ";SI_SESSIONID=" + sessionIdOf(store->getURI()));
            EXPECT_NE(sessionIdOf(store->getURI()), sessionIdOf(oldUri));
            EXPECT_THAT(narrow(store->getToken()), StartsWith(narrow(cluster.cms(next)) + "@"));
            EXPECT_EQ(cluster.members[next]->counter("failover-logons"), 1);
            EXPECT_NO_THROW(serversListedBy(*store));
            secrets.push_back(sessionIdOf(store->getURI()));
            secrets.push_back(secretOf(store->getToken()));
            current = next;
        }
        for (const std::string& trace : diagnostics.traces()) {
            for (const std::string& secret : secrets) ASSERT_THAT(trace, Not(HasSubstr(secret)));
        }
    }
}

TEST(ManagedSession, ARefusedFailoverLogonLeavesTheSessionWhereItWas) {
    CentralCluster cluster(2, {{"CENTRAL_SERVER_CLUSTER_KEY=another-key"}});
    const auto store = cluster.infoStore(u"");
    cluster.members[0]->kill();
    store->markFailedState();
    EXPECT_NE(codeOf([&] { store->reValidate(); }), -1);
    EXPECT_EQ(cluster.members[1]->counter("failover-logons"), 0);
    EXPECT_EQ(store->getURI(), cluster.logon.uri);
    EXPECT_EQ(store->getToken(), cluster.logon.token);
    const std::string cms = narrow(cluster.cms(0));
    EXPECT_THAT(narrow(store->toString()), HasSubstr(", " + cms + ", vema:iiop://" + cms + ";"));
}

TEST(ManagedSession, ServicesOutOfTheTableFollowTheSessionToItsNewCentralServer) {
    CentralCluster cluster(2);
    const auto filed = cluster.infoStore(u"filed");
    const auto failingFirst = cluster.infoStore(u"first");
    const auto later = cluster.infoStore(u"later");
    for (const char16_t* id : {u"first", u"later"}) {
        ServerSpecPtr spec = cluster.infoStoreSpec();
        manager()->removeService(id, u"InfoStore", spec, cluster.logon.uri);
    }
    cluster.members[0]->kill();

    for (const auto& service : {failingFirst, later, filed}) {
        if (service->checkState()) service->markFailedState();
        service->reValidate();
        EXPECT_TRUE(service->checkState());
        EXPECT_EQ(service->getSvr()->getCMS(), cluster.cms(1));
        EXPECT_EQ(service->getSvr()->getName(), cluster.cms(1));
        EXPECT_NO_THROW(serversListedBy(*service));
    }
    EXPECT_EQ(cluster.members[1]->counter("failover-logons"), 1);
}

TEST(ManagedSession, AServerAndItsCentralServerKilledAtOnceAreBothLeftBehind) {
    for (const bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "aged cache" : "fresh cache");
        CentralCluster cluster(2);
        std::map<std::string, std::unique_ptr<OrdinaryServer>> servers;
        for (const std::string name : {"alpha", "beta"}) {
            servers[name] = std::make_unique<OrdinaryServer>(
                std::vector<std::string>{"--kind", "pageserver", "--name", name, "--service", "Echo", "--cms",
                                         cluster.members[0]->address, "--cms", cluster.members[1]->address});
        }
        ServerSpecPtr spec = new ServerSpec(u"", kKind, cluster.cms(0));
        const CSmartRefCountPtr<IManagedService> managed =
            manager()->getManagedService(u"", u"Echo", spec, cluster.logon.uri, cluster.logon.token, AdminHelpers());
        const auto service = TNLib400::shareRef(dynamic_cast<ManagedService*>(managed.get()));
        const std::string first = answeredBy(*service);
        ASSERT_THAT(first, ::testing::AnyOf("alpha/Echo", "beta/Echo"));

        if (aged) ageCaches(*service);
        servers.at(first.substr(0, first.find('/'))).reset();
        cluster.members[0]->kill();
        service->markFailedState();
        service->reValidate();
        EXPECT_TRUE(service->checkState());
        EXPECT_EQ(answeredBy(*service), first == "alpha/Echo" ? "beta/Echo" : "alpha/Echo");
        EXPECT_LE(cluster.members[1]->counter("failover-logons"), 1);
    }
}

TEST(ManagedSession, ACentralServerThatStartsAgainTakesTheSessionBackWithAFailoverLogon) {
    CentralCluster cluster(1);
    const auto store = cluster.infoStore(u"");
    const std::uint16_t port = cluster.members[0]->port;
    cluster.members[0].reset();
    store->markFailedState();
    EXPECT_NE(codeOf([&] { store->reValidate(); }), -1);
    EXPECT_TRUE(store->isSuspended());

    // The same server again, which knows the failover token but none of the sessions it had.
    cluster.members[0] =
        std::make_unique<CentralServer>(std::vector<std::string>{"--name", "cms1-" + cluster.name, "--cluster",
                                                                 cluster.name, "--port", std::to_string(port)},
                                        userLogonEnvironment());
    // Another client's road reaches it first, so the server is known to be usable again.
    ServerSpecPtr spec = cluster.infoStoreSpec();
    EXPECT_TRUE(CORBA_Object_var(manager()->getUnmanagedService(u"InfoStore", spec, kDiscoveryUri)));
    store->reValidate();
    EXPECT_TRUE(store->checkState());
    EXPECT_EQ(cluster.members[0]->counter("failover-logons"), 1);
    EXPECT_NE(store->getURI(), cluster.logon.uri);
    EXPECT_NO_THROW(serversListedBy(*store));
}

}  // namespace

const ::testing::Environment* const g_manager = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

}  // namespace test
