/*
 * Exercises `CMSServerHandler`, which caches one property bag per CMS, through its queries, its
 * invalidation and merging calls, and its two-step build. A build first asks the CMS directory for
 * a factory IOR and caches it as a temporary bag in the bootstrap cluster, then asks the general
 * directory through that bag and caches what comes back. Scripted directories stand at both ends,
 * noting each request and answering, or throwing, as the test wants. The fixture gives each test a
 * fresh handler, and the cache is read back through `queryServer`. A second fixture adds live
 * CORBA servants, so that the handler can fetch a pinger from a real factory.
 */
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cms_servants.h"
#include "held_directory.h"
#include "kepframework/cluster_cache_manager.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "support/diagnostics.h"
#include "support/orb.h"
#include "support/sample_factory.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Bag = IServerHandler::Bag;
using BagSet = IServerHandler::BagSet;
using Spec = IServerHandler::Spec;
using Texts = std::vector<std::string>;

constexpr const char16_t* kBootstrap = CMSServerHandler::BOOTSTRAP_CLUSTER;

/// A directory that notes what it is asked, and answers as its script says.
class ScriptedDirectory : public IDirectory {
public:
    using Script = std::function<void(const ServerSpec&, ServerBags&)>;

    explicit ScriptedDirectory(Script script) : m_script(std::move(script)) {}

    // The request is noted before the script runs, so a script that throws still leaves its entry.
    // The tests on refused candidates count on that order.
    void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& sessionUri,
              const SWCharString& propertyList, int matchMode, ServerBags& servers) override {
        asked.push_back(readableAnsi(spec->toString()));
        cms.push_back(readableAnsi(spec->getCMS()));
        uris.push_back(readableAnsi(sessionUri));
        properties.push_back(readableAnsi(propertyList));
        modes.push_back(matchMode);
        m_script(*spec, servers);
    }

    // Parallel lists with one entry for each call of `find`: the same index in each list, and in
    // `modes`, belongs to the same call.
    Texts asked, cms, uris, properties;
    std::vector<int> modes;

private:
    Script m_script;
};

// Texts and longs come in separate lists so that each value reaches `SetProperty` with its own
// type, since the handler's properties are read back as either text or long.
Bag bagOf(std::initializer_list<std::pair<std::int32_t, SWCharString>> texts,
          std::initializer_list<std::pair<std::int32_t, std::int32_t>> longs = {}) {
    Bag bag = makeRef<CPropWireObject>();
    for (const auto& [id, value] : texts) bag->SetProperty(id, value);
    for (const auto& [id, value] : longs) bag->SetProperty(id, value);
    return bag;
}

/// A CMS bag as the handler caches it.
Bag cached(const SWCharString& server, const SWCharString& cluster, const SWCharString& objectName,
           std::int32_t validity = AbstractServerHandler::VALID) {
    // The one server string goes under three ids. No ping IOR is set, so a test that needs one
    // adds `WP_SI_VALUE_N` itself.
    return bagOf({{WP_SI_SERVER_NAME_N, server},
                  {AbstractServerHandler::SERVER_NAME, server},
                  {AbstractServerHandler::DMR_NAME, server},
                  {WP_SI_CLUSTER_NAME_N, cluster},
                  {WP_SI_NAME_N, objectName}},
                 {{AbstractServerHandler::SERVER_VALID, validity}});
}

/// A CMS server object as the general directory gives it.
Bag found(const SWCharString& server, const SWCharString& cluster, const SWCharString& objectName, std::int32_t alive,
          const SWCharString& ior = u"IOR:00") {
    // Unlike a bag from `cached`, this one has none of the handler's own properties, such as
    // `DMR_NAME` or `SERVER_VALID`. Those found on it after a build were put there by the handler.
    return bagOf({{WP_SI_SERVER_NAME_N, server},
                  {WP_SI_SERVER_IOR_N, ior},
                  {WP_SI_CLUSTER_NAME_N, cluster},
                  {WP_SI_NAME_N, objectName}},
                 {{WP_SI_SERVER_IS_ALIVE_N, alive}});
}

Spec spec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
          const SWCharString& cluster = u"") {
    return makeRef<ServerSpec>(name, kind, cms, cluster);
}

