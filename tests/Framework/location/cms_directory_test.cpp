// The central server's info store as a directory, against a store served by the test process.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cms_servants.h"
#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "support/diagnostics.h"
#include "tnlib/input_limits.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using test::InfoObject;
using test::StoreAnswer;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

/// Reaches the query machinery that both info-store directories share.
class OpenDirectory : public RawCMSDirectory {
public:
    using RawCMSDirectory::buildServerGroupInfo;
    using RawCMSDirectory::doQuery;
    using RawCMSDirectory::freeResource;
};

// Narrows the texts one by one and keeps their order, so that logged queries compare with plain
// literals in the order in which they were sent.
Texts textsOf(const std::vector<std::u16string>& texts) {
    Texts narrow;
    for (const std::u16string& text : texts) narrow.push_back(readableAnsi(text));
    return narrow;
}

// The result of GetPropString is ignored: a bag without the property reads as an empty text, which
// is how an empty bag put into a list beforehand shows up as "" among the names.
SWCharString text(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t id) {
    SWCharString value;
    bag->GetPropString(id, value);
    return value;
}

// Starts from -1 so that a property that was not written can be told from a stored 0; the group id
// checks below depend on that difference.
std::int32_t number(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t id) {
    std::int32_t value = -1;
    bag->GetPropLong(id, value);
    return value;
}

// One entry for each bag in list order, also for a bag without a name, so comparing the names
// checks the count and the order as well.
Texts namesOf(const ServerBags& bags) {
    Texts names;
    for (const auto& bag : bags) names.push_back(readableAnsi(text(bag, WP_SI_NAME_N)));
    return names;
}

// The kind is "pageserver" even where a test uses the object as a central server. The scripts hand
// back their objects without applying the query's conditions, so conditions are checked on the
// text of the query and not on the objects returned.
InfoObject server(std::uint32_t uid, const char16_t* name) {
    return {.uid = uid, .name = name, .texts = {{WP_SI_SERVER_KIND_N, u"pageserver"}}};
}

// Hands the caught exception back by value, so the caller can check its parts after the step is
// over. Other exception types pass through and fail the test. Without an exception it records a
// failure that does not stop the test and returns a placeholder with resource id 0, which differs
// from the ids expected below.
template <class Step>
KEPFrameworkException failureOf(Step&& step) {
    try {
        step();
    } catch (const KEPFrameworkException& error) {
        return error;
    }
    ADD_FAILURE() << "no exception";
    return KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0);
}

/// A store reached through its reference, as a client reaches it.
class StoreQueries : public testing::Test {
protected:
    // With the default script there is nothing to answer with, so a test calls answer() before its
    // first query. The test that merely frees the store sends none and sets none.
    explicit StoreQueries(test::ScriptedStore::Script script = {}) : m_script(std::move(script)) {}

    void answer(test::ScriptedStore::Script script) { m_script = std::move(script); }

    // The lambda looks m_script up at each query instead of copying it, which lets answer() change
    // the script after the servant exists. m_script is declared last and so is built after this
    // member: no query may arrive while the fixture is being constructed.
    test::ScriptedStore* const m_servant =
        new test::ScriptedStore([this](std::u16string_view query) { return m_script(query); });
    // Takes over the reference that `new` returned and releases it with the fixture; m_servant
    // stays a plain pointer for reaching the test's own switches. It has to follow m_servant,
    // because members are initialised in the order of their declaration.
    const CORBA_Object_var m_held = m_servant;
    const OBObjVar<KEP_KEPi_InfoStoreEx3> m_store = test::referenceFrom<KEP_KEPi_InfoStoreEx3>(test::iorOf(m_servant));
    // Shares ownership of the log, so the counts stay readable whatever becomes of the servant.
    const std::shared_ptr<test::StoreLog> m_log = m_servant->log;
    OpenDirectory m_directory;

private:
    test::ScriptedStore::Script m_script;
};

// The store gives two objects a reply here although 1200 are asked for: the query brings a and b,
// the first batch c and d, the second e. That makes one query and two batch calls, and shows that
// reading goes on until the answer is complete and does not stop at a short reply.
TEST_F(StoreQueries, ReadsEveryBatchAndFreesTheIterator) {
    const test::CapturedDiagnostics diagnostics;
    answer([](std::u16string_view) {
        return StoreAnswer{
            .objects = {server(11, u"a"), server(12, u"b"), server(13, u"c"), server(14, u"d"), server(15, u"e")}};
    });
    ServerBags servers;
    // An empty bag put in first shows that doQuery appends: five objects make six entries, the
    // first of them without a name.
    servers.Add(makeRef<CPropWireObject>());
    m_directory.doQuery(m_store, u"SELECT x", servers);
    ASSERT_EQ(servers.GetSize(), 6U) << "appended";
    EXPECT_EQ(namesOf(servers), (Texts{"", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(number(servers[5], WP_SI_ID_N), 15);
    EXPECT_EQ(text(servers[5], WP_SI_SERVER_KIND_N), u"pageserver");
    EXPECT_EQ(m_log->queryArguments, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1200, 0}}));
    EXPECT_EQ(m_log->batchArguments, (std::vector<std::int32_t>{1200, 1200}));
    EXPECT_EQ(m_log->iteratorFrees, 1);
    EXPECT_THAT(diagnostics.traces(), Contains("Query from cms: SELECT x"));
    EXPECT_THAT(diagnostics.traces(), Contains("RawCMSDirectory::QueryEx() returned 5 objects\n"));
}

