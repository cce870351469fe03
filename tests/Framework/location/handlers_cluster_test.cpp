// The handlers against a running cluster: a central server and ordinary servers as processes, asked through the
// central server's info store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "examples/cluster.h"
#include "handlers_support.h"
#include "kepframework/framework_exception.h"
#include "kepframework/vuz_server_handler.h"

namespace {

using namespace Keplibhelper400;
using test::BagSet;
using test::names;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets its own central server process, an empty server map and a handler with nothing
// cached. Control runs start(), then build(), then found(): start() publishes a server to the
// central server, build() carries what the directory reports into the handler, and found() asks
// the handler alone. A server started after a build is therefore not seen until the next one.
class ClusterTest : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, so the service manager and the ORB exist by
    // the time a handler needs them.
    static void SetUpTestSuite() { test::startServiceManager(); }

    /// Starts the ordinary server `name` of `kind`, published to the central server.
    void start(const std::string& name, std::vector<std::string> options = {}, const std::string& kind = "pageserver") {
        // `options` is the function's own copy, so the caller's list stays as it was.
        options.insert(options.end(), {"--kind", kind, "--name", name, "--cms", central->address});
        servers[name] = std::make_unique<test::OrdinaryServer>(options);
    }
    // The defaults fit the fixture's central server: it is started with the cluster name `c`, and
    // specs write that as `@c`.
    test::Spec ask(const char16_t* name = u"", const char16_t* kind = u"pageserver", const char16_t* cluster = u"@c") {
        return test::spec(name, kind, TNLib400::SWCharStringFromAnsi(central->address), cluster);
    }
    void build(AbstractServerHandler& target, const test::Spec& asked) {
        // A failed build is recorded without ending the test, so the caller still goes on to query
        // whatever the handler holds.
        try {
            target.buildServerInfo(asked, u"", directory);
        } catch (const KEPFrameworkException& error) {
            ADD_FAILURE() << "build failed with code " << error.errCode() << ": "
                          << TNLib400::SAnsiStringFromWide(error.details());
        }
    }
    std::vector<std::u16string> found(AbstractServerHandler& target, const test::Spec& asked) {
        BagSet bags;
        // Asks for valid servers only; one marked INVALID_FAILED would be missing here. The
        // returned bool is ignored because an empty result already says the same.
        target.queryServer(asked, true, bags);
        return names(bags);
    }
    /// Builds and queries; when nothing is found, tries the fallbacks of the spec as the controller does.
    std::vector<std::u16string> located(AbstractServerHandler& target, const test::Spec& asked) {
        build(target, asked);
        std::vector<std::u16string> result = found(target, asked);
        TNLib400::SIArray<test::Spec> fallbacks;
        // The fallbacks are requested only after an empty result, and the first is read only once
        // serversSpec has returned true. Group 102 shows both ways: in preferred mode the search
        // ends with all three page servers, in forced mode it stays empty.
        if (result.empty() && target.serversSpec(asked, u"", directory, fallbacks)) {
            build(target, fallbacks[0]);
            result = found(target, fallbacks[0]);
        }
        return result;
    }

    // Group 102 lists `ghost`, which no test starts. Groups 103 and 104 name each other after the
    // slash, so resolving 103 has to collect page3 and page1 and still come to an end. Being
    // declared first, the central server is destroyed last, after the ordinary servers that
    // publish to it.
    std::unique_ptr<test::CentralServer> central = std::make_unique<test::CentralServer>(
        std::vector<std::string>{"--cluster", "c", "--group", "101=page1,page2", "--group", "102=ghost", "--group",
                                 "103=page3/104", "--group", "104=page1/103"});
    std::map<std::string, std::unique_ptr<test::OrdinaryServer>> servers;
    TNLib400::CSmartRefCountPtr<IDirectory> directory = new RawCMSDirectory;
    TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
};

