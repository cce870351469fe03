// The road from a server specification to a service of a live server, against the example central server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kepframework/cluster_cache_manager.h"
#include "kepframework/server_handler.h"
#include "road.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Not;

// Servers publishes under this kind by default. Tests that need a server which must not match
// publish it as "jobserver" instead.
constexpr const char16_t* kKind = u"pageserver";

/// Servers of one kind, each published to the cluster under its name.
struct Servers {
    // publish() sends only the stringified reference of a factory, so the map is the way back from
    // a server name to the object whose requests() and failNext() a test uses.
    Servers(Cluster& cluster, std::vector<std::u16string> names, const std::u16string& kind = kKind) {
        for (const auto& name : names) {
            factories[name] = new ScriptedFactory;
            cluster.publish(name, kind, factories[name]);
        }
    }
    // at() throws for a name that was not published, where the map's own operator[] would insert
    // an empty entry and the dereference would fail later.
    ScriptedFactory& operator[](const std::u16string& name) { return *factories.at(name); }

    std::map<std::u16string, OBObjVar<ScriptedFactory>> factories;
};

// The road writes the server it settled on into the spec, and the name is read back from there.
// The caller's pointer leads to the same spec, so a test can look at the other completed fields
// afterwards. An exception of the manager passes through, which is what the codeOf() tests rely
// on.
std::string chosenFor(ServerSpecPtr spec, const char16_t* service = u"Pinger") {
    const CORBA_Object_var object = manager()->getUnmanagedService(service, spec, {});
    EXPECT_TRUE(object);
    return narrow(spec->getName());
}

TEST(ServiceRoad, AKindFindsAServerOfItAndCompletesTheSpec) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // A server of another kind in the same cluster: if the kind were ignored, the choice could
    // fall on this one.
    cluster.publish(u"other", u"jobserver", CORBA_Object_var(new ScriptedFactory));
    ServerSpecPtr spec = cluster.spec(u"", kKind);

    const CORBA_Object_var object = manager()->getUnmanagedService(u"Pinger", spec, u"");

    ASSERT_TRUE(object);
    EXPECT_EQ(narrow(spec->getName()), "alpha");
    // The spec was made with the central server's address alone, so the cluster name can only have
    // come from the road itself.
    EXPECT_EQ(spec->getCluster(), cluster.cluster());
    EXPECT_EQ(spec->getServiceName(), u"Pinger");
    EXPECT_THAT(servers[u"alpha"].requests(), ElementsAre(Field(&ServiceRequest::service, u"Pinger")));
}

TEST(ServiceRoad, ANameFindsThatServer) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha", u"beta", u"gamma"});
    // With three servers of the kind, a choice that went in turn and ignored the name would leave
    // beta within these six requests.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(chosenFor(cluster.spec(u"beta", kKind)), "beta");
    EXPECT_EQ(servers[u"beta"].requests().size(), 6U);
}

TEST(ServiceRoad, UnnamedRequestsTakeTheServersInTurn) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha", u"beta", u"gamma"});
    std::map<std::string, int> chosen;
    // Every request brings a new spec, so the turn has to be remembered outside it. Thirty
    // requests over three servers must come to exactly ten each; a random choice would seldom do
    // so.
    for (int i = 0; i < 30; ++i) ++chosen[chosenFor(cluster.spec(u"", kKind))];
    EXPECT_EQ(chosen, (std::map<std::string, int>{{"alpha", 10}, {"beta", 10}, {"gamma", 10}}));
}

TEST(ServiceRoad, CriteriaNarrowTheChoice) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha", u"beta", u"gamma"});
    // One round more than there are servers, so that a rotation which ignored the criteria would
    // show another name.
    for (int i = 0; i < 4; ++i) {
        ServerSpecPtr spec =
            new ServerSpec(u"", kKind, cluster.cms(), ServerSpec::UNSPECIFIED, u"SI_NAME = gamma", true);
        EXPECT_EQ(chosenFor(spec), "gamma");
    }
}