// The query brings a and b, batch 1 brings c and d, and batch 2 fails before e arrives. doQuery
// lets the CORBA exception through as it is and leaves the four objects already read in the list,
// so a caller that catches it holds a partial answer. Turning it into a framework error is the
// work of find().
TEST_F(StoreQueries, FreesTheIteratorWhenABatchIsLost) {
    answer([](std::u16string_view) {
        return StoreAnswer{
            .objects = {server(1, u"a"), server(2, u"b"), server(3, u"c"), server(4, u"d"), server(5, u"e")},
            .failingBatch = 2};
    });
    ServerBags servers;
    EXPECT_THROW(m_directory.doQuery(m_store, u"SELECT x", servers), CORBA_TRANSIENT);
    EXPECT_EQ(namesOf(servers), (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(m_log->iteratorFrees, 1);
}

/// A store of its own, served by the test process, which gives `batchSize` objects a batch.
struct OwnStore {
    // The script ignores the query and returns a copy of the stored answer each time, so one store
    // can be asked repeatedly. The answer is moved into the lambda, which lets a large one be
    // passed in without a further copy.
    OwnStore(StoreAnswer answer, std::uint32_t batchSize)
        : servant(new test::ScriptedStore([answer = std::move(answer)](std::u16string_view) { return answer; },
                                          batchSize)) {}

    test::ScriptedStore* const servant;
    const CORBA_Object_var held = servant;
    const OBObjVar<KEP_KEPi_InfoStoreEx3> store = test::referenceFrom<KEP_KEPi_InfoStoreEx3>(test::iorOf(servant));
};

/// Answers that would never end, or hold more than one answer may: each fails with the limit, having asked for no
/// batch and made no object past its bound, and frees the iterator.
TEST_F(StoreQueries, AnAnswerPastItsBoundsFailsWithTheLimitAndHoldsNoMore) {
    // mostBatches counts the reply to the query itself as the first batch. mostObjects bounds what
    // may be left in the caller's list after the failure, and `says` is a part of the message that
    // names the limit which was hit.
    struct Row {
        const char* what;
        StoreAnswer answer;
        std::uint32_t batchSize;
        std::size_t mostBatches;
        std::size_t mostObjects;
        const char* says;
    };
    // The limits come from the header, while the messages expected below spell 65536 and 16 out,
    // so a changed limit has to be changed in both places.
    const std::size_t batches = kMaxQueryBatches, empty = kMaxEmptyBatches;
    // Row one gains one object a batch, so the same bound serves for batches and objects. Row two
    // allows the reply with the one real object and then 16 empty ones, 17 in all. Row three fits
    // into the first reply and must fail before an object is made: 512 MiB spread over 900,000
    // objects is about 596 bytes each, so an object with nothing in it still has to be counted at
    // more than that.
    const Row rows[] = {
        {"one small object a batch for ever",
         {.objects = {server(1, u"a")}, .forEver = {{server(2, u"b")}}},
         2,
         batches,
         batches,
         "after 65536 batches, the most that one answer may have"},
        {"empty batches for ever",
         {.objects = {server(1, u"a")}, .forEver = {{}}},
         2,
         empty + 1,
         1,
         "brought nothing in 16 batches in a row"},
        {"objects with nothing in them, more than an answer may hold, in one batch",
         {.objects = std::vector<InfoObject>(900000)},
         1000000,
         1,
         0,
         "more than the 512 MiB that one answer may hold"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A store for each row, because the batch size is fixed at construction and the log has to
        // start from zero.
        OwnStore own(row.answer, row.batchSize);
        ServerBags servers;
        try {
            m_directory.doQuery(own.store, u"SELECT x", servers);
            ADD_FAILURE() << "no exception";
        } catch (const CORBA_IMP_LIMIT& error) {
            EXPECT_THAT(error.what(), HasSubstr(row.says));
        }
        // The query's own reply is not in batchArguments, hence the 1: in the row of empty
        // batches, 16 fetches make 17.
        const std::size_t asked = 1 + own.servant->log->batchArguments.size();
        EXPECT_LE(asked, row.mostBatches);
        EXPECT_LE(servers.GetSize(), row.mostObjects);
        // Compared with the number of iterators opened and not with 1, so the check also holds for
        // an answer that fits into the first reply and needs no iterator.
        EXPECT_EQ(own.servant->log->iteratorFrees, own.servant->log->iterators.load());
    }
}

/// 100,000 servers, as the handlers ask for them, in batches of two.
TEST_F(StoreQueries, AnHonestAnswerOfAHundredThousandServersInSmallBatchesIsWhole) {
    // Gives each object a bulky text of 4 + 328 = 332 characters. The test compares it as text and
    // does not resolve it.
    const std::u16string ior = u"IOR:" + std::u16string(328, u'0');
    StoreAnswer answer;
    for (std::uint32_t i = 1; i <= 100000; ++i) {
        const std::u16string number = readableWide(std::to_string(i));
        answer.objects.push_back(
            {.uid = i,
             .name = u"server-" + number,
             .texts = {{WP_SI_SERVER_NAME_N, u"127.0.0.1:" + number},
                       {WP_SI_SERVER_KIND_N, u"pageserver"},
                       {WP_SI_SERVER_IOR_N, ior}},
             .longs = {{WP_SI_SERVER_IS_ALIVE_N, 1}, {WP_SI_TIMESTAMP_N, 1700000000}, {WP_SI_DISABLED_N, 0}}});
    }
    // Two objects a batch make 50,000 replies, which stays below the 65,536 that one answer may
    // have. The limit therefore has to count replies: counting the 100,000 objects against it
    // would refuse this answer.
    OwnStore own(std::move(answer), 2);
    ServerBags servers;
    m_directory.doQuery(own.store, u"SELECT SI_SERVER_NAME, SI_SERVER_IOR", servers);
    ASSERT_EQ(servers.GetSize(), 100000U);
    // Ids start at 1, so index 99999 holds "server-100000". Checking the last object shows that
    // the end of the answer arrived, in order and with its long text intact.
    EXPECT_EQ(text(servers[99999], WP_SI_NAME_N), u"server-100000");
    EXPECT_EQ(text(servers[99999], WP_SI_SERVER_IOR_N), ior);
    EXPECT_EQ(own.servant->log->iteratorFrees, 1);
}

// Groups 5 and 6 are asked for together. Group 5 names the subgroups 7 and 5, of which 5 is
// already visited, so the second query asks for 7 alone. Group 7 names 6 and itself, both visited,
// and the search ends after two queries despite the cycles.
TEST_F(StoreQueries, CollectsTheMembersOfGroupsAndSubgroupsAskingEachGroupOnce) {
    answer([](std::u16string_view query) {
        StoreAnswer answer;
        // The id list at the end of the query selects the answer. Any other list gets an empty
        // one, which buildServerGroupInfo refuses as an unknown group, so asking for a group again
        // in another combination makes the test fail. Group 6 carries no subgroup property at all,
        // which has to count as having no subgroups.
        if (query.ends_with(u"(5,6)")) {
            answer.objects = {{.uid = 5,
                               .textLists = {{WP_SI_GROUP_MEMBERS_N, {u"a", u"b"}}},
                               .longLists = {{WP_SI_SUBGROUPS_N, {7, 5}}}},
                              {.uid = 6, .textLists = {{WP_SI_GROUP_MEMBERS_N, {u"c"}}}}};
        } else if (query.ends_with(u"(7)")) {
            answer.objects = {{.uid = 7,
                               .textLists = {{WP_SI_GROUP_MEMBERS_N, {u"A", u"d"}}},
                               .longLists = {{WP_SI_SUBGROUPS_N, {6, 7}}}}};
        }
        return answer;
    });
    SISet<std::int32_t> visited;
    SISet<SWCharString> members;
    m_directory.buildServerGroupInfo({5, 6}, m_store, visited, members);
    EXPECT_EQ(
        textsOf(m_log->queries()),
        (Texts{"SELECT SI_GROUP_MEMBERS, SI_SUBGROUPS FROM CI_SYSTEMOBJECTS WHERE SI_OBTYPE = 17 AND SI_ID in (5,6)",
               "SELECT SI_GROUP_MEMBERS, SI_SUBGROUPS FROM CI_SYSTEMOBJECTS WHERE SI_OBTYPE = 17 AND SI_ID in (7)"}));
    // Member names differ by letter case: "A" from group 7 and "a" from group 5 are two members.
    EXPECT_EQ(members, (SISet<SWCharString>{u"A", u"a", u"b", u"c", u"d"}));
    // The visited set holds the groups asked for at the start as well as those found on the way;
    // it is what ends a cycle.
    EXPECT_EQ(visited, (SISet<std::int32_t>{5, 6, 7}));
}

// The group claims 2,147,483,647 entries and brings two. Reading has to go by the entries that are
// there, since reserving space or looping by the claim would exhaust memory or time.
TEST_F(StoreQueries, AGroupThatClaimsMoreMembersThanItHasCostsOnlyWhatItHas) {
    answer([](std::u16string_view) {
        return StoreAnswer{.objects = {{.uid = 5,
                                        .textLists = {{WP_SI_GROUP_MEMBERS_N, {u"a", u"b"}}},
                                        .longLists = {{WP_SI_SUBGROUPS_N, {}}},
                                        .claimedTotal = 0x7FFFFFFF}}};
    });
    SISet<std::int32_t> visited;
    SISet<SWCharString> members;
    m_directory.buildServerGroupInfo({5}, m_store, visited, members);
    EXPECT_EQ(members, (SISet<SWCharString>{u"a", u"b"}));
}

// An empty answer to the group query is an error and not an empty member set. The ids asked for,
// joined as "8,9", become the parameter of the message, and the query goes into the details.
TEST_F(StoreQueries, AnUnknownGroupIsRefused) {
    answer([](std::u16string_view) { return StoreAnswer{}; });
    SISet<std::int32_t> visited;
    SISet<SWCharString> members;
    const KEPFrameworkException error = failureOf([&] {
        m_directory.buildServerGroupInfo({8, 9}, m_store, visited, members);
    });
    EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_GROUP_NOT_FOUND);
    EXPECT_EQ(error.getResId(), 61305U);
    EXPECT_THAT(readableAnsi(error.details()), HasSubstr("SI_ID in (8,9)"));
    EXPECT_THAT(error.getSubstParam(), ElementsAre(u"8,9"));
}

TEST_F(StoreQueries, FreeingTheStoreNeverThrows) {
    const test::CapturedDiagnostics diagnostics;
    // A null store is accepted and reaches no servant: the count is 1 after the next call, not 2.
    OpenDirectory::freeResource(nullptr);
    OpenDirectory::freeResource(m_store);
    EXPECT_EQ(m_log->storeFrees, 1);
    // The release now fails at the store. The call still arrives, so the count goes to 2, but the
    // error ends as a trace. find() frees the store on its error paths too, where a second
    // exception would hide the one being reported.
    m_servant->freeFails = true;
    OpenDirectory::freeResource(m_store);
    EXPECT_EQ(m_log->storeFrees, 2);
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("Warning - find(): failed to release resource, reason:")));
}