// The result of `GetPropString` is dropped, so the caller cannot tell a missing property from an
// empty one. Tests that care about absence ask `isExistingPropName` instead.
SWCharString text(const Bag& bag, std::int32_t id) {
    SWCharString value;
    bag->GetPropString(id, value);
    return value;
}

std::int32_t number(const Bag& bag, std::int32_t id) {
    // Starts at -1 so that a value which was not filled in stands out; the merge test compares a
    // timestamp with this mark.
    std::int32_t value = -1;
    bag->GetPropLong(id, value);
    return value;
}

// Sorted, so that expectations do not depend on the order of the set. Duplicates stay in the list,
// which lets a test notice two bags filed under one name.
Texts serversOf(const BagSet& bags) {
    Texts names;
    for (const Bag& bag : bags) names.push_back(readableAnsi(text(bag, AbstractServerHandler::SERVER_NAME)));
    std::sort(names.begin(), names.end());
    return names;
}

/// An answer of the CMS directory: the IOR of a CMS's factory.
void answerIor(const ServerSpec&, ServerBags& servers) {
    // The bag holds an IOR and no name, so the names on a bootstrap bag must come from what the
    // handler was asked for.
    servers.Add(bagOf({{WP_SI_SERVER_IOR_N, u"IOR:cms"}}));
}

class CMSHandler : public testing::Test {
protected:
    // Lists invalid CMSes too, because the query passes false for valid ones only. An empty
    // cluster puts no limit on the search and lists the whole cache, bootstrap bags included.
    Texts cachedIn(const SWCharString& cluster) {
        BagSet bags;
        handler->queryServer(spec(u"", u"dmr", u"", cluster), false, bags);
        return serversOf(bags);
    }

    // Members are built in this order and destroyed in reverse, so the capture and the registry
    // are in place before the handler is created and outlast the fixture's reference to it.
    const test::CapturedDiagnostics diagnostics;
    const test::ScratchRegistry registry;
    const CSmartRefCountPtr<CMSServerHandler> handler = makeRef<CMSServerHandler>();
};

TEST_F(CMSHandler, FindsACMSByItsServerNameThenItsObjectNameThenItsAddress) {
    handler->addServer(cached(u"alpha:6400", u"@c", u"alpha.obj"));
    handler->addServer(cached(u"beta:6500", u"@c", u"beta.obj"));
    handler->addServer(cached(u"gamma", u"@d", u"gamma.obj"));
    // Each row gives the three search keys and the servers expected, where an empty list also
    // means that `queryServer` returns false. "beta" finds nothing because a bare host stands for
    // port 6400 and the cached one is beta:6500. "beta:6500" with @d finds nothing because the
    // cluster has to match as well.
    const struct {
        const char16_t* name;
        const char16_t* cms;
        const char16_t* cluster;
        Texts servers;
    } cases[] = {
        {u"ALPHA:6400", u"", u"", {"alpha:6400"}},  // the spec keeps a port of a name of another kind
        {u"beta.obj", u"", u"@c", {"beta:6500"}},
        {u"", u"alpha", u"", {"alpha:6400"}},  // a host is the host on port 6400
        {u"", u"beta", u"", {}},
        {u"", u"beta:6500", u"@d", {}},
        {u"", u"", u"@c", {"alpha:6400", "beta:6500"}},
        {u"", u"", u"", {"alpha:6400", "beta:6500", "gamma"}},
    };
    for (const auto& row : cases) {
        BagSet bags;
        EXPECT_EQ(handler->queryServer(spec(row.name, u"pageserver", row.cms, row.cluster), false, bags),
                  !row.servers.empty());
        // The name and the CMS are printed on failure to show which row of the table went wrong.
        EXPECT_EQ(serversOf(bags), row.servers) << readableAnsi(row.name) << readableAnsi(row.cms);
    }
}

TEST_F(CMSHandler, KeepsOnlyValidCMSesWhenAsked) {
    handler->addServer(cached(u"alpha", u"@c", u"alpha.obj", AbstractServerHandler::INVALID));
    handler->addServer(cached(u"beta", u"@c", u"beta.obj"));
    BagSet bags;
    EXPECT_TRUE(handler->queryServer(spec(u"", u"", u"", u"@c"), true, bags));
    EXPECT_EQ(serversOf(bags), Texts{"beta"});
    // alpha is in the cache, so its validity alone makes this query fail.
    EXPECT_FALSE(handler->queryServer(spec(u"", u"", u"alpha"), true, bags));
}

