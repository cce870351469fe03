// The directories and the central-server handler against the example central server and ordinary servers, run as
// processes, through the service manager as a client has it.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "examples/cluster.h"
#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/waiting.h"
#include "tnlib/input_limits.h"
#include "tnlib/registry.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using Texts = std::vector<std::string>;

std::string textOf(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t id) {
    SWCharString value;
    return bag->GetPropString(id, value) ? readableAnsi(value) : "(none)";
}

std::int32_t numberOf(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t id) {
    std::int32_t value = -1;
    bag->GetPropLong(id, value);
    return value;
}

Texts namesOf(const ServerBags& bags) {
    Texts names;
    for (const auto& bag : bags) names.push_back(textOf(bag, WP_SI_NAME_N));
    return names;
}

/// The code and the resource id of the directory's failure to find `asked`, or -1 and 0 when it finds something.
std::pair<int, std::uint32_t> failureToFind(const CSmartRefCountPtr<ServerSpec>& asked, ServerBags& servers) {
    try {
        RawCMSDirectory().find(asked, test::kDiscoveryUri, u"SI_SERVER_NAME", 0, servers);
    } catch (const KEPFrameworkException& error) {
        return {error.errCode(), error.getResId()};
    }
    return {-1, 0};
}

class ClusterDirectories : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::loopbackOrb();
        ServiceMgrFactory::init();
    }

    /// An ordinary server of `kind` that has published itself to the central server.
    void startServer(const std::string& name, const std::string& kind = "pageserver") {
        m_servers.push_back(std::make_unique<test::OrdinaryServer>(
            std::vector<std::string>{"--kind", kind, "--name", name, "--no-port", "--cms", m_central->address}));
    }

    CSmartRefCountPtr<ServerSpec> spec(const SWCharString& name, const SWCharString& kind, int group = 0,
                                       int mode = ServerSpec::GROUP_UNSPECIFIED) const {
        return makeRef<ServerSpec>(name, kind, cms(), ServerSpec::UNSPECIFIED, true, group, mode);
    }
    SWCharString cms() const { return readableWide(m_central->address); }

    /// Each test has a cluster of its own, since the service manager outlives it.
    void start(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--cluster", readableAnsi(m_cluster.substr(1)), "--batch-size", "2"});
        m_central = std::make_unique<test::CentralServer>(options);
    }

    static inline int s_clusters = 0;
    const SWCharString m_cluster = u"@sales" + SWCharStringFromAscii(std::to_string(++s_clusters));
    const test::ScratchRegistry m_registry;
    std::unique_ptr<test::CentralServer> m_central;
    std::vector<std::unique_ptr<test::OrdinaryServer>> m_servers;
};

TEST_F(ClusterDirectories, TheCentralServersPortGivesItsFactory) {
    start();
    ServerBags servers;
    RawSocketDirectory().find(spec(u"", ServerKinds::CMS), u"", u"", 0, servers);
    ASSERT_EQ(servers.GetSize(), 1U);
    EXPECT_EQ(textOf(servers[0], WP_SI_SERVER_IOR_N), m_central->ior);
}