/// The central server "cmsN" of the cluster c1, found through the service manager: its port gives its factory, and its
/// info store lists the central servers, and answers the other queries as the test says.
class DirectoryFind : public testing::Test {
protected:
    // Runs once for the suite, with the ORB ready before the service manager is set up. The tests
    // share that manager, so SetUp installs its own directories each time and each test uses a
    // central server name of its own.
    static void SetUpTestSuite() {
        test::loopbackOrb();
        ServiceMgrFactory::init();
    }

    /// The directory that stands for the central server's port.
    class Port : public IDirectory {
    public:
        explicit Port(SWCharString ior) : m_ior(std::move(ior)) {}
        // Ignores what is asked and answers with one bag that holds the factory's reference, so
        // any central server name leads to this test's factory. The list is replaced, not
        // extended.
        void find(const CSmartRefCountPtr<ServerSpec>&, const SWCharString&, const SWCharString&, int,
                  ServerBags& servers) override {
            servers.RemoveAll();
            CSmartRefCountPtr<CPropWireObject> bag = makeRef<CPropWireObject>();
            bag->AddProperty(WP_SI_SERVER_IOR_N, m_ior, 0);
            servers.Add(bag);
        }

    private:
        SWCharString m_ior;
    };

    // Both directories have to be in place before the lookup, which goes through them to reach the
    // central server. Looking the info store up once here makes the handler send its own query of
    // the central servers before the counts are taken. A failed ASSERT in SetUp keeps the test
    // body from running.
    void SetUp() override {
        const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
        ASSERT_TRUE(manager);
        manager->setCMSDirectory(makeRef<Port>(SWCharStringFromAnsi(test::iorOf(m_factory))));
        manager->setDirectory(makeRef<RawCMSDirectory>());
        CSmartRefCountPtr<ServerSpec> cmsSpec = makeRef<ServerSpec>(m_cms, ServerKinds::CMS, m_cms);
        const CORBA_Object_var store = manager->getUnmanagedService(u"InfoStore", cmsSpec, u"");
        ASSERT_TRUE(store) << "the central server is reached";
        // Marks where the test's own traffic begins. Without these two marks queries() and frees()
        // would include what the lookup above caused.
        m_queriesBefore = m_log->queries().size();
        m_freesBefore = m_log->storeFrees;
    }

