// The directories and the central-server handler against the example central server and ordinary servers, run as
// processes, through the service manager as a client has it.
#include <gmock/gmock.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "examples/cluster.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_handler.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/kep_i_proxy.h"
#include "support/diagnostics.h"
#include "support/frozen.h"
#include "support/managed_client.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/waiting.h"
#include "tnlib/input_limits.h"
#include "tnlib/registry.h"

namespace {

using namespace Keplibhelper400;

/// The sanitizers keep freed memory back and grow tables of their own, so under them the client's size says nothing of
/// what an answer holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgesMemory = false;
#else
constexpr bool kJudgesMemory = true;
#endif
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
/// `details` takes the failure's details.
std::pair<int, std::uint32_t> failureToFind(const CSmartRefCountPtr<ServerSpec>& asked, ServerBags& servers,
                                            std::string* details = nullptr) {
    try {
        RawCMSDirectory().find(asked, test::kDiscoveryUri, u"SI_SERVER_NAME", 0, servers);
    } catch (const KEPFrameworkException& error) {
        if (details) *details = readableAnsi(error.details()).c_str();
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
    void startServer(const std::string& name, const std::string& kind = "pageserver",
                     std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--kind", kind, "--name", name, "--no-port", "--cms", m_central->address});
        m_servers.push_back(std::make_unique<test::OrdinaryServer>(options));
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
    EXPECT_THAT(std::string(readableAnsi(details).c_str()), testing::HasSubstr("16 batches in a row"));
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
    std::string details;
    EXPECT_EQ(failureToFind(spec(u"", u"pageserver"), servers, &details),
              std::pair(int{KEPFrameworkException::CORBA_SYSTEM_ERROR}, 61301U));
    EXPECT_THAT(details, testing::HasSubstr("65536 batches"));
    const std::size_t residentAfter = test::residentBytesOf();
    const std::size_t grown = residentAfter - std::min(residentBefore, residentAfter);
    EXPECT_LE(servers.GetSize(), static_cast<std::size_t>(kMaxQueryBatches)) << "objects held";
    EXPECT_LE(grown, kMaxQueryAnswerMemory) << "bytes grown while the answer is held";
    EXPECT_LT(m_central->counter("batches"), kMaxQueryBatches);
    EXPECT_EQ(m_central->counter("unfreed"), 0);
}

/// Files `count` servers of the kind pageserver, each with an IOR of 300 characters, in the info store of `central`.
void commitServers(const test::CentralServer& central, int count) {
    const KEP_KEPi_InfoStoreEx4_var store = central.infoStore();
    const std::u16string ior = u"IOR:" + std::u16string(296, u'0');
    constexpr int kEachCommit = 1000;
    for (int first = 0; first < count; first += kEachCommit) {
        KEP_KEPi_InfoWireObjects3 objects(kEachCommit);
        for (int i = first; i < std::min(count, first + kEachCommit); ++i) {
            const SWCharString number = SWCharStringFromAscii(std::to_string(i));
            CWireObject bag;
            bag.SetPropString(WP_SI_SERVER_KIND_N, u"pageserver");
            bag.SetPropString(WP_SI_SERVER_NAME_N, u"127.0.0.1:" + number);
            bag.SetPropString(WP_SI_SERVER_IOR_N, SWCharString(ior));
            bag.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
            bag.SetPropLong(WP_SI_TIMESTAMP_N, 1700000000);
            bag.SetPropBoolean(WP_SI_DISABLED_N, 0);
            KEP_KEPi_info_wire_ob3 object;
            object.uid = 0;
            object.parentId = 16;
            object.name = (u"server-" + number).c_str();
            object.objType = 0;
            object.propBag = bag.MakeURLA().c_str();
            objects.append(std::move(object));
        }
        KEP_KEPi_InfoWireObjects3_var committed;
        store->commitEx3(1200, 0, objects, committed.out());
    }
    store->free();
}

/// What the bound of an answer reckons for the answer to `query`, as docs/limits.md states it: for each object, from
/// the bytes of its name and its property text, and from the properties that its text may hold.
std::size_t reckonedAnswerTo(const test::CentralServer& central, const SWCharString& query) {
    const KEP_KEPi_InfoStoreEx4_var store = central.infoStore();
    std::size_t reckoned = 0;
    const auto reckon = [&](const KEP_KEPi_InfoWireObjects3& batch) {
        for (const KEP_KEPi_info_wire_ob3& object : batch) {
            const std::string_view text = object.propBag.view();
            const auto properties = static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1;
            const std::size_t textBytes = object.name.view().size() * sizeof(char16_t) + text.size();
            reckoned += kQueryObjectBytes + kQueryPropertyBytes * properties + kQueryTextFactor * textBytes;
        }
    };
    KEP_KEPi_InfoWireObjects3_var batch;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store->queryEx3(1200, 0, query.c_str(), batch.out(), rest.out());
    reckon(*batch);
    for (CORBA_Boolean more = rest != nullptr; more;) {
        rest->getNextBatchEx3(1200, batch.out(), more);
        reckon(*batch);
    }
    if (rest) rest->free();
    store->free();
    return reckoned;
}

/// A field of /proc/self/status, in bytes.
std::size_t ownStatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

/// The most that the process has held since the last call, over what it holds now.
class PeakGrowth {
public:
    PeakGrowth() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before = ownStatusBytes("VmRSS");
    }
    std::size_t bytes() const { return ownStatusBytes("VmHWM") - std::min(m_before, ownStatusBytes("VmHWM")); }

private:
    std::size_t m_before = 0;
};

/// A look-up of a kind with 5,000 servers, each with an IOR of 300 characters: at its peak, with the answer made into
/// bags and filed in the handler's cache, the client holds no more than the bound of an answer reckons for it.
TEST_F(ClusterDirectories, ALookUpHoldsAtItsPeakNoMoreThanItsAnswerIsReckonedAt) {
    constexpr int kServers = 5000;
    m_central = std::make_unique<test::CentralServer>(
        std::vector<std::string>{"--cluster", readableAnsi(m_cluster.substr(1)), "--batch-size", "1000"});
    commitServers(*m_central, kServers);
    const SWCharString query = u"SELECT " + SWCharString(AbstractServerHandler::DEFAULT_QUERY_IDS) +
                               u" FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = 'pageserver') ORDER "
                               u"BY SI_NAME ASC";
    const std::size_t reckoned = reckonedAnswerTo(*m_central, query);

    const PeakGrowth growth;
    CSmartRefCountPtr<ServerSpec> pages = spec(u"", u"pageserver");
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr()->getVEMAFactoryIOR(pages, test::kDiscoveryUri).empty());
    const std::size_t peak = growth.bytes();
    if (!kJudgesMemory) return;
    EXPECT_GT(peak, std::size_t{kServers} * 1024) << "the look-up was measured";
    EXPECT_LE(peak, reckoned) << "bytes a server: " << peak / kServers << " held at the peak, " << reckoned / kServers
                              << " reckoned";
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

/// Member a of a cluster lists a, f and r: f is frozen but listed alive, and r has stopped and is listed dead. A build
/// of the cluster under a's address files a and waits on f for its pinger. Meanwhile r starts again, a lists it alive,
/// and a build under another name of a (its host's name, or the cluster's) reads the cluster again: it waits for no
/// frozen member. Once f is let go, the held build files nothing older than what the other filed: r stays valid,
/// with its pinger.
TEST_F(ClusterDirectories, ABuildHeldByAFrozenMemberFilesNoOlderAnswerThanABuildUnderAnotherName) {
    using Clock = std::chrono::steady_clock;
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    const auto lookUp = [&](const std::string& name) {
        try {
            CSmartRefCountPtr<ServerSpec> central =
                makeRef<ServerSpec>(readableWide(name), ServerKinds::CMS, readableWide(name));
            manager->getVEMAFactoryIOR(central, test::kDiscoveryUri);
        } catch (const KEPFrameworkException& failure) {
            ADD_FAILURE() << name << ": " << readableAnsi(failure.toString()).c_str();
        }
    };
    for (const bool byCluster : {false, true}) {
        const std::string cluster = readableAnsi(m_cluster.substr(1)).c_str() + std::string(byCluster ? "c" : "h");
        SCOPED_TRACE(byCluster ? "under the cluster's name" : "under the host's name");
        const auto member = [&](const std::string& name, std::vector<std::string> options) {
            options.insert(options.begin(), {"--name", name, "--cluster", cluster});
            return std::make_unique<test::CentralServer>(options);
        };
        const auto first = member("a-first", {});
        const auto frozen = member("f-frozen", {"--peer", first->address});
        const test::Port restartedPort;
        const std::vector<std::string> restartedOptions = {"--port", std::to_string(restartedPort.number), "--peer",
                                                           first->address};
        auto restarted = member("r-restarted", restartedOptions);
        restarted->finish();
        test::rememberMembers(cluster, {first->address});
        const std::string otherName = byCluster ? "@" + cluster : "localhost:" + std::to_string(first->port);

        const test::CapturedDiagnostics diagnostics;
        test::Frozen held(*frozen);
        std::thread waiting([&] { lookUp(first->address); });
        const std::string waitingOnFrozen = "buildCMSInfo(): ior = " + frozen->ior;
        EXPECT_TRUE(
            test::eventually([&] { return testing::Value(diagnostics.traces(), testing::Contains(waitingOnFrozen)); }));
        restarted = member("r-restarted", restartedOptions);
        std::atomic<bool> built{false};
        const Clock::time_point started = Clock::now();
        std::thread other([&] {
            lookUp(otherName);
            built = true;
        });
        EXPECT_TRUE(test::eventually([&] { return built.load(); }));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        held.thaw();
        other.join();
        waiting.join();
        EXPECT_LT(took.count(), 2000) << "ms that the build under " << otherName << " took";

        CMSServerHandler& handler = ServerController::of(manager.get())->cmsHandler();
        const SWCharString restartedName = readableWide(restarted->address);
        IServerHandler::BagSet bags;
        handler.queryServer(makeRef<ServerSpec>(restartedName, ServerKinds::CMS, restartedName), false, bags);
        ASSERT_EQ(bags.size(), 1U);
        EXPECT_EQ(numberOf(*bags.begin(), AbstractServerHandler::SERVER_VALID), AbstractServerHandler::VALID);
        EXPECT_FALSE(handler.getPingIOR(restartedName).empty()) << "r's sessions are pinged";
        EXPECT_THAT(diagnostics.assertions(), testing::IsEmpty());
    }
}

/// A central server whose answer to the query of a kind never ends. A request for a managed service of that kind
/// fails with the refusal of the answer, its code and its text, and sends the query once, as many batches as one find
/// of the directory asks for: a refusal at a limit would be the same on a second try.
TEST_F(ClusterDirectories, AnAnswerRefusedAtALimitIsAskedForOnce) {
    start({"--endless-answer-to", "SI_SERVER_KIND = 'pageserver'"});
    startServer("alpha");
    ServerBags servers;
    std::int64_t before = m_central->counter("batches");
    std::string refusal;
    ASSERT_EQ(failureToFind(spec(u"", u"pageserver"), servers, &refusal).first,
              int{KEPFrameworkException::CORBA_SYSTEM_ERROR});
    const std::int64_t oneFind = m_central->counter("batches") - before;

    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    CSmartRefCountPtr<ServerSpec> pages = spec(u"", u"pageserver");
    before = m_central->counter("batches");
    int code = -1;
    std::string details;
    try {
        manager->getManagedService(IManagedService::NEW_ID, u"InfoStore", pages, test::kDiscoveryUri, u"",
                                   test::HelperFactory<KEP_KEPi_InfoStoreEx4>());
    } catch (const KEPFrameworkException& failure) {
        code = failure.errCode();
        details = readableAnsi(failure.details()).c_str();
    }
    EXPECT_EQ(code, KEPFrameworkException::CORBA_SYSTEM_ERROR);
    EXPECT_EQ(details, refusal);
    EXPECT_EQ(m_central->counter("batches") - before, oneFind) << "batches asked, one find asks " << oneFind;
}

/// The same refusal met by a proxied call whose server died: the revalidation asks for another server of the kind, at
/// a central server that now answers that query without end. The call fails with the refusal as it is, after one
/// query.
TEST_F(ClusterDirectories, AnAnswerRefusedAtALimitInARevalidationIsAskedForOnce) {
    const test::Port port;
    start({"--port", std::to_string(port.number)});
    startServer("alpha", "pageserver", {"--service", "InfoStore"});
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    CSmartRefCountPtr<ServerSpec> pages = spec(u"", u"pageserver");
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(
        manager->getManagedService(IManagedService::NEW_ID, u"InfoStore", pages, test::kDiscoveryUri, u"",
                                   test::HelperFactory<KEP_KEPi_InfoStoreEx4>()));
    ASSERT_EQ(test::nameFound(store, test::kServerQuery), "alpha");

    m_central.reset();
    start({"--port", std::to_string(port.number), "--endless-answer-to", "SI_SERVER_KIND = 'pageserver'"});
    ServerBags servers;
    std::string refusal;
    std::int64_t before = m_central->counter("batches");
    ASSERT_EQ(failureToFind(spec(u"", u"pageserver"), servers, &refusal).first,
              int{KEPFrameworkException::CORBA_SYSTEM_ERROR});
    const std::int64_t oneFind = m_central->counter("batches") - before;
    m_servers.front().reset();

    const test::CapturedDiagnostics quiet;
    before = m_central->counter("batches");
    int code = -1;
    std::uint32_t resource = 0;
    std::string details;
    try {
        test::nameFound(store, test::kServerQuery);
    } catch (const KEPFrameworkException& failure) {
        code = failure.errCode();
        resource = failure.getResId();
        details = readableAnsi(failure.details()).c_str();
    }
    EXPECT_EQ(code, KEPFrameworkException::CORBA_SYSTEM_ERROR);
    EXPECT_EQ(resource, 61301U);
    EXPECT_EQ(details, refusal);
    EXPECT_EQ(m_central->counter("batches") - before, oneFind) << "batches asked, one find asks " << oneFind;
}

}  // namespace