TEST_F(ClusterTest, ServersAreFoundByKindNameGroupCriteriaAndCluster) {
    start("page1", {"--property", "SI_DESCRIPTION=fast"});
    start("page2");
    start("page3");
    start("job1", {}, "jobserver");
    // Runs and is published like the others but is disabled, so the expectations below must not
    // list it.
    start("page4", {"--disabled"});

    EXPECT_THAT(located(*handler, ask()), ElementsAre(u"page1", u"page2", u"page3"));
    EXPECT_THAT(located(*handler, ask(u"page2")), ElementsAre(u"page2"));
    EXPECT_THAT(located(*handler, ask(u"", u"jobserver")), ElementsAre(u"job1"));

    struct GroupCase {
        int group;
        int mode;
        std::vector<std::u16string> expected;
    };
    for (const GroupCase& row : {GroupCase{101, ServerSpec::GROUP_FORCED, {u"page1", u"page2"}},
                                 GroupCase{101, ServerSpec::GROUP_PREFERRED, {u"page1", u"page2"}},
                                 GroupCase{102, ServerSpec::GROUP_FORCED, {}},
                                 GroupCase{102, ServerSpec::GROUP_PREFERRED, {u"page1", u"page2", u"page3"}},
                                 GroupCase{103, ServerSpec::GROUP_FORCED, {u"page1", u"page3"}}}) {
        // A handler per row keeps servers cached for one group from answering for the next.
        const TNLib400::CSmartRefCountPtr<AbstractServerHandler> fresh = new AbstractServerHandler;
        const test::Spec grouped = ask();
        grouped->setGroup(row.group);
        grouped->setGroupMode(row.mode);
        EXPECT_EQ(located(*fresh, grouped), row.expected) << "group " << row.group << " mode " << row.mode;
    }

    const test::Spec fast = ask();
    fast->setCriteria(u"SI_DESCRIPTION = 'FAST'");
    // Criteria are matched against the properties the bags carry. SI_DESCRIPTION is fetched only
    // after addQueryProperty, and located() builds again, so the same spec then finds page1.
    // `'FAST'` matching `fast` shows that the comparison ignores case.
    EXPECT_THAT(located(*handler, fast), IsEmpty()) << "the property was not asked for";
    handler->addQueryProperty(u"SI_DESCRIPTION");
    EXPECT_THAT(located(*handler, fast), ElementsAre(u"page1"));
}

TEST_F(ClusterTest, ServersAreFoundByTheirCluster) {
    start("page1");
    start("page2");
    build(*handler, ask());
    // No central server is named here, so the cluster alone decides. Both queries are answered
    // from the single build above.
    EXPECT_THAT(found(*handler, test::spec(u"", u"pageserver", u"", u"@c")), ElementsAre(u"page1", u"page2"));
    EXPECT_THAT(found(*handler, test::spec(u"", u"pageserver", u"", u"@other")), IsEmpty());
}

TEST_F(ClusterTest, SelectionRotatesEvenlyOverTheServers) {
    for (const char* name : {"page1", "page2", "page3"}) start(name);
    std::map<std::u16string, int> counts;
    std::u16string previous;
    for (int i = 0; i < 30; ++i) {
        // Rebuilding at rounds 0, 10 and 20 falls in the middle of a turn, since 10 is not a
        // multiple of 3. If a build restarted the rotation, each ten rounds would split 4, 3, 3
        // and the totals would be 12, 9, 9 instead of 10 each.
        if (i % 10 == 0) build(*handler, ask());
        BagSet bags;
        ASSERT_TRUE(handler->queryServer(ask(), true, bags));
        const std::u16string chosen = test::text(handler->selectServer(bags), AbstractServerHandler::SERVER_NAME);
        EXPECT_NE(chosen, previous);
        previous = chosen;
        ++counts[chosen];
    }
    EXPECT_EQ(counts, (std::map<std::u16string, int>{{u"page1", 10}, {u"page2", 10}, {u"page3", 10}}));
}