    void answer(test::ScriptedStore::Script script) { m_script = std::move(script); }

    /// The queries sent by the test itself.
    Texts queries() const {
        // Skips the queries logged before the mark. This relies on the log growing at its end and
        // on SetUp having run.
        const Texts all = textsOf(m_log->queries());
        return {all.begin() + static_cast<std::ptrdiff_t>(m_queriesBefore), all.end()};
    }
    int frees() const { return m_log->storeFrees - m_freesBefore; }

    // Every spec names this test's central server and the cluster "@c1", the cluster that
    // centralServers() reports without the "@". Group 0 with GROUP_UNSPECIFIED stands for no
    // group.
    CSmartRefCountPtr<ServerSpec> spec(const SWCharString& name, const SWCharString& kind, int group = 0,
                                       int groupMode = ServerSpec::GROUP_UNSPECIFIED) const {
        return makeRef<ServerSpec>(name, kind, m_cms, u"@c1", true, group, groupMode);
    }

    // Takes an rvalue so that a test can pass a temporary directory. The list is new at each call,
    // so tests that look at appending, clearing or a list after a failure call the directory's
    // find() themselves.
    ServerBags find(RawCMSDirectory&& directory, const CSmartRefCountPtr<ServerSpec>& wanted, int matchMode = 0) {
        ServerBags servers;
        directory.find(wanted, u"vema:iiop://;S2SDSCVRY=true", u"SI_NAME, SI_SERVER_KIND", matchMode, servers);
        return servers;
    }