TEST(ServiceRoad, AGroupIsPreferredOrForced) {
    // Group 101 holds beta and gamma and refers to 102, which holds delta and refers back to 101,
    // so collecting the members has to stop at a group already seen. Alpha is in no group. Group
    // 103 names a server that is never published.
    Cluster cluster({"--group", "101=beta,gamma/102", "--group", "102=delta/101", "--group", "103=nobody"});
    Servers servers(cluster, {u"alpha", u"beta", u"gamma", u"delta"});
    std::map<std::string, int> chosen;
    // Three servers can be reached through group 101, so nine forced requests give each of them
    // three turns and alpha none.
    for (int i = 0; i < 9; ++i) ++chosen[chosenFor(cluster.groupSpec(kKind, 101, ServerSpec::GROUP_FORCED))];
    EXPECT_EQ(chosen, (std::map<std::string, int>{{"beta", 3}, {"delta", 3}, {"gamma", 3}}))
        << "the members of the group and of its sub-group, whose sub-group is the group again";

    EXPECT_THAT(chosenFor(cluster.groupSpec(kKind, 101, ServerSpec::GROUP_PREFERRED)),
                ::testing::AnyOf("beta", "gamma", "delta"));
    // No member of group 103 runs. A preferred group then gives way to the other servers of the
    // kind, while a forced one ends in SERVER_NOT_FOUND.
    EXPECT_THAT(chosenFor(cluster.groupSpec(kKind, 103, ServerSpec::GROUP_PREFERRED)), Not(""));
    EXPECT_EQ(codeOf([&] { chosenFor(cluster.groupSpec(kKind, 103, ServerSpec::GROUP_FORCED)); }),
              KEPFrameworkException::SERVER_NOT_FOUND);
}

TEST(ServiceRoad, AClusterNameFindsItsCentralServerOnceItIsKnown) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // The central server is left empty and only the cluster is given. Its name is fresh for this
    // test, so the manager cannot know it from an earlier one.
    ServerSpecPtr byCluster = new ServerSpec(u"", kKind, u"", cluster.cluster());
    EXPECT_EQ(codeOf([&] { chosenFor(byCluster); }), KEPFrameworkException::CONNECTION_FAILURE)
        << "a cluster alone, on a cold cache";

    // A request by address teaches the manager which central server belongs to the cluster. The
    // same cluster-only spec then succeeds, and its missing address is filled in.
    chosenFor(cluster.spec(u"", kKind));
    ServerSpecPtr again = new ServerSpec(u"", kKind, u"", cluster.cluster());
    EXPECT_EQ(chosenFor(again), "alpha");
    EXPECT_EQ(again->getCMS(), cluster.cms());
}

TEST(ServiceRoad, ACentralServerByAnotherAddressOrByItsClusterIsFound) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    const SWCharString alias = u"localhost:" + wide(std::to_string(cluster.central.port));
    // Ties the cluster name to the address before the first request, so that the "@" form below
    // does not depend on what an earlier round has taught the manager.
    Keplibhelper400::CDMRClusterCacheManager().UpdateCache(cluster.cluster(), cluster.cms() + u";", false);
    // The alias comes a second time to cover the case where the manager has already met both the
    // alias and the cluster.
    for (const SWCharString& cms : {alias, cluster.cluster(), alias}) {
        ServerSpecPtr spec = new ServerSpec(u"", kKind, cms);
        EXPECT_EQ(chosenFor(spec), "alpha") << narrow(cms);
        EXPECT_EQ(spec->getCluster(), cluster.cluster());
    }
}

TEST(ServiceRoad, AnUnnamedRequestPrefersValidServers) {
    Cluster cluster;
    Servers live(cluster, {u"beta"});
    // Both stopped servers get a working factory, so nothing but the alive flag keeps them from
    // being chosen.
    cluster.publish(u"alpha", kKind, CORBA_Object_var(new ScriptedFactory), /*alive=*/false);
    cluster.publish(u"gamma", kKind, CORBA_Object_var(new ScriptedFactory), /*alive=*/false);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chosenFor(cluster.spec(u"", kKind)), "beta");
}

TEST(ServiceRoad, OnlyACentralServerIsGivenTheCallersUri) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    // The temporary takes over the returned reference and releases it at the end of the statement;
    // only the effect on the factory matters here.
    CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"vema:iiop://;SI_SESSIONID=1"));
    // The factory has recorded an empty URI although the caller passed one with a session id.
    EXPECT_THAT(servers[u"alpha"].requests(), ElementsAre(Field(&ServiceRequest::uri, u"")));

    // Here the central server is itself the server asked for, so its address stands both as the
    // name and as the central server.
    ServerSpecPtr central = new ServerSpec(cluster.cms(), ServerKinds::CMS, cluster.cms());
    EXPECT_TRUE(CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", central, kDiscoveryUri)));
    EXPECT_EQ(central->getCluster(), cluster.cluster());
}