// `queryCluster` answers with the members of a whole cluster. It takes the cluster from the spec,
// or, if the spec has none, from the cached bag of the CMS that the spec names.
TEST_F(CMSHandler, ReplacesACMSOnlyInsideItsOwnCluster) {
    handler->addServer(cached(u"a1", u"@a", u"a1.obj"));
    handler->addServer(cached(u"a2", u"@a", u"a2.obj"));
    handler->addServer(cached(u"b1", u"@b", u"b1.obj"));
    // The same set serves all the queries below, and exact contents are expected each time, so
    // `queryCluster` has to drop the earlier results before it adds its own.
    BagSet bags;
    EXPECT_TRUE(handler->queryCluster(spec(u"a1", u"dmr", u"a1"), false, bags));
    EXPECT_EQ(serversOf(bags), (Texts{"a1", "a2"}));
    EXPECT_TRUE(handler->queryCluster(spec(u"", u"pageserver", u"b1"), false, bags));
    EXPECT_EQ(serversOf(bags), Texts{"b1"});
    // The spec's own cluster wins: b1 is cached in @b, yet the answer is the members of @a.
    EXPECT_TRUE(handler->queryCluster(spec(u"b1", u"dmr", u"b1", u"@a"), false, bags));
    EXPECT_EQ(serversOf(bags), (Texts{"a1", "a2"}));
    // An unknown CMS, and a spec with neither CMS nor cluster, must fail and also empty the set,
    // which still holds a1 and a2 when the loop starts.
    for (const Spec& unknown : {spec(u"z9", u"dmr", u"z9"), spec(u"", u"pageserver", u"")}) {
        EXPECT_FALSE(handler->queryCluster(unknown, false, bags));
        EXPECT_THAT(bags, IsEmpty());
    }
}

TEST_F(CMSHandler, MarksAFailedCMSWhateverPortItsNameWasWrittenWith) {
    handler->addServer(cached(u"h:6400", u"@c", u"h.obj"));
    handler->addServer(cached(u"k:6400", u"@c", u"k.obj"));
    // A spec that names no CMS must mark nothing. If it were taken as a match for everything, as
    // in a query, k:6400 would be missing from the valid ones below.
    handler->invalidateServer(spec(u"", u"dmr", u""));
    handler->invalidateServer(spec(u"h:6400", u"dmr", u"h:6400", u"@c"));
    BagSet valid;
    handler->queryServer(spec(u"", u"", u"", u"@c"), true, valid);
    EXPECT_EQ(serversOf(valid), Texts{"k:6400"});
    BagSet failed;
    // Asked for without its port, h still finds the bag filed as h:6400. The mark is
    // `INVALID_FAILED`, not the `INVALID` that a CMS reported as not alive gets.
    handler->queryServer(spec(u"h", u"dmr", u"h"), false, failed);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(number(*failed.begin(), AbstractServerHandler::SERVER_VALID), AbstractServerHandler::INVALID_FAILED);
}

TEST_F(CMSHandler, FillsASpecWithTheCMSOfABag) {
    const Bag bag = cached(u"cms1:6500", u"@c", u"cms1.obj");
    Spec page = spec(u"pages", u"pageserver", u"");
    // A spec that already has a kind and a name keeps both and gains only the CMS and its cluster.
    handler->fillServerSpec(bag, page);
    EXPECT_EQ(readableAnsi(page->toString()),
              "cms:cms1:6500 ,cluster:@c, kind:pageserver, name:pages, wasReplaceAllowed:  true, criteria:, service "
              "name:");
    // With nothing filled in, the spec comes to describe the CMS itself: kind dmr, and the server
    // name as its name.
    Spec none = spec(u"", u"", u"");
    handler->fillServerSpec(bag, none);
    EXPECT_EQ(none->getKind(), u"dmr");
    EXPECT_EQ(none->getName(), u"cms1:6500");
    EXPECT_EQ(none->getCluster(), u"@c");
}