TEST_F(ClusterTest, TheVuzHandlerMakesFactoryServicesOnTheServer) {
    start("vuz1", {"--service", "Report_Factory_", "--service", "plain"}, "vuz");
    const TNLib400::CSmartRefCountPtr<VUZServerHandler> vuz = new VUZServerHandler;
    // The service is asked for as `Report`, while the server offers it as `Report_Factory_`;
    // `plain` has no such ending.
    const test::Spec asked = ask(u"", u"vuz");
    asked->setServiceName(u"Report");
    build(*vuz, asked);

    BagSet bags;
    ASSERT_TRUE(vuz->queryServer(ask(u"", u"vuz"), true, bags));
    const test::Bag server = *bags.begin();
    EXPECT_EQ(test::text(server, AbstractServerHandler::SERVER_NAME), u"vuz1");
    EXPECT_TRUE(test::text(server, AbstractNewServerHandler::SERVER_PINGER).starts_with(u"IOR:"));
    EXPECT_EQ(servers["vuz1"]->counter("services"), 1);

    TNLib400::SWCharString ior;
    ASSERT_TRUE(vuz->getServerIOR(server, asked, ior));
    // A factory service gets an object of its own, so its reference differs from the server's. The
    // `_non_existent` call below goes to that object and shows that it is really served.
    EXPECT_NE(ior, test::text(server, WP_SI_SERVER_IOR_N));
    const CORBA_Object_var service = test::loopbackOrb()->string_to_object(TNLib400::SAnsiStringFromWide(ior).c_str());
    EXPECT_FALSE(service->_non_existent());

    // For a service without a factory, the handler gives back the server's own reference.
    asked->setServiceName(u"plain");
    ASSERT_TRUE(vuz->getServerIOR(server, asked, ior));
    EXPECT_EQ(ior, test::text(server, WP_SI_SERVER_IOR_N));

    BagSet hosting;
    const test::Spec plain = ask(u"", u"vuz");
    plain->setServiceName(u"plain");
    EXPECT_TRUE(vuz->queryServer(plain, true, hosting));
    // The running server does not host this name, so the query has to fail although kind and
    // cluster still match.
    plain->setServiceName(u"missing");
    EXPECT_FALSE(vuz->queryServer(plain, true, hosting));
}

TEST_F(ClusterTest, AServerThatWentDownIsFailedOnItsNextBuild) {
    start("page1");
    start("page2");
    build(*handler, ask());
    // page1 is marked as failed while still running and then killed, so the second build meets a
    // marked server that no longer answers.
    handler->invalidateServer(ask(u"page1"));
    servers["page1"]->kill();
    build(*handler, ask());
    BagSet all;
    // Queried with validOnly false, as page1 would otherwise drop out of the result and its mark
    // could not be checked.
    handler->queryServer(ask(), false, all);
    std::map<std::u16string, std::int32_t> marks;
    for (const test::Bag& bag : all) marks[test::text(bag, AbstractServerHandler::SERVER_NAME)] = test::validity(bag);
    EXPECT_EQ(marks, (std::map<std::u16string, std::int32_t>{{u"page1", AbstractServerHandler::INVALID_FAILED},
                                                             {u"page2", AbstractServerHandler::VALID}}));
}

/// Reaches the process's names of services by CUID.
class NamingHandler : public AbstractNewServerHandler {
public:
    using AbstractNewServerHandler::getServiceNames;
};

TEST_F(ClusterTest, ServiceNamesAreAskedUntilTheCentralServerKnowsSome) {
    const TNLib400::CSmartRefCountPtr<NamingHandler> naming = new NamingHandler;
    // The fixture's central server has no services, so the answer is empty. The names belong to
    // the process and not to the handler, so this holds only as long as nothing earlier in the
    // process has loaded any.
    EXPECT_EQ(naming->getServiceNames(u"cuid-1", ask()), u"");

    const test::CentralServer knowing({"--cluster", "c", "--service", "cuid-1=Report", "--service", "cuid-2=Chart"});
    const test::Spec there = test::spec(u"", u"pageserver", TNLib400::SWCharStringFromAnsi(knowing.address), u"@c");
    // The empty answer above was not kept as final: this call asks again and loads the names.
    // After that an unknown CUID such as cuid-3 still gives an empty string.
    EXPECT_EQ(naming->getServiceNames(u"cuid-2", there), u"Chart");
    EXPECT_EQ(naming->getServiceNames(u"cuid-3", there), u"");
    // Once known, the names serve every later call, whichever central server it names.
    EXPECT_EQ(naming->getServiceNames(u"cuid-1", ask()), u"Report");
}

}  // namespace
