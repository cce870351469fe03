// The road through a cluster of real processes: the example central servers and ordinary servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kepframework/cms_server_handler.h"
#include "kepframework/directory.h"
#include "kepframework/server_handler.h"
#include "road.h"
#include "support/diagnostics.h"
#include "support/waiting.h"

namespace test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

const std::string kKind = "pageserver";
constexpr const char16_t* kWideKind = u"pageserver";

/// Ordinary servers of the kind, published to the cluster's central server.
std::unique_ptr<OrdinaryServer> startServer(const Cluster& cluster, const std::string& name,
                                            std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--kind", kKind, "--name", name, "--cms", cluster.central.address});
    return std::make_unique<OrdinaryServer>(options);
}

/// The lines of the server's "requests" answer: service, URI and cookie of each request.
std::vector<std::vector<std::string>> requestsOf(OrdinaryServer& server) {
    server.writeLine("requests");
    std::vector<std::vector<std::string>> requests;
    for (std::string line = server.readLine(); line.starts_with("request\t"); line = server.readLine()) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        requests.push_back(fields);
    }
    return requests;
}

std::string serverChosenFor(ServerSpecPtr spec) {
    const CORBA_Object_var object = manager()->getUnmanagedService(u"Pinger", spec, u"");
    EXPECT_TRUE(object);
    return narrow(spec->getName());
}

TEST(ClusterRoad, AServiceByKindNameCriteriaAndCluster) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta", {"--property", "SI_DESCRIPTION=fast"});

    EXPECT_THAT(serverChosenFor(cluster.spec(u"", kWideKind)), AnyOf("alpha", "beta"));
    EXPECT_EQ(serverChosenFor(cluster.spec(u"beta", kWideKind)), "beta");
    ServerSpecPtr byCriteria =
        new ServerSpec(u"", kWideKind, cluster.cms(), ServerSpec::UNSPECIFIED, u"SI_NAME = alpha", true);
    EXPECT_EQ(serverChosenFor(byCriteria), "alpha");
    ServerSpecPtr byCluster = new ServerSpec(u"alpha", kWideKind, u"", cluster.cluster());
    EXPECT_EQ(serverChosenFor(byCluster), "alpha");
    EXPECT_EQ(byCluster->getCMS(), cluster.cms());

    const auto requests = requestsOf(*alpha);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.at(2), "") << "only a central server gets the URI";
}

TEST(ClusterRoad, UnnamedRequestsRotateEvenly) {
    Cluster cluster;
    std::vector<std::unique_ptr<OrdinaryServer>> servers;
    for (const char* name : {"alpha", "beta", "gamma"}) servers.push_back(startServer(cluster, name));
    std::map<std::string, int> chosen;
    for (int i = 0; i < 30; ++i) ++chosen[serverChosenFor(cluster.spec(u"", kWideKind))];
    EXPECT_EQ(chosen, (std::map<std::string, int>{{"alpha", 10}, {"beta", 10}, {"gamma", 10}}));
    for (const auto& server : servers) EXPECT_EQ(requestsOf(*server).size(), 10U) << server->name;
}

TEST(ClusterRoad, GroupsArePreferredForcedAndFollowedThroughCycles) {
    Cluster cluster({"--group", "201=beta/202", "--group", "202=gamma/201"});
    const auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    const auto gamma = startServer(cluster, "gamma");
    for (int i = 0; i < 4; ++i) {
        EXPECT_THAT(serverChosenFor(cluster.groupSpec(kWideKind, 201, ServerSpec::GROUP_FORCED)),
                    AnyOf("beta", "gamma"));
    }
    EXPECT_THAT(serverChosenFor(cluster.groupSpec(kWideKind, 202, ServerSpec::GROUP_PREFERRED)),
                AnyOf("beta", "gamma"));
}