TEST_F(CMSHandler, GivesASpecForEachCMSOfTheCluster) {
    handler->addServer(cached(u"a1", u"@a", u"a1.obj"));
    handler->addServer(cached(u"a2", u"@a", u"a2.obj"));
    SIArray<Spec> specs;
    CSmartRefCountPtr<IDirectory> none;
    // With a null directory the answer can come only from the cache, and @b has no member there,
    // so the call returns false.
    EXPECT_FALSE(handler->serversSpec(spec(u"", u"pageserver", u"", u"@b"), u"", none, specs));
    EXPECT_TRUE(handler->serversSpec(spec(u"", u"pageserver", u"", u"@a"), u"", none, specs));
    ASSERT_EQ(specs.GetSize(), 2U);
    Texts names;
    // Each spec names its CMS twice, as name and as CMS, although the spec asked with was for a
    // pageserver.
    for (const Spec& each : specs) names.push_back(readableAnsi(each->getName() + u"/" + each->getCMS()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Texts{"a1/a1", "a2/a2"}));
}

TEST_F(CMSHandler, GivesThePingIorOfAKnownCMS) {
    const Bag withPinger = cached(u"alpha", u"@c", u"alpha.obj");
    withPinger->SetProperty(WP_SI_VALUE_N, u"IOR:ping");
    handler->addServer(withPinger);
    handler->addServer(cached(u"beta", u"@c", u"beta.obj", AbstractServerHandler::INVALID_FAILED));
    // Filed as alpha and asked for as alpha:6400: the default port makes no difference here
    // either.
    EXPECT_EQ(handler->getPingIOR(u"alpha:6400"), u"IOR:ping");
    EXPECT_EQ(handler->getPingIOR(u"unknown"), u"");
    EXPECT_EQ(handler->getPingIOR(u"beta"), u"") << "a failed CMS, filed without its pinger";
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
    // A CMS that is cached without a pinger leaves a trace, but must not raise an assertion.
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("getPingIOR(): no pinger is known for the CMS beta")));
}

TEST_F(CMSHandler, MergesCMSBagsFromElsewhereUnlessAllAreCached) {
    handler->addServer(cached(u"a1", u"@a", u"a1.obj"));
    const Bag known = cached(u"a1", u"@a", u"a1.obj");
    // Same server and cluster as the cached bag, but with a ping IOR, which shows later whether
    // this bag has taken the other's place.
    known->SetProperty(WP_SI_VALUE_N, u"IOR:new");
    // False means that each CMS in the list is cached already. `refreshCMSList` then leaves the
    // cache alone, even though this bag carries a newer ping IOR.
    EXPECT_FALSE(handler->queryCMSList({known}));
    handler->refreshCMSList({known});
    EXPECT_EQ(handler->getPingIOR(u"a1"), u"") << "nothing changes";

    const Bag fresh = cached(u"a2", u"@a", u"a2.obj");
    EXPECT_TRUE(handler->queryCMSList({known, fresh}));
    // One uncached CMS is enough to have the whole list merged, so a1 is replaced too and its new
    // ping IOR shows up. The null entry is skipped.
    handler->refreshCMSList({known, fresh, nullptr});
    EXPECT_EQ(cachedIn(u"@a"), (Texts{"a1", "a2"}));
    EXPECT_EQ(handler->getPingIOR(u"a1"), u"IOR:new");
    // The timestamp is read from the bag that was handed in, so the handler stamps that very
    // object.
    EXPECT_NE(number(fresh, AbstractServerHandler::SERVER_TIMESTAMP), -1);
}