TEST_F(ClusterDirectories, FindsTheServersOfAKindInSeveralBatchesAndFreesWhatItWasGiven) {
    start();
    for (const char* name : {"gamma", "alpha", "beta"}) startServer(name);
    startServer("other", "jobserver");
    ServerBags servers;
    RawCMSDirectory().find(spec(u"", u"pageserver"), test::kDiscoveryUri, u"SI_SERVER_NAME, SI_SERVER_IS_ALIVE", 0,
                           servers);
    EXPECT_EQ(namesOf(servers), (Texts{"alpha", "beta", "gamma"}));
    EXPECT_EQ(numberOf(servers[0], WP_SI_SERVER_IS_ALIVE_N), 1);
    EXPECT_EQ(numberOf(servers[0], WP_SI_GROUP_ID_N), 0);

    RawCMSDirectory().find(spec(u"be%", u"pageserver"), test::kDiscoveryUri, u"SI_SERVER_NAME", 1, servers);
    EXPECT_EQ(namesOf(servers), Texts{"beta"});
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

TEST_F(ClusterDirectories, GivesTheCentralServersTheClusterName) {
    start();
    ServerBags servers;
    RawCMSDirectory().find(spec(u"", ServerKinds::CMS), test::kDiscoveryUri, u"SI_SERVER_NAME", 0, servers);
    ASSERT_EQ(servers.GetSize(), 1U);
    EXPECT_EQ(textOf(servers[0], WP_SI_SERVER_NAME_N), m_central->address);
    EXPECT_EQ(textOf(servers[0], WP_SI_CLUSTER_NAME_N), readableAnsi(m_cluster));
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

TEST_F(ClusterDirectories, MarksTheMembersOfAGroupAndOfItsSubgroups) {
    start({"--group", "101=alpha,beta/102", "--group", "102=gamma/101"});
    for (const char* name : {"alpha", "beta", "delta", "gamma"}) startServer(name);
    ServerBags servers;
    RawCMSDirectory().find(spec(u"", u"pageserver", 101, ServerSpec::GROUP_FORCED), test::kDiscoveryUri,
                           u"SI_SERVER_NAME", 0, servers);
    Texts marked;
    for (const auto& bag : servers)
        marked.push_back(textOf(bag, WP_SI_NAME_N) + "=" + std::to_string(numberOf(bag, WP_SI_GROUP_ID_N)));
    EXPECT_EQ(marked, (Texts{"alpha=101", "beta=101", "delta=0", "gamma=101"}));

    try {
        RawCMSDirectory().find(spec(u"", u"pageserver", 999, ServerSpec::GROUP_PREFERRED), test::kDiscoveryUri,
                               u"SI_SERVER_NAME", 0, servers);
        ADD_FAILURE() << "no exception";
    } catch (const KEPFrameworkException& error) {
        EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_GROUP_NOT_FOUND);
    }
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

TEST_F(ClusterDirectories, ListsTheServiceObjects) {
    start({"--service", "c1=Reports", "--service", "c2=Archive"});
    ServerBags services;
    ServerServiceDirectory().find(spec(u"", u"pageserver"), test::kDiscoveryUri, u"SI_NAME, SI_CUID", 0, services);
    EXPECT_EQ(namesOf(services), (Texts{"Archive", "Reports"}));
    EXPECT_EQ(textOf(services[1], WP_SI_CUID_N), "c1");
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

TEST_F(ClusterDirectories, NothingFoundIsAFailure) {
    start();
    ServerBags servers;
    EXPECT_EQ(failureToFind(spec(u"nobody", u"pageserver"), servers),
              std::pair(int{KEPFrameworkException::SERVER_NOT_FOUND}, 61303U));
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

/// A central server whose answer to the query of a kind never ends: after the results its iterator gives empty batches
/// and says each time that more come. The query ends after a bounded number of them, with the directory's failure, and
/// frees what it was given; look-ups of that central server go on meanwhile.
TEST_F(ClusterDirectories, AnAnswerThatNeverEndsFailsAfterABoundedNumberOfEmptyBatches) {
    start({"--endless-answer-to", "SI_SERVER_KIND = 'pageserver'"});
    startServer("alpha");
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    const auto lookUpCentralServer = [&] {
        CSmartRefCountPtr<ServerSpec> central = spec(cms(), ServerKinds::CMS);
        manager->getVEMAFactoryIOR(central, test::kDiscoveryUri);
    };
    lookUpCentralServer();

    std::atomic<bool> ended{false};
    SWCharString details;
    int code = -1;
    std::thread querying([&] {
        try {
            CSmartRefCountPtr<ServerSpec> pages = spec(u"", u"pageserver");
            manager->getVEMAFactoryIOR(pages, test::kDiscoveryUri);
        } catch (const KEPFrameworkException& failure) {
            code = failure.errCode();
            details = failure.details();
        }
        ended = true;
    });
    std::atomic<int> lookups{0};
    std::thread looking([&] {
        for (int i = 0; i < 4; ++i, ++lookups) lookUpCentralServer();
    });
    const bool finished = test::eventually([&] { return ended && lookups == 4; });
    EXPECT_TRUE(finished) << "the query ended: " << ended << "; look-ups: " << lookups;
    if (!ended) m_central->kill();
    querying.join();
    looking.join();
    EXPECT_EQ(code, KEPFrameworkException::CORBA_SYSTEM_ERROR);
    EXPECT_THAT(std::string(readableAnsi(details).c_str()), testing::HasSubstr("limit"));
    if (finished) {
        EXPECT_EQ(m_central->counter("unfreed"), 0);
    }
}

/// A central server whose iterator gives one small object a batch and says each time that more come. The query ends
/// with the directory's failure once the answer has as many batches as one may have, holding what the limits allow.
TEST_F(ClusterDirectories, AnAnswerOfOneObjectABatchForEverFailsWithinTheBoundsOfAnAnswer) {
    start({"--endless-answer-to", "SI_SERVER_KIND = 'pageserver'", "--endless-batch", "1"});
    startServer("alpha");
    const std::size_t residentBefore = test::residentBytesOf();
    ServerBags servers;
    EXPECT_EQ(failureToFind(spec(u"", u"pageserver"), servers),
              std::pair(int{KEPFrameworkException::CORBA_SYSTEM_ERROR}, 61301U));
    const std::size_t residentAfter = test::residentBytesOf();
    const std::size_t grown = residentAfter - std::min(residentBefore, residentAfter);
    EXPECT_LE(servers.GetSize(), static_cast<std::size_t>(kMaxQueryBatches)) << "objects held";
    EXPECT_LE(grown, kMaxQueryAnswerMemory) << "bytes grown while the answer is held";
    EXPECT_LT(m_central->counter("batches"), kMaxQueryBatches);
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

TEST_F(ClusterDirectories, AClusterIsReachedThroughTheFirstOfItsRememberedMembersThatAnswers) {
    start();
    startServer("alpha");
    const test::Port refusing;
    const SWCharString members =
        u"127.0.0.1:" + SWCharStringFromAscii(std::to_string(refusing.number)) + u";;" + cms() + u";";
    ASSERT_TRUE(UserCompanyRegistry(u"Enterprise\\CMSClusterMembers").WriteValue(m_cluster, members));
    ServerBags servers;
    const CSmartRefCountPtr<ServerSpec> wanted = makeRef<ServerSpec>(u"", u"pageserver", m_cluster);
    RawCMSDirectory().find(wanted, test::kDiscoveryUri, u"SI_SERVER_NAME", 0, servers);
    EXPECT_EQ(namesOf(servers), Texts{"alpha"});
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

}  // namespace