    static inline int s_next = 0;
    // The counter goes up before it is used, giving "cms1", "cms2" and so on. As the service
    // manager outlives a single test, a new name keeps a test from meeting a connection made for
    // the central server of an earlier one.
    const SWCharString m_cms = u"cms" + SWCharStringFromAscii(std::to_string(++s_next));

    /// The answer to the handler's own query of the central servers.
    StoreAnswer centralServers() const {
        // The object with id 4 carries the cluster name and the other one is the central server,
        // alive and reachable through the factory. m_factory is declared further down; that is
        // fine because this runs when a query arrives, after construction.
        return StoreAnswer{.objects = {{.uid = 4, .name = u"cluster", .texts = {{WP_SI_CLUSTER_NAME_N, u"c1"}}},
                                       {.uid = 100,
                                        .name = m_cms,
                                        .texts = {{WP_SI_SERVER_NAME_N, m_cms},
                                                  {WP_SI_SERVER_IOR_N, SWCharStringFromAnsi(test::iorOf(m_factory))}},
                                        .longs = {{WP_SI_SERVER_IS_ALIVE_N, 1}}}}};
    }

    // The beginning of the select list tells the handler's own query from the test's. A test must
    // not ask for properties in this same order, or it would get the central servers in place of
    // its scripted answer. With no script set, as during SetUp, other queries get an empty answer.
    test::ScriptedStore* const m_servant = new test::ScriptedStore([this](std::u16string_view query) {
        if (query.starts_with(u"SELECT SI_SERVER_NAME, SI_SERVER_IS_ALIVE, SI_SERVER_IOR, SI_CLUSTER_NAME ")) {
            return centralServers();
        }
        return m_script ? m_script(query) : StoreAnswer{};
    });
    const CORBA_Object_var m_store = m_servant;
    const std::shared_ptr<test::StoreLog> m_log = m_servant->log;
    // Receives the store it hands out, so it has to be declared after m_store. The next member
    // takes over its reference.
    test::CentralFactory* const m_factoryServant = new test::CentralFactory(m_store);
    const CORBA_Object_var m_factory = m_factoryServant;
    std::size_t m_queriesBefore = 0;
    int m_freesBefore = 0;

private:
    test::ScriptedStore::Script m_script;
};

// An empty name leaves the name condition out of the query. Without a group each server still gets
// a group id of 0, and a kind other than the central server's gets no cluster name.
TEST_F(DirectoryFind, AsksForEveryServerOfAKindWithoutAName) {
    answer([](std::u16string_view) { return StoreAnswer{.objects = {server(21, u"p1"), server(22, u"p2")}}; });
    const ServerBags servers = find(RawCMSDirectory(), spec(u"", u"pageserver"));
    EXPECT_THAT(queries(), ElementsAre("SELECT SI_NAME, SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND "
                                       "SI_SERVER_KIND = 'pageserver') ORDER BY SI_NAME ASC"));
    EXPECT_EQ(namesOf(servers), (Texts{"p1", "p2"}));
    EXPECT_EQ(number(servers[0], WP_SI_GROUP_ID_N), 0);
    EXPECT_FALSE(servers[0]->isExistingPropName(WP_SI_CLUSTER_NAME_N));
    EXPECT_EQ(frees(), 1);
}

TEST_F(DirectoryFind, QuotesTheNameAndTheKindSoThatNoValueEndsItsLiteral) {
    answer([](std::u16string_view) { return StoreAnswer{.objects = {server(21, u"o'brien")}}; });
    find(RawCMSDirectory(), spec(u"o'brien", u"page'server"));
    // Match mode 1 compares with `like` and leaves the % as it is. The quote in the name is
    // doubled, so `o%') OR (1=1` becomes 'o%'') OR (1=1' and the whole of it stays inside one
    // literal.
    find(RawCMSDirectory(), spec(u"o%') OR (1=1", u"pageserver"), 1);
    EXPECT_THAT(queries(),
                ElementsAre(HasSubstr("WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = 'page''server' AND SI_NAME = "
                                      "'o''brien') ORDER"),
                            HasSubstr("AND SI_NAME like 'o%'') OR (1=1') ORDER")));
}