TEST_F(CMSHandler, BootstrapsAClusterThroughItsRememberedMembersInTurn) {
    // Members are separated by semicolons, and a semicolon inside a name is written %3B. The value
    // yields three candidates: first, odd;one and second:6400. The empty entry in the middle and
    // the one after the last semicolon are passed over.
    UserCompanyRegistry(u"Enterprise\\CMSClusterMembers").WriteValue(u"@sales", u"first;;odd%3Bone;second:6400;");
    const auto directory = makeRef<ScriptedDirectory>([](const ServerSpec& asked, ServerBags& servers) {
        // An exception from one candidate must not end the bootstrap. The first two are refused
        // this way, and the third gives the answer.
        if (asked.getCMS() != u"second") throw std::runtime_error("refused");
        answerIor(asked, servers);
    });
    handler->setCMSDirectory(directory);
    handler->buildBootstrapCMSInfo(u"@sales");
    // The last candidate appears without its port because a spec drops 6400 from a CMS name, while
    // the trace checked below shows the name as it was remembered.
    EXPECT_EQ(directory->cms, (Texts{"first", "odd;one", "second"}));
    EXPECT_EQ(directory->uris, (Texts{"", "", ""}));
    EXPECT_EQ(directory->properties, (Texts{"", "", ""}));
    EXPECT_THAT(directory->asked, Contains(HasSubstr("kind:dmr, name:,")));
    EXPECT_THAT(diagnostics.traces(), Contains("Find a CMS for the cluster, cms: second:6400"));

    BagSet bags;
    // The bag is filed in the bootstrap cluster under the name that was asked for, @sales, not
    // under the member that answered.
    ASSERT_TRUE(handler->queryServer(spec(u"@sales", u"dmr", u"", kBootstrap), false, bags));
    const Bag bag = *bags.begin();
    EXPECT_EQ(text(bag, AbstractServerHandler::DMR_NAME), u"@sales");
    EXPECT_EQ(text(bag, AbstractServerHandler::SERVER_NAME), u"@sales");
    EXPECT_EQ(text(bag, WP_SI_SERVER_IOR_N), u"IOR:cms");
    EXPECT_EQ(number(bag, AbstractServerHandler::SERVER_VALID), AbstractServerHandler::VALID);
    EXPECT_TRUE(bag->isBoolProp(WP_SI_SERVER_IS_ALIVE_N));
}

TEST_F(CMSHandler, BootstrapsANameOrAnUnrememberedClusterByItself) {
    const auto directory = makeRef<ScriptedDirectory>(answerIor);
    handler->setCMSDirectory(directory);
    // No members are remembered for this cluster, so its own name is the only candidate.
    handler->buildBootstrapCMSInfo(u"@unknown");
    handler->buildBootstrapCMSInfo(u"host:6500");
    handler->buildBootstrapCMSInfo(u"host:6500");
    EXPECT_EQ(directory->cms, (Texts{"@unknown", "host:6500", "host:6500"}));
    // Asking again for host:6500 does go to the directory again, but the new bag takes the place
    // of the old one.
    EXPECT_EQ(cachedIn(kBootstrap), (Texts{"@unknown", "host:6500"})) << "one bootstrap bag a name";
}

TEST_F(CMSHandler, ABootstrapThatFailsLeavesNothingBehind) {
    UserCompanyRegistry(u"Enterprise\\CMSClusterMembers").WriteValue(u"@sales", u"first;second;");
    handler->setCMSDirectory(makeRef<ScriptedDirectory>([](const ServerSpec& asked, ServerBags&) {
        throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, asked.getCMS().c_str(), 61303);
    }));
    try {
        handler->buildBootstrapCMSInfo(u"@sales");
        ADD_FAILURE() << "no exception";
    } catch (const KEPFrameworkException& error) {
        // The failure of "first" is swallowed, since another candidate follows. That of "second"
        // reaches the caller because none is left.
        EXPECT_EQ(error.details(), u"second") << "the last candidate's";
    }
    EXPECT_THAT(cachedIn(kBootstrap), IsEmpty());
}

TEST_F(CMSHandler, ABootstrapThatFindsNothingFailsInsteadOfAskingAgain) {
    const auto general = makeRef<ScriptedDirectory>(answerIor);
    CSmartRefCountPtr<IDirectory> directory = general;
    // The first round has no CMS directory at all, the second has one that answers with an empty
    // set. Both must end in the same error, with the name asked for as its parameter.
    for (const bool withCMSDirectory : {false, true}) {
        if (withCMSDirectory) handler->setCMSDirectory(makeRef<ScriptedDirectory>([](auto&, auto&) {}));
        try {
            handler->buildBootstrapCMSInfo(u"cms1");
            ADD_FAILURE() << "no exception";
        } catch (const KEPFrameworkException& error) {
            EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_NOT_FOUND);
            EXPECT_EQ(error.getResId(), 61303U);
            EXPECT_THAT(error.getSubstParam(), ElementsAre(u"cms1"));
        }
    }
    // The empty CMS directory of the second round is still set, so the build fails at its
    // bootstrap step and must not go on to the general directory.
    EXPECT_THROW(handler->buildServerInfo(spec(u"", u"dmr", u"cms1"), u"", directory), KEPFrameworkException);
    EXPECT_THAT(general->asked, IsEmpty());
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("found.GetSize() == 1")));
}