TEST(ClusterRoad, AnExtendedFactoryHandsOutAndTakesBackItsCookie) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha", {"--extended", "--service", "Reports"});
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    const auto request = [&] { return CORBA_Object_var(manager()->getUnmanagedService(u"Reports", spec, u"")); };

    EXPECT_TRUE(request());
    const SWCharString cookie = spec->getCookie();
    EXPECT_THAT(narrow(cookie), HasSubstr("Reports#"));
    EXPECT_TRUE(request()) << "the server knows the cookie that it gave";
    EXPECT_EQ(spec->getCookie(), cookie);
    const auto requests = requestsOf(*alpha);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].at(3), "");
    EXPECT_THAT(requests[1].at(3), HasSubstr(""));
    Keplibhelper400::CWireObject sent{TNLib400::SAsciiString(requests[1].at(3))};
    SWCharString sentCookie;
    sent.GetPropString(Keplibhelper400::WP_SI_SERVICE_ID_N, sentCookie);
    EXPECT_EQ(sentCookie, cookie);

    spec->setCookie(u"forged");
    EXPECT_EQ(codeOf(request), KEPFrameworkException::CONNECTION_FAILURE) << "a cookie the server never gave";
}

TEST(ClusterRoad, TheServicesOfAServerAreAskedOnceAndKeptByCluster) {
    Cluster east;
    Cluster west;
    const auto eastAlpha = startServer(east, "alpha", {"--service", "Reports", "--admin-service", "Audit"});
    const auto westAlpha = startServer(west, "alpha", {"--service", "Maps", "--admin-service", "Audit"});
    Keplibhelper400::ServiceNames names;

    ServerSpecPtr eastSpec = east.spec(u"alpha", kWideKind);
    manager()->getServerServices(eastSpec, u"", false, names);
    EXPECT_THAT(names, UnorderedElementsAre(u"Reports", u"KEPAdministrator", u"Pinger", u"Audit"));

    names = {u"mine"};
    ServerSpecPtr westSpec = west.spec(u"alpha", kWideKind);
    manager()->getServerServices(westSpec, u"", false, names);
    EXPECT_THAT(names, UnorderedElementsAre(u"Maps", u"KEPAdministrator", u"Pinger", u"Audit"))
        << "the server of the same name in the other cluster";

    names = {u"mine"};
    manager()->getServerServices(eastSpec, u"", true, names);
    EXPECT_THAT(names, UnorderedElementsAre(u"mine", u"Audit"));
    EXPECT_EQ(requestsOf(*eastAlpha).size(), 1U) << "the administrator service was asked once";
}

TEST(ClusterRoad, AServerWithoutAdministrationNamesIsReported) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha");
    Keplibhelper400::ServiceNames names;
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    const CapturedDiagnostics diagnostics;
    manager()->getServerServices(spec, u"", false, names);
    EXPECT_THAT(names, UnorderedElementsAre(u"KEPAdministrator", u"Pinger"));
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("Server should have at least one admin service")));
}

TEST(ClusterRoad, AServerThatGivesNoFactoryFailsAndIsMarked) {
    Cluster cluster;
    cluster.publish(u"alpha", kWideKind, CORBA_Object_var(new ScriptedAdministrator({})));
    Keplibhelper400::ServiceNames names;
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    EXPECT_EQ(codeOf([&] { manager()->getServerServices(spec, u"", false, names); }),
              KEPFrameworkException::ADMIN_CONNECTION_FAILURE);
    EXPECT_FALSE(controller().isServerAvailable(spec));
}

TEST(ClusterRoad, AServerStartedAgainUnderItsNameIsFoundAgain) {
    Cluster cluster;
    auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    EXPECT_EQ(serverChosenFor(cluster.spec(u"alpha", kWideKind)), "alpha");
    alpha->kill();
    alpha = startServer(cluster, "alpha");
    EXPECT_EQ(serverChosenFor(cluster.spec(u"alpha", kWideKind)), "alpha");
    EXPECT_EQ(requestsOf(*alpha).size(), 1U);
}

