/*
 * Runs the example central server and cluster client as programs and checks what a client sees of
 * them. The tests start one or more servers, call their info store, logon, pinger and factory
 * services, and compare the returned property bags, refusal reasons and counters. The first part
 * covers queries, commits and iterators; the second covers sessions and failover tokens, first on
 * one server and then across a cluster. Helpers turn a refusal into its reason text, so that a
 * test can compare the outcome of a call as a string.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "cluster.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/exception_mapping.h"
#include "keplibhelper/wireobjhelper.h"
#include "support/diagnostics.h"
#include "support/ports.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

// One query for two kinds of object: the cluster itself, with id 4, and the central servers, which
// are the children of 16 with the kind dmr. The results are merged and sorted by name, so the
// place of the cluster among them depends on its name.
const char16_t* const kClusterQuery =
    u"SELECT SI_SERVER_NAME, SI_SERVER_IS_ALIVE, SI_SERVER_IOR, SI_CLUSTER_NAME FROM CI_SYSTEMOBJS WHERE (SI_ID=4) OR "
    u"(SI_PARENTID=16 AND SI_SERVER_KIND = 'dmr') ORDER BY SI_NAME ASC";

std::vector<std::string> namesOf(const std::vector<Found>& found) {
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const Found& object : found) names.push_back(object.name);
    return names;
}

// A missing property gives "(none)", so a comparison fails with a readable value instead of
// passing as an empty text.
std::string textOf(const CWireObject& bag, std::int32_t id) {
    SWCharString value;
    return bag.GetPropString(id, value) ? readableAnsi(value) : "(none)";
}

// The list is a nested bag whose elements are read as strings by their own ids, in the order in
// which the bag gives them.
std::vector<std::string> listOf(const CWireObject& bag, std::int32_t id) {
    const CWireObject& list = bag.GetPropBag(id);
    std::vector<std::string> items;
    for (const auto& element : ListElements(list)) {
        SWCharString item;
        list.GetPropString(element.id(), item);
        items.push_back(readableAnsi(item));
    }
    return items;
}

/// What a client reads of a refusal: the reason of the client exception that it maps to.
std::string reasonOf(const KEP_kep_abuse& refusal) {
    GenericClientException mapped;
    MapServerException(refusal, __FILE__, __LINE__, mapped);
    return readableAnsi(mapped.get_Reason());
}

/// The reason of the kep_abuse that `call` raises, or "none".
std::string refusalOf(const auto& call) {
    // Only kep_abuse is turned into text. Another exception, such as CORBA_OBJECT_NOT_EXIST,
    // passes through and fails the test.
    try {
        call();
    } catch (const KEP_kep_abuse& refusal) {
        return reasonOf(refusal);
    }
    return "none";
}

/// A server object as a server commits it.
KEP_KEPi_info_wire_ob3 serverObject(const char16_t* name, const char16_t* kind) {
    // The parent 16 is what the server queries select by, and SI_SERVER_IS_ALIVE has to be a long,
    // or the commit is refused. The address and the IOR only fill their properties; nothing here
    // connects to them.
    CWireObject bag;
    bag.SetPropString(WP_SI_SERVER_KIND_N, kind);
    bag.SetPropString(WP_SI_SERVER_NAME_N, u"127.0.0.1:1");
    bag.SetPropString(WP_SI_SERVER_IOR_N, u"IOR:00");
    bag.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
    KEP_KEPi_info_wire_ob3 object;
    object.parentId = 16;
    object.name = name;
    object.propBag = bag.MakeURLA().c_str();
    return object;
}

// Sends the objects as one batch with the tag 1200 and the options 0; a query with another tag or
// other options is refused. The committed objects that come back are dropped.
void commit(KEP_KEPi_InfoStoreEx3* store, std::vector<KEP_KEPi_info_wire_ob3> objects) {
    KEP_KEPi_InfoWireObjects3 batch;
    for (auto& object : objects) batch.append(std::move(object));
    KEP_KEPi_InfoWireObjects3_var committed;
    store->commitEx3(1200, 0, batch, committed.out());
}

TEST(CentralServer, TheClusterQueryFindsTheClusterAndItselfWithOnlyTheSelectedProperties) {
    CentralServer central({"--name", "cms1", "--cluster", "sales"});
    const auto found = central.query(kClusterQuery);

    ASSERT_THAT(namesOf(found), ElementsAre("cms1", "sales"));
    EXPECT_EQ(found[1].uid, 4U);
    // The query selects four properties, but an object carries just those that it has. The cluster
    // has only its name to give, and the server below has the other three.
    EXPECT_THAT(propertyNames(found[1].bag), ElementsAre("SI_CLUSTER_NAME"));
    EXPECT_EQ(textOf(found[1].bag, WP_SI_CLUSTER_NAME_N), "sales");

    const CWireObject& server = found[0].bag;
    EXPECT_THAT(propertyNames(server), ElementsAre("SI_SERVER_IOR", "SI_SERVER_IS_ALIVE", "SI_SERVER_NAME"));
    EXPECT_EQ(textOf(server, WP_SI_SERVER_NAME_N), central.address);
    EXPECT_EQ(textOf(server, WP_SI_SERVER_IOR_N), central.ior);
    EXPECT_TRUE(server.isLongProp(WP_SI_SERVER_IS_ALIVE_N));
    std::int32_t alive = 0;
    EXPECT_TRUE(server.GetPropLong(WP_SI_SERVER_IS_ALIVE_N, alive) && alive == 1);
}

TEST(CentralServer, ServerQueriesSelectByKindAndByNameOrPattern) {
    CentralServer central({"--name", "cms1"});
    const auto store = central.infoStore();
    commit(store, {serverObject(u"alpha", u"vuz"), serverObject(u"beta", u"vuz"), serverObject(u"O'Hara", u"vuz"),
                   serverObject(u"gamma", u"report")});
    const auto serversWhere = [&](const std::u16string& terms) {
        const std::u16string text =
            u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16" + terms + u") ORDER BY SI_NAME ASC";
        return namesOf(queryAll(store, text.c_str()));
    };

    EXPECT_THAT(serversWhere(u" AND SI_SERVER_KIND = 'vuz'"), ElementsAre("alpha", "beta", "O'Hara"));
    // Without a kind the server lists itself too. The order ignores case: gamma stands before
    // O'Hara, although a capital O has a lower code than a small g.
    EXPECT_THAT(serversWhere(u""), ElementsAre("alpha", "beta", "cms1", "gamma", "O'Hara"));
    EXPECT_THAT(serversWhere(u" AND SI_SERVER_KIND = 'VUZ' AND SI_NAME = 'BETA'"), ElementsAre("beta"));
    // A quote inside a literal is written twice, and the doubled quote stands for one in the name.
    EXPECT_THAT(serversWhere(u" AND SI_SERVER_KIND = 'vuz' AND SI_NAME = 'O''Hara'"), ElementsAre("O'Hara"));
    // The pattern wants an a, any one character and an a at the end. O'Hara ends in "ara" and
    // fits; alpha, beta and gamma end in "pha", "eta" and "mma" and do not.
    EXPECT_THAT(serversWhere(u" AND SI_NAME like '%a_a'"), ElementsAre("O'Hara"));
    EXPECT_THAT(serversWhere(u" AND SI_NAME like '%A'"), ElementsAre("alpha", "beta", "gamma", "O'Hara"));
    // Both terms must hold for the same object: alpha exists, but its kind is vuz.
    EXPECT_THAT(serversWhere(u" AND SI_SERVER_KIND = 'dmr' AND SI_NAME = 'alpha'"), ElementsAre());
}

TEST(CentralServer, AGroupQueryGivesTheMembersAndSubgroupsOfTheAskedGroups) {
    // Members stand before the slash and subgroups after it, so group 103 has neither. The query
    // leaves out 103, which must not come back merely because it is a subgroup of 101, and asks
    // for 999, which does not exist and is passed over without a refusal.
    CentralServer central({"--group", "101=alpha,beta/102,103", "--group", "102=gamma", "--group", "103="});
    const auto found = central.query(
        u"SELECT SI_GROUP_MEMBERS, SI_SUBGROUPS FROM CI_SYSTEMOBJECTS "
        u"WHERE SI_OBTYPE = 17 AND SI_ID in (101,102,999)");

    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].uid, 101U);
    EXPECT_THAT(propertyNames(found[0].bag), ElementsAre("SI_GROUP_MEMBERS", "SI_SUBGROUPS"));
    EXPECT_THAT(listOf(found[0].bag, WP_SI_GROUP_MEMBERS_N), ElementsAre("alpha", "beta"));
    EXPECT_THAT(listOf(found[0].bag, WP_SI_SUBGROUPS_N), ElementsAre("102", "103"));
    EXPECT_EQ(found[1].uid, 102U);
    EXPECT_THAT(listOf(found[1].bag, WP_SI_GROUP_MEMBERS_N), ElementsAre("gamma"));
    EXPECT_THAT(listOf(found[1].bag, WP_SI_SUBGROUPS_N), ElementsAre());
}

TEST(CentralServer, AServiceQueryListsTheServicesByName) {
    // The services are given in an order that differs from the order of their names, so the result
    // shows that the server sorts them.
    CentralServer central({"--service", "c2=Zeta", "--service", "c1=Alpha"});
    const auto found = central.query(
        u"SELECT SI_NAME, SI_CUID FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY "
        u"SI_NAME ASC");

    ASSERT_THAT(namesOf(found), ElementsAre("Alpha", "Zeta"));
    EXPECT_THAT(propertyNames(found[0].bag), ElementsAre("SI_NAME", "SI_CUID"));
    EXPECT_EQ(textOf(found[0].bag, WP_SI_CUID_N), "c1");
    EXPECT_EQ(textOf(found[1].bag, WP_SI_CUID_N), "c2");
}

TEST(CentralServer, LongResultsComeInBatchesAndEveryObjectIsCountedUntilFreed) {
    CentralServer central({"--batch-size", "2"});
    const auto store = central.infoStore();
    commit(store, {serverObject(u"s1", u"vuz"), serverObject(u"s2", u"vuz"), serverObject(u"s3", u"vuz"),
                   serverObject(u"s4", u"vuz"), serverObject(u"s5", u"vuz")});
    // The store itself counts as one unfreed object, which is the base for the counts below.
    EXPECT_EQ(central.counter("unfreed"), 1);

    int batches = 0;
    const char16_t* const text =
        u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = "
        u"'vuz') ORDER BY SI_NAME ASC";
    EXPECT_THAT(namesOf(queryAll(store, text, &batches)), ElementsAre("s1", "s2", "s3", "s4", "s5"));
    // Five objects in batches of two come as 2, 2 and 1. Afterwards the count is back at 1, so the
    // iterator of the query has been freed.
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(central.counter("unfreed"), 1);

    KEP_KEPi_InfoWireObjects3_var first;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store->queryEx3(1200, 0, text, first.out(), rest.out());
    // This query is left open after its first batch, so the store and its iterator both count.
    // Freeing the iterator and then the store brings the count to 0, and a further call on the
    // store finds no object.
    EXPECT_EQ(central.counter("unfreed"), 2);
    rest->free();
    store->free();
    EXPECT_EQ(central.counter("unfreed"), 0);
    EXPECT_THROW(store->free(), CORBA_OBJECT_NOT_EXIST);
    EXPECT_EQ(central.finish(), 0);
}

TEST(CentralServer, RefusesWhatAClientShouldNotSend) {
    CentralServer central;
    const auto store = central.infoStore();
    const auto refusalOfQuery = [&](const char16_t* text) { return refusalOf([&] { queryAll(store, text); }); };
    // Each row departs from an accepted query, mostly at one place. In the first, the single quote
    // in O'Hara ends the literal after the O, so the parser wants the closing of the query there.
    // A comma without a space after it makes "SI_NAME,SI_CUID" one unknown property name.
    // CI_SYSTEMOBJECTS is a known table, but not for this condition, and keywords must be in
    // capitals.
    const struct {
        const char16_t* query;
        const char* reason;
    } queries[] = {
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_NAME = 'O'Hara') ORDER BY SI_NAME ASC",
         "expected \") ORDER BY SI_NAME ASC\""},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_NAME = 'x) ORDER BY SI_NAME ASC",
         "unterminated literal"},
        {u"SELECT SI_NAME, NO_SUCH_PROPERTY FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC",
         "unknown property"},
        {u"SELECT SI_NAME,SI_CUID FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC", "unknown property"},
        {u"SELECT SI_NAME FROM CI_OTHER WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC", "unknown table"},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC", "expected"},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52", "expected"},
        {u"select SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC", "expected \"SELECT \""},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC; DROP", "unexpected text"},
        {u"SELECT SI_GROUP_MEMBERS FROM CI_SYSTEMOBJECTS WHERE SI_OBTYPE = 17 AND SI_ID in ()", "expected a number"},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE (SI_ID=4) OR (SI_PARENTID=16 AND SI_SERVER_KIND = 'vuz') ORDER BY "
         u"SI_NAME ASC",
         "the cluster object goes only with central servers"},
    };
    for (const auto& row : queries) {
        EXPECT_THAT(refusalOfQuery(row.query), HasSubstr(row.reason)) << readableAnsi(row.query);
    }

    // This text is accepted by itself, so the two refusals below can only come from the tag and
    // from the options.
    const char16_t* const good = u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC";
    KEP_KEPi_InfoWireObjects3_var objects;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    EXPECT_THAT(refusalOf([&] { store->queryEx3(1201, 0, good, objects.out(), rest.out()); }), HasSubstr("tag"));
    EXPECT_THAT(refusalOf([&] { store->queryEx3(1200, 1, good, objects.out(), rest.out()); }), HasSubstr("options"));
    EXPECT_THAT(refusalOf([&] { commit(store, {serverObject(u"", u"vuz")}); }), HasSubstr("name"));
    auto notAlive = serverObject(u"s", u"vuz");
    // The bag is decoded from the property text of the object, the long is replaced by a boolean
    // of the same value, and the bag is encoded again. The refusal therefore concerns the type and
    // not the value.
    CWireObject bag(SAsciiString(notAlive.propBag.view()));
    bag.RemovePropW(WP_SI_SERVER_IS_ALIVE_N);
    bag.SetPropBoolean(WP_SI_SERVER_IS_ALIVE_N, 1);
    notAlive.propBag = bag.MakeURLA().c_str();
    EXPECT_THAT(refusalOf([&] { commit(store, {notAlive}); }), HasSubstr("SI_SERVER_IS_ALIVE must be a long"));
}

TEST(CentralServer, ABatchQueryAnswersEachTextAsAQueryAndRefusesTheWholeBatchForOneBadText) {
    CentralServer central({"--service", "c1=Alpha", "--batch-size", "2"});
    const auto store = central.infoStore();
    commit(store, {serverObject(u"s1", u"vuz"), serverObject(u"s2", u"vuz"), serverObject(u"s3", u"vuz")});
    const char16_t* const servers =
        u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = 'vuz') ORDER BY "
        u"SI_NAME ASC";
    const char16_t* const services = u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC";

    KEP_KEPi_InfoWireObjectsBatch3_var objects;
    KEP_KEPi_InfoObjectWireIteratorBatch3_var rests;
    // The answer has one entry for each text in both sequences, in the order of the texts. The
    // three servers need a second batch at a size of two, so the first entry has an iterator; the
    // one service fits, so the second entry has none.
    store->batchQuery(1200, {servers, services}, objects.out(), rests.out());
    ASSERT_EQ(objects->length(), 2U);
    ASSERT_EQ(rests->length(), 2U);
    std::vector<Found> found;
    append((*objects)[0], found);
    ASSERT_NE((*rests)[0], nullptr);
    CORBA_Boolean more = true;
    KEP_KEPi_InfoWireObjects3_var batch;
    (*rests)[0]->getNextBatchEx3(1200, batch.out(), more);
    append(*batch, found);
    EXPECT_FALSE(more);
    EXPECT_THAT(namesOf(found), ElementsAre("s1", "s2", "s3"));
    found.clear();
    append((*objects)[1], found);
    EXPECT_THAT(namesOf(found), ElementsAre("Alpha"));
    EXPECT_EQ((*rests)[1], nullptr) << "all of it came in the first batch";
    // The store and the one iterator count here. Freeing the iterator leaves the store alone,
    // which the last check of this test relies on.
    EXPECT_EQ(central.counter("unfreed"), 2);
    (*rests)[0]->free();

    // The first text is good and the second is not. The whole call is refused, and the count below
    // shows that nothing opened for the first text stays behind.
    EXPECT_THAT(refusalOf([&] {
                    store->batchQuery(1200, {services, u"SELECT"}, objects.out(), rests.out());
                }),
                HasSubstr("unsupported query"));
    EXPECT_THAT(refusalOf([&] { store->batchQuery(7, {services}, objects.out(), rests.out()); }), HasSubstr("tag"));
    EXPECT_EQ(central.counter("unfreed"), 1) << "a refused batch leaves no iterator behind";
}

TEST(CentralServer, CommitEx4StoresServersAsCommitEx3DoesAndGivesNoFurtherResults) {
    CentralServer central;
    const auto store = central.infoStore();
    KEP_KEPi_InfoWireObjects3 batch;
    batch.append(serverObject(u"alpha", u"vuz"));
    KEP_KEPi_InfoWireObjects3_var committed;
    KEP_SeqAny_var first, second;
    EXPECT_EQ(store->commitEx4(1200, 0, batch, committed.out(), first.out(), second.out()), 1);
    ASSERT_EQ(committed->length(), 1U);
    // The server gives a committed object its id, and zero would mean that none was given.
    EXPECT_NE((*committed)[0].uid, 0U);
    EXPECT_EQ(first->length(), 0U);
    EXPECT_EQ(second->length(), 0U);
    EXPECT_EQ(central
                  .query(u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_NAME = 'alpha') "
                         u"ORDER BY SI_NAME ASC")
                  .size(),
              1U);

    // The same batch is sent again under 52, the parent of the services, so only the parent can
    // cause the refusal.
    batch[0].parentId = 52;
    EXPECT_THAT(refusalOf([&] { store->commitEx4(1200, 0, batch, committed.out(), first.out(), second.out()); }),
                HasSubstr("only server objects"));
}

TEST(CentralServer, AnIteratorRefusesToGoPastItsEnd) {
    CentralServer central({"--service", "c1=A", "--service", "c2=B", "--service", "c3=C", "--batch-size", "2"});
    KEP_KEPi_InfoWireObjects3_var objects;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    central.infoStore()->queryEx3(1200, 0,
                                  u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC",
                                  objects.out(), rest.out());
    // Three services at a batch size of two leave one for the iterator. Without an iterator the
    // calls below would go through a nil reference, so the test must stop here.
    ASSERT_NE(rest, nullptr);
    CORBA_Boolean more = true;
    rest->getNextBatchEx3(1200, objects.out(), more);
    EXPECT_FALSE(more);
    EXPECT_EQ(objects->length(), 1U);
    // Once a batch has come with `more` false, a further call is refused instead of giving an
    // empty batch. A wrong tag is still named as the reason at that point.
    EXPECT_THAT(refusalOf([&] { rest->getNextBatchEx3(1200, objects.out(), more); }), HasSubstr("no more batches"));
    EXPECT_THAT(refusalOf([&] { rest->getNextBatchEx3(7, objects.out(), more); }), HasSubstr("tag"));
}

TEST(CentralServer, GivesServicesOnlyUnderAUriThatItKnows) {
    CentralServer central;
    const auto factory = central.factory();
    // Services are open without a session under the empty URI and the discovery URI. The URIs
    // below are refused, among them one that differs in a parameter and one with a session id that
    // this server never issued.
    for (const char16_t* uri : {u"", kDiscoveryUri}) {
        EXPECT_NE(CORBA_Object_var(factory->newService(u"InfoStore", uri)), nullptr);
    }
    for (const char16_t* uri : {u"vema:iiop://;S2SDSCVRY=false", u"cms1;SI_SESSIONID=12345", u"x"}) {
        EXPECT_THROW(factory->newService(u"InfoStore", uri), ImplServ_VEMAFactory::connection_failure);
    }
    EXPECT_THROW(factory->newService(u"Nothing", u""), ImplServ_VEMAFactory::connection_failure);
}

TEST(CentralServer, CountsThePingsOfItsPinger) {
    CentralServer central;
    const PingerEx_var pinger = PingerEx::_narrow(CORBA_Object_var(central.factory()->newService(u"Pinger", u"")));
    ASSERT_NE(pinger, nullptr);
    pinger->PingEx(SeqSessionIds{u"a", u"b"});
    pinger->Ping(1);
    // A PingEx counts as one ping however many ids it carries, so the two calls give 2. The count
    // is waited for, because it need not be up to date when the calls return.
    EXPECT_TRUE(eventually([&] { return central.counter("pings") == 2; }));
}

TEST(CentralServer, StopsAtTheEndOfItsInputOrOfItsTime) {
    CentralServer byInput;
    EXPECT_EQ(byInput.finish(), 0);
    // Its input stays open here, so only the limit of one second can end this server.
    CentralServer byTime({"--time-limit", "1"});
    EXPECT_EQ(byTime.readLine(), "stopped time");
}

TEST(CentralServer, StopsOnASignal) {
    // A shell without job control gives a background command an empty standard input, and the
    // server stops at the end of its input. The shell therefore keeps its own input as descriptor
    // 3 and hands that to the server. It prints the process id of the server, so that the signal
    // reaches the server and not the shell.
    Process shell({"sh", "-c", "exec 3<&0; \"$0\" \"$@\" <&3 & echo $!; wait", CENTRAL_SERVER, "--time-limit", "120"});
    const pid_t pid = std::stoi(shell.readLine());
    EXPECT_EQ(wordsOf(shell.readLine()).at(0), "ready");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(shell.readLine(), "stopped signal");
}

// Copies the bytes of the text without a terminating zero.
KEP_KEPs_Buffer bufferOf(const std::string& text) {
    KEP_KEPs_Buffer buffer;
    for (const char byte : text) buffer.append(static_cast<CORBA_Octet>(byte));
    return buffer;
}

/// A session as a logon grants it.
struct Granted {
    std::string sessionId;
    std::string failoverToken;
};

/// "granted", with the session in `granted`, or the reason of the refusal, leaving `granted` alone.
std::string logOn(const std::function<KEP_KEPs_STATUS(char*&)>& call, Granted& granted) {
    try {
        CORBA_String_var answer;
        // EXPECT is used because ASSERT returns without a value, which a function with a result
        // does not allow.
        EXPECT_EQ(call(answer.out()), KEP_KEPs_S_GRANTED);
        const CWireObject bag(SAsciiString(answer.view()));
        // Assigned only once the call has returned, since a refusal leaves by the exception before
        // this line. A caller that passes in its last session thus keeps it when a later logon is
        // refused.
        granted = {textOf(bag, WP_SI_SESSIONID_N), textOf(bag, WP_SI_FAILOVER_TOKEN_N)};
        return "granted";
    } catch (const KEP_kep_abuse& refusal) {
        return reasonOf(refusal);
    }
}

/// The reasons of the central server's refusals of a logon.
const std::string kWrongCredentials = "the user name or the password is wrong";
const std::string kUnknownToken = "the failover token is not one that this cluster issued";

// The credentials are one text of the form user:password, sent as bytes. The challenge that comes
// back is dropped.
std::string userLogon(KEP_KEPs_LogonEx3* logon, const std::string& credentials, Granted& granted,
                      std::int32_t tag = 1200) {
    return logOn(
        [&](char*& answer) {
            KEP_KEPs_Buffer_var challenge;
            return logon->UserLogonEx3(tag, bufferOf(credentials), u"", answer, challenge.out());
        },
        granted);
}

/// `token` is sent as it is: a client adds "RCPCWE" to the failover token.
std::string tokenLogon(KEP_KEPs_LogonEx3* logon, const std::string& token, Granted& granted) {
    return logOn([&](char*& answer) { return logon->LogonWithTokenEx3(1200, readableWide(token).c_str(), answer); },
                 granted);
}

// Only a connection_failure counts as a refusal; another exception passes through and fails the
// test. A nil reference also gives false.
bool givesServicesUnder(const CentralServer& central, const std::string& uri, const char16_t* service = u"Pinger") {
    try {
        return CORBA_Object_var(central.factory()->newService(service, readableWide(uri).c_str())) != nullptr;
    } catch (const ImplServ_VEMAFactory::connection_failure&) {
        return false;
    }
}

// Holds a server with a password, its logon service and the last granted session. The member
// functions hide the free ones of the same name, hence the leading :: in their calls. Each one
// passes a copy of the current session and stores it back, so a refused logon leaves the last
// granted session in place.
struct Logon : testing::Test {
    /// "granted", or the refusal's reason.
    std::string userLogon(const std::string& credentials, std::int32_t tag = 1200) {
        Granted granted{sessionId, failoverToken};
        const std::string result = ::userLogon(logon, credentials, granted, tag);
        sessionId = granted.sessionId, failoverToken = granted.failoverToken;
        return result;
    }

    std::string tokenLogon(const std::string& token) {
        Granted granted{sessionId, failoverToken};
        const std::string result = ::tokenLogon(logon, token, granted);
        sessionId = granted.sessionId, failoverToken = granted.failoverToken;
        return result;
    }

    bool givesServicesUnder(const std::string& uri) { return ::givesServicesUnder(central, uri, u"InfoStore"); }

    // Declared before `logon`, which is made from it: members are built in this order and
    // destroyed in the reverse one.
    CentralServer central{{"--name", "cms1"}, {"CENTRAL_SERVER_PASSWORD=s3cret"}};
    const KEP_KEPs_LogonEx3_var logon = central.logonService();
    std::string sessionId;
    std::string failoverToken;
};

TEST_F(Logon, AUserWithThePasswordGetsASessionWhoseUriOpensServices) {
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(userLogon("anne:s3cret"), "granted");
    EXPECT_EQ(sessionId.size(), 16U);
    EXPECT_EQ(failoverToken.size(), 32U);
    EXPECT_EQ(central.counter("logons"), 1);

    // The id counts as a parameter of the URI, whatever prefix or other parameter stands before
    // it. An id that is one digit too long, one under another parameter name and one without any
    // name are refused.
    EXPECT_TRUE(givesServicesUnder("cms1;SI_SESSIONID=" + sessionId));
    EXPECT_TRUE(givesServicesUnder("vema:iiop://cms1;x=1;SI_SESSIONID=" + sessionId));
    EXPECT_FALSE(givesServicesUnder("cms1;SI_SESSIONID=" + sessionId + "0"));
    EXPECT_FALSE(givesServicesUnder("cms1;SI_OTHER=" + sessionId));
    EXPECT_FALSE(givesServicesUnder(sessionId));
}

TEST_F(Logon, AFailoverTokenThatItIssuedOpensANewSession) {
    ASSERT_EQ(userLogon("anne:s3cret"), "granted");
    const std::string first = sessionId, token = failoverToken;
    // The client's suffix has to be there; the token alone is refused, as a later test shows.
    EXPECT_EQ(tokenLogon(token + "RCPCWE"), "granted");
    EXPECT_NE(sessionId, first);
    EXPECT_NE(failoverToken, token);
    EXPECT_TRUE(givesServicesUnder("cms1;SI_SESSIONID=" + sessionId));
    // The failover logon adds a session and does not end the first one. It counts both as a logon
    // and as a failover logon, which gives 2 and 1 below.
    EXPECT_TRUE(givesServicesUnder("cms1;SI_SESSIONID=" + first));
    EXPECT_EQ(central.counter("logons"), 2);
    EXPECT_EQ(central.counter("failover-logons"), 1);
    EXPECT_EQ(central.finish(), 0);
}

TEST_F(Logon, RefusesWrongCredentialsAndTokens) {
    // The four refusals cover a password that is too short, one that is too long, an empty user
    // name and a text without a colon. They give the same reason, so the answer does not tell
    // which part was wrong.
    EXPECT_THAT(userLogon("anne:s3cre"), HasSubstr(kWrongCredentials));
    EXPECT_THAT(userLogon("anne:s3cret!"), HasSubstr(kWrongCredentials));
    EXPECT_THAT(userLogon(":s3cret"), HasSubstr(kWrongCredentials));
    EXPECT_THAT(userLogon("s3cret"), HasSubstr(kWrongCredentials));
    EXPECT_THAT(userLogon("anne:s3cret", 1201), HasSubstr("tag"));
    ASSERT_EQ(userLogon("anne:s3cret"), "granted");
    // Refused are the issued token without its suffix, the token with one more character before
    // the suffix, and a session id in the place of a token.
    EXPECT_THAT(tokenLogon(failoverToken), HasSubstr(kUnknownToken));
    EXPECT_THAT(tokenLogon(failoverToken + "X" + "RCPCWE"), HasSubstr(kUnknownToken));
    EXPECT_THAT(tokenLogon(sessionId + "RCPCWE"), HasSubstr(kUnknownToken));
    // Only the one granted logon counts; refused attempts leave both counters alone.
    EXPECT_EQ(central.counter("logons"), 1);
    EXPECT_EQ(central.counter("failover-logons"), 0);
}

TEST(ClusterClient, SaysThatItsLogonWasRefusedAndWhy) {
    CentralServer central({}, {"CENTRAL_SERVER_PASSWORD=s3cret"});
    // The shell joins the error output to the output that the test reads. With exec the client
    // takes the place of the shell, so the exit status checked below is that of the client. The
    // program and the address are passed as arguments, which spares quoting them inside the
    // script.
    Process client({"sh", "-c", "exec \"$0\" --cms \"$1\" --kind pageserver 2>&1", CLUSTER_CLIENT, central.address},
                   {"CLIENT_PASSWORD=s3cre"});
    EXPECT_THAT(client.readAll(), HasSubstr("cluster_client: the logon was refused: " + kWrongCredentials));
    EXPECT_EQ(client.finish(), 1);
}

TEST(ClusterClient, NamesThePortThatItAskedWhenTheCentralServerIsGivenWithoutOne) {
    Process client({"sh", "-c", "exec \"$0\" --cms 127.0.0.1 --kind pageserver 2>&1", CLUSTER_CLIENT});
    // The given address has no port, and the message shows 6400, which the client fills in.
    EXPECT_EQ(client.readAll(),
              "cluster_client: code 2, The server 127.0.0.1:6400 was not found. It may be down or disabled.\n");
    EXPECT_EQ(client.finish(), 1);
}

TEST(CentralServer, WithoutAPasswordNoUserLogsOn) {
    CentralServer central;
    const KEP_KEPs_LogonEx3_var logon = central.logonService();
    // The password after the colon is empty, as it would equal an unset password if the two were
    // simply compared.
    const std::string credentials = "anne:";
    KEP_KEPs_Buffer_var challenge;
    CORBA_String_var answer;
    EXPECT_THROW(logon->UserLogonEx3(1200, bufferOf(credentials), u"", answer.out(), challenge.out()), KEP_kep_abuse);
}

TEST(CentralServer, PeersOfAClusterListEachOtherUntilOneStops) {
    CentralServer first({"--name", "cms1", "--cluster", "c1"});
    // Only the second server is told of a peer, and yet both must list both. It is held in an
    // optional so that it can be ended and destroyed while the first goes on.
    std::optional<CentralServer> second(
        std::in_place, std::vector<std::string>{"--name", "cms2", "--cluster", "c1", "--peer", first.address});
    for (const CentralServer* central : {&first, &*second}) {
        const auto found = central->query(kClusterQuery);
        ASSERT_THAT(namesOf(found), ElementsAre("c1", "cms1", "cms2"));
        EXPECT_EQ(textOf(found[2].bag, WP_SI_SERVER_NAME_N), second->address);
        EXPECT_EQ(textOf(found[1].bag, WP_SI_SERVER_NAME_N), first.address);
    }
    EXPECT_EQ(second->finish(), 0);
    second.reset();
    const auto found = first.query(kClusterQuery);
    // Starts at 1, so the 0 below must have been read from the bag. The stopped server stays in
    // the list and is only marked as not alive.
    std::int32_t alive = 1;
    ASSERT_EQ(found.size(), 3U);
    EXPECT_TRUE(found[2].bag.GetPropLong(WP_SI_SERVER_IS_ALIVE_N, alive));
    EXPECT_EQ(alive, 0);
}

/// The environment of a central server at which "anne:s3cret" logs on.
const std::vector<std::string> kWithPassword = {"CENTRAL_SERVER_PASSWORD=s3cret"};

/// Whether the program's output holds none of the texts.
bool saysNoneOf(ClusterProgram& program, const std::vector<std::string>& secrets) {
    const std::string output = program.readAll();
    return std::none_of(secrets.begin(), secrets.end(),
                        [&](const std::string& secret) { return output.find(secret) != std::string::npos; });
}

/// Whether some eight characters in a row of a secret stand in the text, as in a dump of bytes that splits the secret
/// over two lines.
bool holdsPartOf(const std::string& text, const std::string& secret) {
    // The window moves by one character: a secret of 16 is tried at the places 0 to 8, which makes
    // nine parts. A secret of fewer than eight characters has no part and gives false whatever the
    // text holds.
    constexpr std::size_t kPart = 8;
    for (std::size_t at = 0; at + kPart <= secret.size(); ++at) {
        if (text.find(secret.substr(at, kPart)) != std::string::npos) return true;
    }
    return false;
}

TEST(CentralServer, NoTraceShowsWhatCallsCarryWhateverTheEngineTraceLevel) {
    const ScopedEnv engineLevel("ORBtraceLevel", "40");
    // Asked for, and still left out: the engine's time stamps would race in localtime().
    const ScopedEnv engineTimes("ORBtraceTime", "1");
    const ScratchDir scratch;
    const std::filesystem::path serverTraces = scratch.path() / "traces";
    // Sixteen characters long, because `holdsPartOf` can find nothing of a secret shorter than
    // eight, such as the password of the other tests.
    const std::string password = "Vq8Mm5Nu8Da7Vf7L";
    Granted granted;
    {
        // The capture starts before the first call to the server, so the logon, which carries the
        // secrets, falls within it.
        const CapturedDiagnostics clientTraces;
        CentralServer central({}, {"CENTRAL_SERVER_PASSWORD=" + password, "KEP_DIAGNOSTICS=-trace"}, serverTraces);
        ASSERT_EQ(userLogon(central.logonService(), "anne:" + password, granted), "granted");
        EXPECT_EQ(central.finish(), 0);
        std::string client;
        for (const std::string& trace : clientTraces.traces()) client += trace + "\n";
        // Without this check the test would pass on an empty trace, in which no secret can be
        // found. The trace of the server gets the same check below.
        ASSERT_THAT(client, HasSubstr("inputMessage")) << "the engine's trace reaches the library's";
        for (const std::string& secret : {password, granted.sessionId, granted.failoverToken}) {
            EXPECT_FALSE(holdsPartOf(client, secret)) << "the client's traces show " << secret;
        }
    }
    std::stringstream server;
    // The server has finished by now, so the file holds its whole trace.
    server << std::ifstream(serverTraces).rdbuf();
    ASSERT_THAT(server.str(), HasSubstr("inputMessage"));
    for (const std::string& secret : {password, granted.sessionId, granted.failoverToken}) {
        EXPECT_FALSE(holdsPartOf(server.str(), secret)) << "the server's traces show " << secret;
    }
}

TEST(CentralCluster, EveryMemberTakesTheFailoverTokenOfAnotherAlsoWhenThatOneIsGone) {
    CentralServer first({"--name", "cms1", "--cluster", "sales"}, kWithPassword);
    // Only the first server has a password. The other two are started without one, so their
    // sessions can come from nothing but the failover token.
    CentralServer second({"--name", "cms2", "--cluster", "sales", "--peer", first.address});
    CentralServer third({"--name", "cms3", "--cluster", "sales", "--peer", first.address, "--peer", second.address});
    Granted atFirst, atSecond, atThird;
    ASSERT_EQ(userLogon(first.logonService(), "anne:s3cret", atFirst), "granted");
    // The issuer is gone before its token is used, so the second server has to judge the token
    // without asking the first.
    first.kill();

    ASSERT_EQ(tokenLogon(second.logonService(), atFirst.failoverToken + "RCPCWE", atSecond), "granted");
    EXPECT_EQ(atSecond.sessionId.size(), 16U);
    EXPECT_EQ(atSecond.failoverToken.size(), 32U);
    EXPECT_NE(atSecond.sessionId, atFirst.sessionId);
    EXPECT_NE(atSecond.failoverToken, atFirst.failoverToken);
    EXPECT_TRUE(givesServicesUnder(second, "cms2;SI_SESSIONID=" + atSecond.sessionId));
    // Tokens hold across the cluster, but sessions do not: each server opens services only for the
    // sessions that it granted itself.
    EXPECT_FALSE(givesServicesUnder(second, "cms1;SI_SESSIONID=" + atFirst.sessionId)) << "a session of a peer";
    EXPECT_FALSE(givesServicesUnder(third, "cms2;SI_SESSIONID=" + atSecond.sessionId)) << "a session of a peer";
    EXPECT_EQ(second.counter("logons"), 1);
    EXPECT_EQ(second.counter("failover-logons"), 1);

    second.kill();
    // This token came from the second server, which had itself granted it for a token of the
    // first. A chain of failovers therefore works, even with both earlier servers gone.
    ASSERT_EQ(tokenLogon(third.logonService(), atSecond.failoverToken + "RCPCWE", atThird), "granted");
    EXPECT_TRUE(givesServicesUnder(third, "cms3;SI_SESSIONID=" + atThird.sessionId));
    EXPECT_EQ(third.counter("failover-logons"), 1);
    EXPECT_EQ(third.finish(), 0);

    const std::vector<std::string> secrets = {atFirst.sessionId,      atFirst.failoverToken, atSecond.sessionId,
                                              atSecond.failoverToken, atThird.sessionId,     atThird.failoverToken};
    // All three servers have ended by here: two were killed and the third has finished.
    for (CentralServer* member : {&first, &second, &third}) {
        EXPECT_TRUE(saysNoneOf(*member, secrets)) << member->name << " prints a session id or token";
    }
}

TEST(CentralCluster, AMemberStartedAgainOnItsPortTakesTheTokensOfItsEarlierRun) {
    const Port held;  // so that nothing else takes the port while the member is down
    const std::string port = std::to_string(held.number);
    std::optional<CentralServer> central(
        std::in_place, std::vector<std::string>{"--name", "cms1", "--cluster", "sales", "--port", port}, kWithPassword);
    Granted before, after;
    ASSERT_EQ(userLogon(central->logonService(), "anne:s3cret", before), "granted");
    central->kill();
    central.reset();

    // The restarted server gets no password, so the token alone has to open the new session. The
    // sessions of the earlier run are not kept, as the check on the old id shows.
    central.emplace(std::vector<std::string>{"--name", "cms1", "--cluster", "sales", "--port", port});
    EXPECT_EQ(std::to_string(central->port), port);
    EXPECT_FALSE(givesServicesUnder(*central, "cms1;SI_SESSIONID=" + before.sessionId)) << "sessions end with it";
    ASSERT_EQ(tokenLogon(central->logonService(), before.failoverToken + "RCPCWE", after), "granted");
    EXPECT_TRUE(givesServicesUnder(*central, "cms1;SI_SESSIONID=" + after.sessionId));
}

/// `text` with the hexadecimal digit at `at` changed.
std::string withDigitChanged(std::string text, std::size_t at) {
    // A 0 becomes 1 and any other digit becomes 0, so the result always differs and is still a
    // hexadecimal digit. The `at` calls throw when the text is shorter than expected.
    text.at(at) = text.at(at) == '0' ? '1' : '0';
    return text;
}

TEST(CentralCluster, NoMemberTakesAFailoverTokenThatNoMemberOfItsClusterIssued) {
    CentralServer issuer({"--name", "cms1", "--cluster", "sales"}, kWithPassword);
    CentralServer member({"--name", "cms2", "--cluster", "sales", "--peer", issuer.address});
    Granted first, second, granted;
    ASSERT_EQ(userLogon(issuer.logonService(), "anne:s3cret", first), "granted");
    // A second genuine token, whose last half is joined to the first half of the other one below.
    // Both halves are real, but they do not belong together.
    ASSERT_EQ(userLogon(issuer.logonService(), "anne:s3cret", second), "granted");
    const std::string& token = first.failoverToken;
    // The changed digits lie in the first half, at the start of the second half and at the very
    // end, so each part of the token must matter. The other texts are one digit short or long,
    // have a missing or altered suffix, carry a session id, or hold no token at all.
    const std::string forged[] = {
        withDigitChanged(token, 3) + "RCPCWE",
        withDigitChanged(token, 16) + "RCPCWE",
        withDigitChanged(token, 31) + "RCPCWE",
        token.substr(0, 16) + second.failoverToken.substr(16) + "RCPCWE",
        token.substr(0, 31) + "RCPCWE",
        token + "0RCPCWE",
        token,
        token + "RCPCWF",
        first.sessionId + "RCPCWE",
        "RCPCWE",
        "",
    };
    const auto memberLogon = member.logonService();
    for (const std::string& text : forged) {
        EXPECT_THAT(tokenLogon(memberLogon, text, granted), HasSubstr(kUnknownToken)) << text;
    }
    // None of the forged texts may have opened a session, not even one whose answer was a refusal.
    EXPECT_EQ(member.counter("logons"), 0);

    // Each of these servers has the issuer as a peer but differs in one respect: the name of the
    // cluster, the key, or a key that is empty. Being a peer is thus not enough for a genuine
    // token to be taken.
    CentralServer otherCluster({"--name", "north1", "--cluster", "north", "--peer", issuer.address});
    CentralServer otherKey({"--name", "cms3", "--cluster", "sales", "--peer", issuer.address},
                           {std::string(kClusterKeyVariable) + "=another"});
    CentralServer withoutKey({"--name", "cms4", "--cluster", "sales", "--peer", issuer.address},
                             {std::string(kClusterKeyVariable) + "="});
    for (const CentralServer* stranger : {&otherCluster, &otherKey, &withoutKey}) {
        EXPECT_THAT(tokenLogon(stranger->logonService(), token + "RCPCWE", granted), HasSubstr(kUnknownToken))
            << stranger->name;
    }

    // The unchanged token is taken by the same member after all the refusals. They were therefore
    // due to the changes, and failed attempts neither use up the token nor block the member.
    EXPECT_EQ(tokenLogon(memberLogon, token + "RCPCWE", granted), "granted") << "the token itself";
    EXPECT_EQ(member.counter("failover-logons"), 1);
}

TEST(CentralCluster, WithoutAClusterKeyAServerTakesOnlyItsOwnTokens) {
    const std::vector<std::string> environment = {"CENTRAL_SERVER_PASSWORD=s3cret",
                                                  std::string(kClusterKeyVariable) + "="};
    CentralServer first({"--name", "cms1"}, environment);
    CentralServer second({"--name", "cms2", "--peer", first.address}, environment);
    Granted own, again;
    ASSERT_EQ(userLogon(first.logonService(), "anne:s3cret", own), "granted");
    EXPECT_EQ(tokenLogon(first.logonService(), own.failoverToken + "RCPCWE", again), "granted");
    // Both servers have an empty key and the second knows the first as a peer, yet an empty key on
    // both sides does not count as a shared one.
    EXPECT_THAT(tokenLogon(second.logonService(), own.failoverToken + "RCPCWE", again), HasSubstr(kUnknownToken));
}

TEST(CentralServer, CountsThePingsOfEachOfItsSessionsAndTheIdsThatItDidNotIssue) {
    CentralServer central({"--name", "cms1"}, kWithPassword);
    CentralServer peer({"--name", "cms2", "--peer", central.address}, kWithPassword);
    Granted x, y, ofPeer;
    ASSERT_EQ(userLogon(central.logonService(), "anne:s3cret", x), "granted");
    ASSERT_EQ(userLogon(central.logonService(), "anne:s3cret", y), "granted");
    // A real session, but one of the other server. For the server under test its id is as unknown
    // as an invented one.
    ASSERT_EQ(userLogon(peer.logonService(), "anne:s3cret", ofPeer), "granted");
    const PingerEx_var pinger = PingerEx::_narrow(CORBA_Object_var(
        central.factory()->newService(u"Pinger", readableWide("cms1;SI_SESSIONID=" + x.sessionId).c_str())));
    ASSERT_NE(pinger, nullptr);

    const auto wide = [](const std::string& id) { return readableWide(id); };
    // The wide texts are temporaries that live until the end of the whole call, so the pointers
    // into them stay valid while the ids are sent.
    pinger->PingEx(SeqSessionIds{wide(x.sessionId).c_str(), wide(y.sessionId).c_str()});
    // Adds a second ping to x and none to y. The other two ids, one from the peer and one made up,
    // give the 2 of the unknown ids below.
    pinger->PingEx(SeqSessionIds{wide(x.sessionId).c_str(), wide(ofPeer.sessionId).c_str(), u"0123456789abcdef"});
    // An empty list and a plain Ping count as pings of the server but belong to no session. With
    // the two calls above they make the 4 that is waited for.
    pinger->PingEx(SeqSessionIds{});
    pinger->Ping(1);
    // The counts of the single sessions are read only after all four pings have arrived; read
    // earlier, they could still be too low.
    ASSERT_TRUE(eventually([&] { return central.counter("pings") == 4; }));

    EXPECT_EQ(central.pingsOf(x.sessionId), 2);
    EXPECT_EQ(central.pingsOf(y.sessionId), 1);
    EXPECT_EQ(central.pingsOf(ofPeer.sessionId), 0);
    EXPECT_EQ(central.pingsOf("0123456789abcdef"), 0);
    EXPECT_EQ(central.counter("unknown-ids"), 2);
    // The peer learns nothing of the ping for its session, so pings are not passed on within the
    // cluster.
    EXPECT_EQ(peer.counter("pings"), 0);
    EXPECT_EQ(peer.pingsOf(ofPeer.sessionId), 0);
}

}  // namespace