/// A directory that the program replaces while a bootstrap waits for its answer lives until that answer is in.
TEST_F(CMSHandler, ACMSDirectoryReplacedWhileABootstrapAsksItIsFreedOnlyOnceItHasAnswered) {
    const auto hold = std::make_shared<test::DirectoryHold>();
    // The handler gets the sole reference to this directory, so replacing it would free it at once
    // unless the running bootstrap holds a reference of its own. The test keeps `hold` to learn
    // about that after the directory is gone.
    handler->setCMSDirectory(CSmartRefCountPtr<IDirectory>(
        new test::HeldDirectory({{.name = u"cms1", .kind = u"dmr", .ior = u"IOR:cms"}}, hold)));
    std::thread bootstrap([&] { handler->buildBootstrapCMSInfo(u"host:6500"); });
    // Waits until the thread is inside the directory; otherwise the replacement could come before
    // the call and prove nothing. This is not an ASSERT, because returning early would destroy a
    // joinable thread, which ends the program.
    EXPECT_TRUE(test::eventually([&] { return hold->holding(); }));
    handler->setCMSDirectory(nullptr);
    hold->letGo();
    // Joined before the checks, so that the answer is in and the bootstrap bag is filed when they
    // run.
    bootstrap.join();
    EXPECT_FALSE(hold->freedWhileHeld());
    EXPECT_EQ(cachedIn(kBootstrap), (Texts{"host:6500"}));
}

// Each call lacks one directory: the first has no CMS directory, the second a null general one.
// Both return without an exception and cache nothing, not even a bootstrap bag.
TEST_F(CMSHandler, BuildsNothingWithoutItsTwoDirectories) {
    const auto general = makeRef<ScriptedDirectory>(answerIor);
    CSmartRefCountPtr<IDirectory> directory = general;
    CSmartRefCountPtr<IDirectory> none;
    handler->buildServerInfo(spec(u"", u"dmr", u"cms1"), u"", directory);
    handler->setCMSDirectory(makeRef<ScriptedDirectory>(answerIor));
    handler->buildClusterInfo(spec(u"", u"dmr", u"cms1"), u"", none);
    EXPECT_THAT(general->asked, IsEmpty());
    EXPECT_THAT(cachedIn(u""), IsEmpty());
}

TEST_F(CMSHandler, AsksTheGeneralDirectoryThroughTheBootstrapBagAndThenDropsIt) {
    const auto socket = makeRef<ScriptedDirectory>(answerIor);
    handler->setCMSDirectory(socket);
    Texts seenDuringTheQuery;
    const auto general = makeRef<ScriptedDirectory>([&](const ServerSpec&, ServerBags& servers) {
        // Called from inside the general directory's `find`, this looks into the cache while the
        // build is under way. The bootstrap bag must be there at that moment and gone once the
        // build returns.
        seenDuringTheQuery = cachedIn(kBootstrap);
        servers.Add(found(u"cms2:6400", u"@c", u"cms2.obj", 0));
        servers.Add(found(u"cms3:6400", u"@c", u"cms3.obj", 0));
    });
    CSmartRefCountPtr<IDirectory> directory = general;
    // Asking for cms2 caches both CMSes in the answer. The session URI given here is replaced by
    // the handler's own, as the check on `uris` shows.
    handler->buildServerInfo(spec(u"", u"dmr", u"cms2"), u"not used", directory);
    EXPECT_EQ(seenDuringTheQuery, Texts{"cms2"});
    EXPECT_THAT(cachedIn(kBootstrap), IsEmpty());
    EXPECT_EQ(cachedIn(u"@c"), (Texts{"cms2:6400", "cms3:6400"}));
    EXPECT_THAT(general->asked, ElementsAre(HasSubstr("cms:cms2 ,cluster:@____BOOTSTRAPCLUSTER, kind:dmr, name:,")));
    EXPECT_THAT(general->uris, ElementsAre("vema:iiop://;S2SDSCVRY=true"));
    EXPECT_THAT(general->properties, ElementsAre("SI_SERVER_NAME, SI_SERVER_IS_ALIVE, SI_SERVER_IOR"));
    EXPECT_THAT(general->modes, ElementsAre(0));

    BagSet bags;
    handler->queryServer(spec(u"cms3", u"dmr", u"cms3"), false, bags);
    ASSERT_EQ(bags.size(), 1U);
    const Bag dead = *bags.begin();
    // Reported as not alive, the CMS is filed as `INVALID` and gets no ping IOR.
    EXPECT_EQ(number(dead, AbstractServerHandler::SERVER_VALID), AbstractServerHandler::INVALID);
    EXPECT_EQ(text(dead, AbstractServerHandler::DMR_NAME), u"cms3:6400");
    EXPECT_FALSE(dead->isExistingPropName(WP_SI_VALUE_N));
    EXPECT_TRUE(dead->isLongProp(AbstractServerHandler::SERVER_TIMESTAMP));
}