// The cluster object stands between the two servers, so the name has to reach the server read
// before it as well. "c9" comes out as "@c9" although the spec says "@c1": the store's answer
// decides, not the spec.
TEST_F(DirectoryFind, GivesTheCentralServersTheirClusterAndLeavesTheClusterObjectOut) {
    answer([](std::u16string_view) {
        return StoreAnswer{.objects = {server(100, u"cmsA"),
                                       {.uid = 4, .name = u"cluster", .texts = {{WP_SI_CLUSTER_NAME_N, u"c9"}}},
                                       server(101, u"cmsB")}};
    });
    // An empty kind drops the kind condition, yet the query still fetches object 4 and the servers
    // still get their cluster.
    for (const char16_t* kind : {u"dmr", u""}) {
        const ServerBags servers = find(RawCMSDirectory(), spec(u"", kind));
        EXPECT_EQ(namesOf(servers), (Texts{"cmsA", "cmsB"}));
        for (const auto& bag : servers) EXPECT_EQ(text(bag, WP_SI_CLUSTER_NAME_N), u"@c9");
    }
    EXPECT_THAT(queries(), ElementsAre("SELECT SI_NAME, SI_SERVER_KIND, SI_CLUSTER_NAME FROM CI_SYSTEMOBJS WHERE "
                                       "(SI_ID=4) OR (SI_PARENTID=16 AND SI_SERVER_KIND = 'dmr') ORDER BY SI_NAME ASC",
                                       "SELECT SI_NAME, SI_SERVER_KIND, SI_CLUSTER_NAME FROM CI_SYSTEMOBJS WHERE "
                                       "(SI_ID=4) OR (SI_PARENTID=16) ORDER BY SI_NAME ASC"));
}

TEST_F(DirectoryFind, FindsNothingWithoutServersOrWithoutANamedCluster) {
    const InfoObject unnamedCluster{.uid = 4, .name = u"cluster"};
    const InfoObject cluster{.uid = 4, .name = u"cluster", .texts = {{WP_SI_CLUSTER_NAME_N, u"c9"}}};
    // In turn: no objects, a server without the cluster object, a server with a cluster object
    // that has no name, and a cluster without servers. Each one counts as not found, with the
    // wanted name as the message's parameter.
    const std::vector<std::vector<InfoObject>> answers = {
        {}, {server(100, u"cmsA")}, {server(100, u"cmsA"), unnamedCluster}, {cluster}};
    for (const auto& objects : answers) {
        // Capturing by reference is enough, as the query is made within the same turn of the loop.
        answer([&](std::u16string_view) { return StoreAnswer{.objects = objects}; });
        ServerBags servers;
        const KEPFrameworkException error =
            failureOf([&] { RawCMSDirectory().find(spec(u"named", u"dmr"), u"", u"SI_NAME", 0, servers); });
        EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_NOT_FOUND);
        EXPECT_EQ(error.getResId(), 61303U);
        EXPECT_THAT(readableAnsi(error.details()), HasSubstr("SELECT SI_NAME, SI_CLUSTER_NAME FROM CI_SYSTEMOBJS"));
        EXPECT_THAT(error.getSubstParam(), ElementsAre(u"named"));
    }
    EXPECT_EQ(frees(), 4) << "the info store is freed on every way out";
}

// Group 5 names itself as a subgroup and still costs one query per find. Both modes return all
// three servers: find() marks members with the group id and others with 0, and leaves it to its
// caller to choose among them. "P3" does not mark "p3".
TEST_F(DirectoryFind, MarksTheMembersOfTheGroupEvenThroughACycleOfSubgroups) {
    answer([](std::u16string_view query) {
        if (query.find(u"SI_OBTYPE = 17") == query.npos) {
            return StoreAnswer{.objects = {server(21, u"p1"), server(22, u"p2"), server(23, u"p3")}};
        }
        return StoreAnswer{.objects = {{.uid = 5,
                                        .textLists = {{WP_SI_GROUP_MEMBERS_N, {u"p1", u"P3"}}},
                                        .longLists = {{WP_SI_SUBGROUPS_N, {5}}}}}};
    });
    for (const int mode : {ServerSpec::GROUP_FORCED, ServerSpec::GROUP_PREFERRED}) {
        const ServerBags servers = find(RawCMSDirectory(), spec(u"", u"pageserver", 5, mode));
        ASSERT_EQ(servers.GetSize(), 3U);
        EXPECT_EQ(number(servers[0], WP_SI_GROUP_ID_N), 5);
        EXPECT_EQ(number(servers[1], WP_SI_GROUP_ID_N), 0);
        EXPECT_EQ(number(servers[2], WP_SI_GROUP_ID_N), 0) << "letter case counts";
    }
    // The group is read before the servers, and again at each find.
    EXPECT_THAT(queries(), ElementsAre(HasSubstr("SI_ID in (5)"), HasSubstr("SI_SERVER_KIND = 'pageserver'"),
                                       HasSubstr("SI_ID in (5)"), HasSubstr("SI_SERVER_KIND = 'pageserver'")));
}