TEST(ClusterRoad, AFailedCentralServerEndsUpMarked) {
    Cluster cluster;
    ServerSpecPtr central = new ServerSpec(cluster.cms(), ServerKinds::CMS, cluster.cms());
    EXPECT_TRUE(CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", central, u"")));
    ASSERT_TRUE(controller().isServerAvailable(central));

    cluster.central.kill();
    EXPECT_NE(codeOf([&] { CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", central, u"")); }), -1);
    EXPECT_FALSE(controller().isServerAvailable(central)) << "so that another member is tried next time";
}

/// How a request writes the cluster's name, and how the client remembers the members.
struct ClusterNaming {
    const char* what;
    bool upperCase;
    bool rememberedAsLocalhost;
};

/// Two members of one cluster that list each other, remembered as a client remembers them. The member that the
/// cluster's name stood for dies: every later request under that name goes to the one that lives, the first included;
/// also when the request writes the name in other case, or the client remembers the members by another name of their
/// host than the one that they answer as.
TEST(ClusterRoad, TheClusterStandsForALiveMemberOnceTheOneItStoodForHasDied) {
    for (const ClusterNaming naming :
         {ClusterNaming{"as listed", false, false}, ClusterNaming{"in upper case", true, false},
          ClusterNaming{"remembered as localhost", false, true}}) {
        SCOPED_TRACE(naming.what);
        const std::string name = freshClusterName();
        auto first = std::make_unique<CentralServer>(std::vector<std::string>{"--name", "first", "--cluster", name});
        auto second = std::make_unique<CentralServer>(
            std::vector<std::string>{"--name", "second", "--cluster", name, "--peer", first->address});
        const auto remembered = [&](const CentralServer& member) {
            return naming.rememberedAsLocalhost ? "localhost:" + std::to_string(member.port) : member.address;
        };
        rememberMembers(name, {remembered(*first), remembered(*second)});
        std::string written = "@" + name;
        if (naming.upperCase) std::transform(written.begin(), written.end(), written.begin(), ::toupper);
        const SWCharString cluster = wide(written);
        // The first request may take another member than the one that the name stands for after it.
        memberFor(cluster, kDiscoveryUri);
        const std::string stoodFor = memberFor(cluster, kDiscoveryUri);
        ASSERT_THAT(stoodFor, AnyOf(first->address, second->address));
        auto& dying = stoodFor == first->address ? first : second;
        const std::string living = stoodFor == first->address ? second->address : first->address;

        dying->kill();
        const CapturedDiagnostics quiet;
        for (const char16_t* uri : {kDiscoveryUri, u"", kDiscoveryUri}) EXPECT_EQ(memberFor(cluster, uri), living);
    }
}

/// Chooses nothing, whatever it is offered.
class HandlerThatChoosesNone : public Keplibhelper400::AbstractServerHandler {
public:
    Bag selectServer(const BagSet&) override { return nullptr; }
};

/// The general directory is taken away for the length of the scope.
struct WithoutDirectory {
    WithoutDirectory() { manager()->setDirectory(nullptr); }
    ~WithoutDirectory() { manager()->setDirectory(new Keplibhelper400::RawCMSDirectory); }
};

TEST(ClusterRoad, EachFailureHasItsCode) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha");
    const auto refusing = startServer(cluster, "refusing", {"--refuse"});
    manager()->registerServerHandler(u"choosy", new HandlerThatChoosesNone);
    cluster.publish(u"picky", u"choosy", CORBA_Object_var(new ScriptedFactory));
    const auto codeFor = [](ServerSpecPtr spec) {
        return codeOf([&] { CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"")); });
    };

    EXPECT_EQ(codeFor(cluster.spec(u"", u"jobserver")), KEPFrameworkException::SERVER_NOT_FOUND);
    EXPECT_EQ(codeFor(cluster.spec(u"refusing", kWideKind)), KEPFrameworkException::CONNECTION_FAILURE);
    EXPECT_EQ(codeFor(new ServerSpec(u"", kWideKind, u"", u"@nowhere")), KEPFrameworkException::CONNECTION_FAILURE);
    EXPECT_EQ(codeFor(cluster.spec(u"", u"choosy")), KEPFrameworkException::NO_SERVER_SATISFIES_CRITERIA);
    EXPECT_EQ(codeFor(cluster.groupSpec(kWideKind, 999, ServerSpec::GROUP_FORCED)),
              KEPFrameworkException::SERVER_GROUP_NOT_FOUND);
    EXPECT_EQ(codeFor(new ServerSpec(u"", kWideKind, u"127.0.0.1:65x")), KEPFrameworkException::INVALID_CMS_PORT);
    Cluster unknown;
    const WithoutDirectory noDirectory;
    EXPECT_EQ(codeFor(unknown.spec(u"", kWideKind)), KEPFrameworkException::ALL_SERVERS_DOWN);
}

TEST(ClusterRoad, NothingFoundNamesTheServerOrElseTheKindAndTheCriteria) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha");
    const std::string asked = "(central server \"" + cluster.central.address + "\", cluster \"@" + cluster.name + "\"";
    const struct {
        const char16_t *name, *kind, *criteria;
        std::string message;
    } cases[] = {
        {u"", u"jobserver", u"", "No server of the kind \"jobserver\" was found " + asked + ", criteria \"\")."},
        {u"", kWideKind, u"SI_NAME = nobody",
         "No server of the kind \"pageserver\" was found " + asked + ", criteria \"SI_NAME = nobody\")."},
        {u"nobody", kWideKind, u"", "The server nobody was not found. It may be down or disabled."},
    };
    for (const auto& row : cases) {
        ServerSpecPtr spec = new ServerSpec(row.name, row.kind, cluster.cms(), u"", row.criteria, true);
        try {
            CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u""));
            ADD_FAILURE() << "found " << narrow(spec->getName());
        } catch (const KEPFrameworkException& failure) {
            EXPECT_EQ(failure.errCode(), KEPFrameworkException::SERVER_NOT_FOUND) << row.message;
            EXPECT_THAT(narrow(failure.toString()), HasSubstr(row.message));
        }
    }
}