TEST(ServiceRoad, AnExtendedFactoryExchangesTheCookie) {
    Cluster cluster;
    const OBObjVar<ScriptedExtendedFactory> factory = new ScriptedExtendedFactory;
    cluster.publish(u"alpha", kKind, factory);
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    // All requests share one spec, so the cookie that one reply leaves in it is what the next
    // request sends.
    const auto request = [&] { CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"")); };

    request();
    EXPECT_EQ(factory->requests().back().cookie, "") << "no cookie yet";
    EXPECT_EQ(spec->getCookie(), u"cookie-1");
    request();
    // The cookie does not travel as bare text: it is the SI_SERVICE_ID property of a wire object
    // in ASCII form, which has to be parsed before the value can be compared.
    Keplibhelper400::CWireObject sent{TNLib400::SAsciiString(factory->requests().back().cookie)};
    SWCharString cookie;
    sent.GetPropString(Keplibhelper400::WP_SI_SERVICE_ID_N, cookie);
    EXPECT_EQ(cookie, u"cookie-1");
    EXPECT_EQ(spec->getCookie(), u"cookie-2");

    // These two values are never sent, and the factory sees an empty cookie. The cookie is set
    // anew in each round because a reply may have replaced it.
    for (const char16_t* unsent : {u"NO_ID", u"LB_ID"}) {
        spec->setCookie(unsent);
        request();
        EXPECT_EQ(factory->requests().back().cookie, "") << narrow(unsent);
    }
    // Without a service id in the reply the spec must keep the cookie it has, rather than have it
    // cleared.
    factory->answerWithoutCookie();
    spec->setCookie(u"kept");
    request();
    EXPECT_EQ(spec->getCookie(), u"kept") << "a reply without SI_SERVICE_ID";
}

TEST(ServiceRoad, APlainFactoryNeverSeesTheCookie) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    spec->setCookie(u"mine");
    chosenFor(spec);
    EXPECT_EQ(spec->getCookie(), u"mine");
}

TEST(ServiceRoad, TransientFailuresAreRetriedTwice) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // The first attempt fails as transient, the second with a communication failure, and the third
    // succeeds, hence three recorded requests.
    servers[u"alpha"].failNext({Failure::Transient, Failure::CommFailure});
    EXPECT_EQ(chosenFor(cluster.spec(u"alpha", kKind)), "alpha");
    EXPECT_EQ(servers[u"alpha"].requests().size(), 3U);

    // Three failures use up the first attempt and both retries. The factory's record goes on from
    // the three requests above, so a total of six shows that no fourth attempt was made.
    servers[u"alpha"].failNext({Failure::Transient, Failure::Transient, Failure::Transient});
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    try {
        CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u""));
        ADD_FAILURE() << "three failures in a row";
    } catch (const KEPFrameworkException& failure) {
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::CONNECTION_FAILURE);
        EXPECT_EQ(failure.details(), u"scripted transient failure");
    }
    EXPECT_EQ(servers[u"alpha"].requests().size(), 6U);
    EXPECT_FALSE(controller().isServerAvailable(spec)) << "the server is marked as failed";
}

TEST(ServiceRoad, ARefusalEndsTheRoadAndMarksTheServer) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // The transient failure is retried and the retry is refused. Two requests in all show that a
    // refusal ends the attempts at once, although one more would have been allowed.
    servers[u"alpha"].failNext({Failure::Transient, Failure::Refuse});
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    try {
        CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u""));
        ADD_FAILURE() << "refused";
    } catch (const KEPFrameworkException& failure) {
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::CONNECTION_FAILURE);
        EXPECT_EQ(failure.details(), u"refused by script");
        EXPECT_EQ(narrow(failure.toString()), "The server alpha refuses the service \"Pinger\" (central server: " +
                                                  narrow(cluster.cms()) + "): refused by script");
    }
    EXPECT_EQ(servers[u"alpha"].requests().size(), 2U);
    EXPECT_FALSE(controller().isServerAvailable(spec));
}