// The server query would succeed, but the group query comes first and its empty answer ends the
// find with the group error. The info store is freed on this path as well.
TEST_F(DirectoryFind, AnUnknownGroupFailsAlthoughThereAreServers) {
    answer([](std::u16string_view query) {
        return query.find(u"SI_OBTYPE = 17") == query.npos ? StoreAnswer{.objects = {server(21, u"p1")}}
                                                           : StoreAnswer{};
    });
    ServerBags servers;
    const KEPFrameworkException error = failureOf([&] {
        RawCMSDirectory().find(spec(u"", u"pageserver", 77, ServerSpec::GROUP_FORCED), u"", u"SI_NAME", 0, servers);
    });
    EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_GROUP_NOT_FOUND);
    EXPECT_EQ(frees(), 1);
}

TEST_F(DirectoryFind, TurnsTheServersErrorsIntoFrameworkErrors) {
    const test::CapturedDiagnostics diagnostics;
    // The store's own exception keeps its text as details, while a CORBA system exception gets
    // another code and resource id. Null details mean that the row does not check them.
    const struct {
        std::function<void()> raise;
        KEPFrameworkException::ErrorCodes code;
        std::uint32_t resource;
        const char16_t* details;
    } cases[] = {
        {[] { throw KEP_kep_abuse(-12, {}, CORBA_WString_var(u"store refused"), {}); },
         KEPFrameworkException::SERVER_ERROR, 61304, u"store refused"},
        {[] { throw CORBA_NO_RESOURCES("busy"); }, KEPFrameworkException::CORBA_SYSTEM_ERROR, 61301, nullptr},
    };
    for (const auto& row : cases) {
        answer([&](std::u16string_view) { return StoreAnswer{.raise = row.raise}; });
        ServerBags servers;
        const KEPFrameworkException error =
            failureOf([&] { RawCMSDirectory().find(spec(u"", u"pageserver"), u"", u"SI_NAME", 0, servers); });
        EXPECT_EQ(error.errCode(), row.code);
        EXPECT_EQ(error.getResId(), row.resource);
        if (row.details) {
            EXPECT_EQ(error.details(), row.details);
        }
        // The parameter is the central server's name, as the failure concerns that server and not
        // the kind being looked for.
        EXPECT_THAT(error.getSubstParam(), ElementsAre(m_cms));
    }
    EXPECT_EQ(frees(), 2);
    EXPECT_THAT(diagnostics.traces(),
                Contains("Warning - find(): server error, errorCode:-12, details:store refused, server:" +
                         readableAnsi(m_cms)));
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("Warning - find(): system exception, reason:")));
}

// The query brings a and b, and fetching c fails. doQuery frees the iterator and lets the CORBA
// exception out; find() frees the store and turns the exception into a framework error.
TEST_F(DirectoryFind, ALostBatchIsASystemErrorAndFreesBoth) {
    answer([](std::u16string_view) {
        return StoreAnswer{.objects = {server(1, u"a"), server(2, u"b"), server(3, u"c")}, .failingBatch = 1};
    });
    ServerBags servers;
    EXPECT_EQ(
        failureOf([&] { RawCMSDirectory().find(spec(u"", u"pageserver"), u"", u"SI_NAME", 0, servers); }).errCode(),
        KEPFrameworkException::CORBA_SYSTEM_ERROR);
    EXPECT_EQ(frees(), 1);
    // Both counts run from the creation of the store and include the lookup in SetUp, so they are
    // compared with each other and not with a fixed number.
    EXPECT_EQ(m_log->iteratorFrees, m_log->iterators);
}

TEST_F(DirectoryFind, NoTraceShowsTheSessionIdOfTheUri) {
    const test::CapturedDiagnostics diagnostics;
    answer([](std::u16string_view) { return StoreAnswer{.objects = {server(21, u"p1")}}; });
    ServerBags servers;
    RawCMSDirectory().find(spec(u"", u"pageserver"), u"vema:iiop://;SI_SESSIONID=5ec4e7a1", u"SI_NAME", 0, servers);
    ServerServiceDirectory().find(spec(u"", u"pageserver"), u"vema:iiop://;SI_SESSIONID=5ec4e7a1", u"SI_NAME", 0,
                                  servers);
    // One server from each directory: the service list appends to what the first find left.
    EXPECT_EQ(servers.GetSize(), 2U);
    // Shows that traces were written and captured; with none, the check after it would pass
    // without proving anything.
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("Query from cms:")));
    EXPECT_THAT(diagnostics.traces(), testing::Each(testing::Not(HasSubstr("5ec4e7a1"))));
}