TEST(ClusterRoad, ValidationKeepsAValidServerAndReplacesOnlyWhenAllowed) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    serverChosenFor(cluster.spec(u"", kWideKind));
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    EXPECT_EQ(narrow(controller().validateServer(spec, u"")), "alpha");

    alpha->kill();
    controller().invalidate(spec);
    EXPECT_EQ(narrow(controller().validateServer(spec, u"")), "beta") << "replaced inside the cluster";

    ServerSpecPtr pinned = new ServerSpec(u"alpha", kWideKind, cluster.cms(), false);
    EXPECT_EQ(codeOf([&] { controller().validateServer(pinned, u""); }), KEPFrameworkException::ALL_SERVERS_DOWN)
        << "a server that may not be replaced";
}

TEST(ClusterRoad, ACentralServerIsReplacedOnlyInsideItsCluster) {
    Cluster east;
    Cluster west;
    ServerSpecPtr eastCms = new ServerSpec(east.cms(), ServerKinds::CMS, east.cms());
    ServerSpecPtr westCms = new ServerSpec(west.cms(), ServerKinds::CMS, west.cms());
    serverChosenFor(eastCms);
    serverChosenFor(westCms);
    east.central.kill();
    ServerSpecPtr lost = new ServerSpec(east.cms(), ServerKinds::CMS, east.cms());
    controller().invalidate(lost);
    EXPECT_EQ(codeOf([&] { controller().validateServer(lost, u""); }), KEPFrameworkException::ALL_SERVERS_DOWN)
        << "the other cluster's central server is no replacement";
}