/// The reason stays in the details as the server gave it; the message shows it without the blanks around it.
TEST(ServiceRoad, TheMessageOfARefusalEndsWithTheServersReason) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    const std::string cms = narrow(cluster.cms());
    const auto unmanaged = [](ServerSpecPtr& spec) {
        CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u""));
    };
    // This call reaches the factory by way of the administration service, so the message must name
    // "KEPAdministrator" and not a service that the caller asked for.
    const auto administration = [](ServerSpecPtr& spec) {
        Keplibhelper400::ServiceNames names;
        manager()->getServerServices(spec, u"", true, names);
    };
    // One scripted failure, the call that runs into it, the details expected unchanged, and the
    // message expected with the reason trimmed.
    struct Row {
        Failure failure;
        std::function<void(ServerSpecPtr&)> call;
        std::u16string details;
        std::string message;
    };
    for (const Row& row : {
             Row{Failure::RefuseInBlanks, unmanaged, u"\tno such service\r\n",
                 "The server alpha refuses the service \"Pinger\" (central server: " + cms + "): no such service"},
             Row{Failure::Refuse, administration, u"refused by script",
                 "The server alpha refuses the service \"KEPAdministrator\" (central server: " + cms +
                     "): refused by script"},
             Row{Failure::RefuseWithoutReason, unmanaged, u" \r\n",
                 "The service \"Pinger\" of the server alpha cannot be reached (central server: " + cms + ")."},
         }) {
        // Each round asks for alpha by name after the round before failed on it; the request must
        // still reach the factory to meet its scripted failure.
        servers[u"alpha"].failNext({row.failure});
        ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
        try {
            row.call(spec);
            ADD_FAILURE() << row.message;
        } catch (const KEPFrameworkException& failure) {
            EXPECT_EQ(failure.errCode(), KEPFrameworkException::CONNECTION_FAILURE);
            EXPECT_EQ(failure.details(), row.details);
            EXPECT_EQ(narrow(failure.toString()), row.message);
        }
    }
}

/// The message of code 19 names the criteria when the request has some, since a server of the kind may well run.
TEST(ServiceRoad, NoServerToMoveToIsNamedWithTheCriteriaThatNoneMet) {
    const CapturedDiagnostics diagnostics;  // blank criteria do not parse
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // The kind "jobserver" is thus known to the cluster, but its one server is neither alive nor
    // has a reference.
    cluster.publish(u"stopped", u"jobserver", nullptr, /*alive=*/false);
    struct Row {
        const char16_t* kind;
        const char16_t* criteria;
        std::string message;
    };
    const std::string cms = narrow(cluster.cms());
    for (const Row& row : {
             // Alpha runs and is of the right kind but has another name, so the message has to
             // blame the criteria.
             Row{kKind, u"SI_NAME = gamma",
                 "No running server of the kind \"pageserver\" meets the criteria \"SI_NAME = gamma\" and offers the "
                 "service \"Pinger\" (central server \"" +
                     cms + "\", cluster \"\")."},
             Row{u"jobserver", u"",
                 "No running server offers the service \"Pinger\" (central server \"" + cms +
                     "\", cluster \"\", kind \"jobserver\", criteria \"\")."},
             Row{u"jobserver", u" \t",
                 "No running server offers the service \"Pinger\" (central server \"" + cms +
                     "\", cluster \"\", kind \"jobserver\", criteria \" \t\")."},
         }) {
        ServerSpecPtr spec = new ServerSpec(u"", row.kind, cluster.cms(), ServerSpec::UNSPECIFIED, row.criteria, true);
        // getUnmanagedService() would enter the service name into the spec. This test calls the
        // controller directly, so it sets the name that the message is to show.
        spec->setServiceName(u"Pinger");
        try {
            controller().redirectServer(spec, u"");
            ADD_FAILURE() << narrow(row.kind);
        } catch (const KEPFrameworkException& failure) {
            EXPECT_EQ(failure.errCode(), KEPFrameworkException::SERVICE_SERVERS_DOWN);
            EXPECT_EQ(narrow(failure.toString()), row.message);
        }
    }
    EXPECT_EQ(chosenFor(cluster.spec(u"", kKind)), "alpha") << "a valid server of the kind runs all the while";
}

TEST(ServiceRoad, AServerThatStartsAgainUnderItsNameIsFoundAgain) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha", u"beta"});
    EXPECT_EQ(chosenFor(cluster.spec(u"alpha", kKind)), "alpha");

    // The reference that the first request used now leads nowhere. Only the new one, published
    // under the same name, can serve the next request.
    loopbackOrb()->disconnect(servers.factories.at(u"alpha"));
    const OBObjVar<ScriptedFactory> restarted = new ScriptedFactory;
    cluster.publish(u"alpha", kKind, restarted);

    EXPECT_EQ(chosenFor(cluster.spec(u"alpha", kKind)), "alpha");
    // Beta could have answered too, so the count proves that the restarted factory itself was
    // asked, and only once.
    EXPECT_EQ(restarted->requests().size(), 1U);
}