TEST_F(DirectoryFind, WithoutAnInfoStoreItAssertsAndFindsNothing) {
    const test::CapturedDiagnostics diagnostics;
    // Switched off after SetUp, whose lookup needs the store. The find then asserts and returns
    // with the list cleared and no query sent, instead of throwing as it does when no server is
    // found.
    m_factoryServant->givesStore = false;
    ServerBags servers;
    servers.Add(makeRef<CPropWireObject>());
    RawCMSDirectory().find(spec(u"", u"pageserver"), u"", u"SI_NAME", 0, servers);
    EXPECT_TRUE(servers.IsEmpty());
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("Failed to narrow down the infoStore stub")));
    EXPECT_THAT(queries(), IsEmpty());
}

TEST_F(DirectoryFind, ListsTheServiceObjectsAppendingToWhatIsThere) {
    answer([](std::u16string_view) { return StoreAnswer{.objects = {server(31, u"s1"), server(32, u"s2")}}; });
    ServerBags services;
    services.Add(makeRef<CPropWireObject>());
    // The name, the kind, the group and the match mode are all given, and none of them reaches the
    // query, which selects by parent 52 alone.
    ServerServiceDirectory().find(spec(u"ignored", u"pageserver", 5, ServerSpec::GROUP_FORCED), u"",
                                  u"SI_NAME, SI_SERVICE", 1, services);
    EXPECT_EQ(namesOf(services), (Texts{"", "s1", "s2"}));
    // An empty answer is no error for the service list: the three entries stay, the empty bag and
    // the two services.
    answer([](std::u16string_view) { return StoreAnswer{}; });
    ServerServiceDirectory().find(spec(u"", u"pageserver"), u"", u"SI_NAME", 0, services);
    EXPECT_EQ(services.GetSize(), 3U);
    EXPECT_THAT(queries(),
                ElementsAre("SELECT SI_NAME, SI_SERVICE FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY "
                            "SI_NAME ASC",
                            "SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC"));
    EXPECT_EQ(frees(), 2);
}

TEST_F(DirectoryFind, TheServiceListTurnsTheServersErrorsIntoFrameworkErrors) {
    answer([](std::u16string_view) {
        return StoreAnswer{.raise = [] { throw KEP_kep_abuse(-4, {}, CORBA_WString_var(u"no"), {}); }};
    });
    ServerBags services;
    const KEPFrameworkException error =
        failureOf([&] { ServerServiceDirectory().find(spec(u"", u"pageserver"), u"", u"SI_NAME", 0, services); });
    EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_ERROR);
    EXPECT_EQ(error.getResId(), 61304U);
    // Here the parameter is the kind from the spec, whereas RawCMSDirectory reports the central
    // server's name for the same error.
    EXPECT_THAT(error.getSubstParam(), ElementsAre(u"pageserver"));
    EXPECT_EQ(frees(), 1);
}

/// A directory of central-server ports that knows none.
class NoPorts : public IDirectory {
public:
    // Leaves the list untouched, which tells the caller that no port is known, and counts the
    // call.
    void find(const CSmartRefCountPtr<ServerSpec>&, const SWCharString&, const SWCharString&, int,
              ServerBags&) override {
        ++asked;
    }

    // Atomic so that the count is right whichever thread makes the call.
    std::atomic<int> asked{0};
};

// Reaching the info store takes a directory, and RawCMSDirectory itself needs an info store, so an
// unknown port could send the lookup round in circles. The test asks for an exception after a
// bounded number of tries.
TEST(DirectoryRoad, ACentralServerThatCannotBeReachedFailsInsteadOfBeingAskedForEver) {
    test::loopbackOrb();
    ServiceMgrFactory::init();
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    ASSERT_TRUE(manager);
    const CSmartRefCountPtr<NoPorts> ports = makeRef<NoPorts>();
    manager->setCMSDirectory(ports);
    manager->setDirectory(makeRef<RawCMSDirectory>());
    ServerBags servers;
    // "nowhere" is a name that the DirectoryFind tests do not use, so a central server they
    // reached cannot answer for it.
    const CSmartRefCountPtr<ServerSpec> wanted = makeRef<ServerSpec>(u"", u"pageserver", u"nowhere");
    EXPECT_THROW(RawCMSDirectory().find(wanted, u"", u"SI_NAME", 0, servers), KEPFrameworkException);
    // The range allows a few retries without fixing their number: at least one call shows that the
    // port directory was asked, at most four that the asking stops.
    EXPECT_GE(ports->asked, 1);
    EXPECT_LE(ports->asked, 4);
    ServiceMgrFactory::release();
}

}  // namespace