TEST(ClusterRoad, RedirectionMovesToAValidServerOfTheCluster) {
    Cluster cluster;
    auto alpha = startServer(cluster, "alpha");
    auto beta = startServer(cluster, "beta");
    serverChosenFor(cluster.spec(u"", kWideKind));
    alpha->kill();
    ServerSpecPtr moved = cluster.spec(u"alpha", kWideKind);
    controller().invalidate(moved);
    controller().redirectServer(moved, u"");
    EXPECT_EQ(narrow(moved->getName()), "beta");
    EXPECT_EQ(moved->getCluster(), cluster.cluster()) << "learnt on the way";

    beta->kill();
    controller().invalidate(cluster.spec(u"beta", kWideKind));
    ServerSpecPtr stuck = cluster.spec(u"beta", kWideKind);
    EXPECT_EQ(codeOf([&] { controller().redirectServer(stuck, u""); }), KEPFrameworkException::SERVICE_SERVERS_DOWN)
        << "both are still listed, and neither answers";
    EXPECT_EQ(stuck->getCluster(), cluster.cluster()) << "set even when it fails";
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST(ClusterRoad, RedirectionLeavesAPreferredGroupOnlyOnItsCopy) {
    Cluster cluster({"--group", "301=gamma"});
    auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    auto gamma = startServer(cluster, "gamma");
    serverChosenFor(cluster.spec(u"", kWideKind));
    alpha->kill();
    gamma->kill();
    controller().invalidate(cluster.spec(u"alpha", kWideKind));
    controller().invalidate(cluster.spec(u"gamma", kWideKind));

    ServerSpecPtr spec = new ServerSpec(u"alpha", kWideKind, cluster.cms(), ServerSpec::UNSPECIFIED, true, 301,
                                        ServerSpec::GROUP_PREFERRED);
    controller().redirectServer(spec, u"");
    EXPECT_EQ(narrow(spec->getName()), "beta") << "the group has no live member";
    EXPECT_EQ(spec->getGroupMode(), ServerSpec::GROUP_PREFERRED);
}

TEST(ClusterRoad, TheCentralServerIsPingedWithTheSessionIds) {
    Cluster cluster;
    ServerSpecPtr central = new ServerSpec(cluster.cms(), ServerKinds::CMS, cluster.cms());
    serverChosenFor(central);
    const std::int64_t before = cluster.central.counter("pings");

    controller().ping(cluster.cms(), OBWStrSeq{});
    controller().ping(u"127.0.0.1:1", OBWStrSeq{u"session"});
    controller().ping(cluster.cms(), OBWStrSeq{u"session"});
    EXPECT_TRUE(eventually([&] { return cluster.central.counter("pings") == before + 1; }))
        << "one ping, for the known central server with a session";
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST(ClusterRoad, ADisabledServerIsPassedOverWhileAnotherServes) {
    Cluster cluster;
    const auto disabled = startServer(cluster, "alpha", {"--disabled"});
    const auto healthy = startServer(cluster, "beta");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(serverChosenFor(cluster.spec(u"", kWideKind)), "beta");
    EXPECT_TRUE(requestsOf(*disabled).empty());
}

TEST(ClusterRoad, AnOrdinaryServersAdministrationIsNotAskedInTheCallersSession) {
    Cluster cluster;
    const auto alpha = startServer(cluster, "alpha", {"--admin-service", "Audit"});
    Keplibhelper400::ServiceNames names;
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    manager()->getServerServices(spec, u"vema:iiop://;S2SDSCVRY=true", true, names);
    EXPECT_THAT(names, UnorderedElementsAre(u"Audit"));
    const auto requests = requestsOf(*alpha);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].at(1), "KEPAdministrator");
    EXPECT_EQ(requests[0].at(2), "");
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST(ClusterRoad, ARequestByKindMovesToALivePeerWhenItsServerDied) {
    Cluster cluster;
    auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    EXPECT_THAT(
        (std::vector{serverChosenFor(cluster.spec(u"", kWideKind)), serverChosenFor(cluster.spec(u"", kWideKind))}),
        UnorderedElementsAre("alpha", "beta"));
    alpha->kill();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(serverChosenFor(cluster.spec(u"", kWideKind)), "beta");
}

TEST(ClusterRoad, ARequestForANamedServerStaysWithIt) {
    Cluster cluster;
    auto alpha = startServer(cluster, "alpha");
    const auto beta = startServer(cluster, "beta");
    serverChosenFor(cluster.spec(u"", kWideKind));
    serverChosenFor(cluster.spec(u"", kWideKind));
    alpha->kill();
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    EXPECT_EQ(codeOf([&] { CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"")); }),
              KEPFrameworkException::CONNECTION_FAILURE);
    EXPECT_EQ(narrow(spec->getName()), "alpha");
    EXPECT_TRUE(requestsOf(*beta).size() == 1U) << "nothing was sent to its peer";
}

TEST(ClusterRoad, OtherSystemExceptionsPassOnUnchanged) {
    Cluster cluster;
    const OBObjVar<ScriptedFactory> factory = new ScriptedFactory;
    cluster.publish(u"alpha", kWideKind, factory);
    factory->failNext({Failure::NoPermission});
    ServerSpecPtr spec = cluster.spec(u"alpha", kWideKind);
    EXPECT_THROW(CORBA_Object_var(manager()->getUnmanagedService(u"Pinger", spec, u"")), CORBA_NO_PERMISSION);
    EXPECT_EQ(factory->requests().size(), 1U) << "no retry";
}

}  // namespace
}  // namespace test