TEST(ServiceRoad, AFactoryThatIsNoFactoryGivesNoService) {
    Cluster cluster;
    // The published reference is live but belongs to an administrator object. The road answers
    // with a nil service here and does not throw.
    cluster.publish(u"alpha", kKind, CORBA_Object_var(new ScriptedAdministrator({})));
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    EXPECT_FALSE(CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"")));
}

TEST(ServiceRoad, ThreadsShareTheRoad) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha", u"beta"});
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                // The road writes into the spec, so each request gets its own; what the threads
                // share is the manager with what it remembers.
                ServerSpecPtr spec = cluster.spec(u"", kKind);
                if (CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u""))) ++served;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(served, 80);
    // Eight threads with ten requests each make 80. The factories must have seen exactly as many,
    // so no request was lost, repeated or sent to both servers.
    EXPECT_EQ(servers[u"alpha"].requests().size() + servers[u"beta"].requests().size(), 80U);
}

TEST(ServiceRoad, SessionIdsNeverReachATrace) {
    Cluster cluster;
    Servers servers(cluster, {u"alpha"});
    // The failure takes the request through the retry path as well, where the URI could also end
    // up in a trace.
    servers[u"alpha"].failNext({Failure::Transient});
    // Capturing has to begin before the request, or its traces would be missed.
    const CapturedDiagnostics diagnostics;
    ServerSpecPtr spec = cluster.spec(u"alpha", kKind);
    CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"vema:iiop://;SI_SESSIONID=s3cr3t;x=1"));
    const auto traces = diagnostics.traces();
    // Only the value up to the next semicolon is masked, and the rest of the URI stays readable.
    // This check also ensures that there are traces at all, since the next one would pass on an
    // empty list.
    EXPECT_THAT(traces, Contains(::testing::HasSubstr("SI_SESSIONID=***;x=1")));
    EXPECT_THAT(traces, Each(Not(::testing::HasSubstr("s3cr3t"))));
}

}  // namespace
}  // namespace test

namespace test {
// The initialiser registers the environment before main() runs, and GoogleTest takes ownership of
// the object. SetUp() then runs before the first test, so the manager exists by the time any of
// them asks for it.
const ::testing::Environment* const g_manager = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);
}  // namespace test

namespace test {
namespace {

/// Counts its cache management, and fails it when told to.
class CountingHandler : public Keplibhelper400::AbstractServerHandler {
public:
    explicit CountingHandler(bool fails) : m_fails(fails) {}
    // The count goes up before the throw, so a failing call is counted too.
    void manageCache() override {
        ++managed;
        if (m_fails) throw std::runtime_error("cache management failed");
    }
    std::atomic<int> managed{0};

private:
    bool m_fails;
};

TEST(ServerControllerRegistry, AnUnknownKindGetsTheDefaultHandlerUntilOneIsRegistered) {
    Keplibhelper400::ServerController& registry = controller();
    // The empty kind serves as the way to get hold of the default handler for comparison.
    const auto defaultHandler = registry.findHandler(u"");
    EXPECT_EQ(registry.findHandler(u"kind-nobody-registered"), defaultHandler);
    const TNLib400::CSmartRefCountPtr<CountingHandler> own = new CountingHandler(false);
    // The controller belongs to the one manager of the process and nothing here takes the handler
    // out again, so the kind must be one that no other test uses.
    registry.registerHandler(u"kind-nobody-registered", own);
    EXPECT_EQ(registry.findHandler(u"kind-nobody-registered").get(), own.get());
}

TEST(ServerControllerRegistry, CacheManagementGoesOnPastAFailingHandler) {
    Keplibhelper400::ServerController& registry = controller();
    const TNLib400::CSmartRefCountPtr<CountingHandler> failing = new CountingHandler(true);
    const TNLib400::CSmartRefCountPtr<CountingHandler> twice = new CountingHandler(false);
    // The failing handler comes first both by registration and by name, so in either order the
    // other two kinds are reached only if its exception is caught.
    registry.registerHandler(u"a-failing-kind", failing);
    registry.registerHandler(u"b-kind", twice);
    registry.registerHandler(u"c-kind", twice);
    const CapturedDiagnostics diagnostics;
    registry.manageCaches();
    EXPECT_EQ(failing->managed, 1);
    EXPECT_EQ(twice->managed, 2) << "once for each kind it serves";
    // The std::runtime_error is reported as an unknown exception, so its own text is not what to
    // look for here.
    EXPECT_THAT(diagnostics.assertions(), Contains(::testing::HasSubstr("manageCache(): unknown exception")));
}

}  // namespace
}  // namespace test