TEST_F(CMSHandler, AFailedQueryOfTheGeneralDirectoryLeavesNoBootstrapBag) {
    handler->setCMSDirectory(makeRef<ScriptedDirectory>(answerIor));
    // A framework exception, a CORBA system exception and a plain standard one, so that the
    // bootstrap bag has to go whichever kind ends the query.
    const std::function<void()> failures[] = {
        [] { throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, u"", 61303); },
        [] { throw CORBA_TRANSIENT("gone"); },
        [] { throw std::runtime_error("other"); },
    };
    for (const auto& fail : failures) {
        CSmartRefCountPtr<IDirectory> directory = makeRef<ScriptedDirectory>([&](auto&, auto&) { fail(); });
        EXPECT_ANY_THROW(handler->buildServerInfo(spec(u"", u"dmr", u"cms1"), u"", directory));
        EXPECT_THAT(cachedIn(kBootstrap), IsEmpty());
    }
}

TEST_F(CMSHandler, AnotherBagForACachedCMSReplacesItUnlessItIsDeadAndOfAnotherObject) {
    handler->setCMSDirectory(makeRef<ScriptedDirectory>(answerIor));
    const auto rebuild = [&](const Bag& bag) {
        CSmartRefCountPtr<IDirectory> directory =
            makeRef<ScriptedDirectory>([&](auto&, ServerBags& servers) { servers.Add(bag); });
        handler->buildServerInfo(spec(u"", u"dmr", u"cms1"), u"", directory);
        BagSet bags;
        handler->queryServer(spec(u"cms1", u"dmr", u"cms1"), false, bags);
        // An ASSERT cannot be used in a function that returns a value, so an empty set is handled
        // separately in the return below.
        EXPECT_EQ(bags.size(), 1U);
        return bags.empty() ? Bag() : *bags.begin();
    };
    const Bag first = found(u"cms1", u"@c", u"first.obj", 0);
    EXPECT_EQ(rebuild(first), first);
    // A dead bag of another object does not displace the cached one, so `first` stays.
    EXPECT_EQ(rebuild(found(u"cms1", u"@c", u"second.obj", 0)), first);
    const Bag sameObject = found(u"cms1", u"@c", u"first.obj", 0);
    // Dead again, but of the same object, so the newer bag takes over. It carries the same values
    // as `first`, and comparing the references is what shows the swap.
    EXPECT_EQ(rebuild(sameObject), sameObject);
}

/// CMSes whose factories are served by the test process.
class CMSHandlerWithFactories : public CMSHandler {
protected:
    // Runs once, before the first test of this suite: the servants need the ORB, and the service
    // manager is initialised along with it.
    static void SetUpTestSuite() {
        test::loopbackOrb();
        ServiceMgrFactory::init();
    }

    /// The cached bag of a CMS object that the general directory gives with `ior`, alive or not.
    Bag built(const SWCharString& ior, std::int32_t alive = 1, const SWCharString& objectName = u"cms1.obj") {
        handler->setCMSDirectory(makeRef<ScriptedDirectory>(answerIor));
        CSmartRefCountPtr<IDirectory> directory = makeRef<ScriptedDirectory>(
            [&](auto&, ServerBags& servers) { servers.Add(found(u"cms1", u"@c", objectName, alive, ior)); });
        handler->buildServerInfo(spec(u"", u"dmr", u"cms1"), u"", directory);
        BagSet bags;
        handler->queryServer(spec(u"cms1", u"dmr", u"cms1"), false, bags);
        EXPECT_EQ(bags.size(), 1U);
        return bags.empty() ? Bag() : *bags.begin();
    }

    static SWCharString iorOf(CORBA_Object* object) { return SWCharStringFromAnsi(test::iorOf(object)); }
};

TEST_F(CMSHandlerWithFactories, ALiveCMSKeepsThePingerThatItsFactoryGives) {
    // `factory` owns the servant; the plain pointer is kept to read its requests and is valid only
    // as long as `factory` is.
    test::CentralFactory* const servant = new test::CentralFactory;
    const CORBA_Object_var factory = servant;
    const Bag bag = built(iorOf(factory));
    EXPECT_EQ(number(bag, AbstractServerHandler::SERVER_VALID), AbstractServerHandler::VALID);
    EXPECT_EQ(handler->getPingIOR(u"cms1"), iorOf(factory));
    // Exactly one request: the handler asks the factory once for a pinger, with the same URI that
    // it gives to the general directory.
    EXPECT_THAT(servant->requests(), ElementsAre(u"Pinger vema:iiop://;S2SDSCVRY=true"));
}

// Covers a factory that refuses, one that gives nothing, an object no longer served, an object of
// another kind and an IOR that cannot be read. None of them makes the build throw; the CMS is
// cached, but marked as failed.
TEST_F(CMSHandlerWithFactories, ACMSWhosePingerCannotBeHadIsMarkedFailed) {
    const CORBA_Object_var refusing = new test::CentralFactory({}, test::CentralFactory::Pinger::Refuse);
    const CORBA_Object_var giving = new test::CentralFactory({}, test::CentralFactory::Pinger::Nothing);
    const CORBA_Object_var gone = new test::CentralFactory;
    // Taken before the object is disconnected, so that the IOR is well formed but leads to
    // nothing.
    const SWCharString goneIor = iorOf(gone);
    test::loopbackOrb()->disconnect(gone);
    const CORBA_Object_var notAFactory =
        new test::ScriptedStore([](std::u16string_view) { return test::StoreAnswer{}; });
    for (const SWCharString& ior :
         {iorOf(refusing), iorOf(giving), goneIor, iorOf(notAFactory), SWCharString(u"IOR:nonsense")}) {
        // The rounds share one handler. Each new bag is alive and of the same object, so it
        // replaces the one before, and the checks see this round's result.
        const Bag bag = built(ior);
        EXPECT_EQ(number(bag, AbstractServerHandler::SERVER_VALID), AbstractServerHandler::INVALID_FAILED)
            << readableAnsi(ior);
        EXPECT_FALSE(bag->isExistingPropName(WP_SI_VALUE_N));
        EXPECT_EQ(handler->getPingIOR(u"cms1"), u"");
    }
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("buildCMSInfo: cms= cms1, ior = IOR:")));
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("exception: no pinger today")));
    EXPECT_THAT(diagnostics.traces(),
                Contains(HasSubstr("buildCMSInfo(): cms= cms1, ior = IOR:nonsense, system exception")));
}

TEST_F(CMSHandlerWithFactories, ALiveBagReplacesTheCachedOneOfAnotherObject) {
    const CORBA_Object_var factory = new test::CentralFactory;
    // Called for its effect on the cache alone: a dead bag of first.obj is in place before the
    // live one arrives. A dead bag of second.obj would not have replaced it.
    built(u"IOR:00", 0, u"first.obj");
    const Bag alive = built(iorOf(factory), 1, u"second.obj");
    EXPECT_EQ(text(alive, WP_SI_NAME_N), u"second.obj");
    EXPECT_EQ(number(alive, AbstractServerHandler::SERVER_VALID), AbstractServerHandler::VALID);
}

}  // namespace
