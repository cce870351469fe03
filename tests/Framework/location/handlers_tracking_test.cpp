// The service-tracking handler: the services and pingers of the cached servers, and the choice among the servers of a
// service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "handlers_servants.h"
#include "handlers_support.h"
#include "kepframework/service_tracking_handler.h"
#include "support/diagnostics.h"
#include "support/ports.h"

namespace {

using namespace Keplibhelper400;
using test::Answer;
using test::BagSet;
using test::DirectoryBag;
using test::ListDirectory;
using test::names;
using test::ServiceFactory;
using test::spec;
using test::validity;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

/// Lets a test register service handlers and reach the CUID cache.
class TrackingHandler : public AbstractNewServerHandler {
public:
    using AbstractNewServerHandler::addServiceHandler;
};

/// A policy that chooses the server named `choice`, when it is allowed to choose.
class ChoosingHandler : public IServiceHandler {
public:
    bool isServiceAvailable(TNLib400::CSmartRefCountPtr<CPropWireObject>& server,
                            const TNLib400::SWCharString& service) override {
        asked.push_back(test::text(server, AbstractServerHandler::SERVER_NAME) + u"/" + service);
        return false;
    }
    bool canSelectServer() override {
        ++consulted;
        return chooses;
    }
    TNLib400::CSmartRefCountPtr<CPropWireObject> selectServer(const test::BagSet& servers) override {
        for (const test::Bag& bag : servers) {
            if (test::text(bag, AbstractServerHandler::SERVER_NAME) == choice) return bag;
        }
        return nullptr;
    }

    bool chooses = true;
    std::u16string choice = u"b";
    int consulted = 0;
    std::vector<std::u16string> asked;
};

class TrackingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::startServiceManager(); }

    /// A server of the test process that lists `services`, under the name `name`.
    ServiceFactory& serve(const std::u16string& name, std::vector<std::u16string> services) {
        auto* factory = new ServiceFactory(std::move(services));
        m_servants[name] = factory;
        m_bags[name] = DirectoryBag{.name = name, .ior = TNLib400::SWCharStringFromAnsi(test::iorOf(factory))};
        return *factory;
    }
    void build(const char16_t* cluster = u"@c") {
        std::vector<DirectoryBag> bags;
        for (const auto& [name, bag] : m_bags) bags.push_back(bag);
        TNLib400::CSmartRefCountPtr<IDirectory> directory = m_directory = new ListDirectory(bags);
        handler->buildServerInfo(spec(u"", u"pageserver", u"cms1", cluster), u"", directory);
    }
    test::Bag server(const std::u16string& name) {
        BagSet bags;
        handler->queryServer(spec(name), false, bags);
        EXPECT_EQ(bags.size(), 1U) << "cached bags of the server";
        return bags.empty() ? test::Bag() : *bags.begin();
    }
    std::vector<std::u16string> servicesOf(const std::u16string& name) {
        BagSet bags;
        handler->getServices()->bags(bags);
        std::vector<std::u16string> result;
        for (const test::Bag& bag : bags) {
            if (test::text(bag, AbstractServerHandler::SERVER_NAME) == name)
                result.push_back(test::text(bag, WP_SI_SERVICE_N));
        }
        std::sort(result.begin(), result.end());
        return result;
    }
    BagSet hosting(const char16_t* service, bool validOnly = true) {
        const test::Spec asked = spec(u"");
        asked->setServiceName(service);
        BagSet bags;
        const bool any = handler->queryServer(asked, validOnly, bags);
        EXPECT_EQ(any, !bags.empty());
        return bags;
    }
    std::u16string pick(const char16_t* service) {
        return test::text(handler->selectServer(hosting(service)), AbstractServerHandler::SERVER_NAME);
    }

    TNLib400::CSmartRefCountPtr<TrackingHandler> handler = new TrackingHandler;
    TNLib400::CSmartRefCountPtr<ListDirectory> m_directory;
    std::map<std::u16string, CORBA_Object_var> m_servants;
    std::map<std::u16string, DirectoryBag> m_bags;
};

TEST_F(TrackingTest, AValidServersServicesAndPingerAreKept) {
    ServiceFactory& factory = serve(u"a", {u"S", u"T", u"S"});
    handler->pingerNeeded(true);
    build();
    ASSERT_EQ(m_directory->propertyLists.size(), 1U);
    EXPECT_EQ(m_directory->propertyLists[0], AbstractNewServerHandler::DEFAULT_NEW_SERVER_QUERY_IDS);
    const test::Bag bag = server(u"a");
    EXPECT_EQ(validity(bag), AbstractServerHandler::VALID);
    EXPECT_EQ(test::text(bag, AbstractNewServerHandler::SERVER_PINGER),
              TNLib400::SWCharStringFromAnsi(test::iorOf(factory.pinger)));
    EXPECT_THAT(servicesOf(u"a"), ElementsAre(u"S", u"T"));
}

TEST_F(TrackingTest, ADisabledServerIsCachedWithoutPingerOrServices) {
    ServiceFactory& factory = serve(u"a", {u"S"});
    m_bags[u"a"].disabled = true;
    m_bags[u"a"].alive = 0;  // this handler does not ask whether it is alive
    handler->pingerNeeded(true);
    build();
    EXPECT_EQ(validity(server(u"a")), AbstractServerHandler::INVALID);
    EXPECT_EQ(factory.pingerRequests + factory.listings, 0);
    EXPECT_THAT(servicesOf(u"a"), IsEmpty());
}

TEST_F(TrackingTest, WithoutThePingerFlagNoPingerIsAsked) {
    ServiceFactory& factory = serve(u"a", {u"S"});
    build();
    EXPECT_EQ(factory.pingerRequests, 0);
    EXPECT_FALSE(server(u"a")->isExistingPropName(AbstractNewServerHandler::SERVER_PINGER));
    EXPECT_THAT(servicesOf(u"a"), ElementsAre(u"S"));
}

struct PingerCase {
    Answer answer;
    std::int32_t validity;
    bool servicesListed;
    const char* trace;
};

TEST_F(TrackingTest, WhatThePingerRequestDoesToTheServer) {
    const PingerCase cases[] = {
        {Answer::Nothing, AbstractServerHandler::VALID, true, nullptr},
        {Answer::Refuse, AbstractServerHandler::VALID, true, "setPinger: server= a, ior = IOR:"},
        {Answer::Fail, AbstractServerHandler::INVALID_FAILED, false, "setPinger(): server= a, ior = IOR:"},
    };
    handler->pingerNeeded(true);
    for (const PingerCase& row : cases) {
        ServiceFactory& factory = serve(u"a", {u"S"});
        factory.pingerAnswer = row.answer;
        const test::CapturedDiagnostics diagnostics;
        build();
        const test::Bag bag = server(u"a");
        EXPECT_EQ(validity(bag), row.validity);
        EXPECT_FALSE(bag->isExistingPropName(AbstractNewServerHandler::SERVER_PINGER));
        EXPECT_EQ(factory.listings, row.servicesListed ? 1 : 0);
        if (row.trace) {
            EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr(row.trace)));
        }
    }
}

TEST_F(TrackingTest, AFailedListingMarksTheServerAndARefusedOneDoesNot) {
    for (const auto& [answer, expected] : {std::pair(Answer::Refuse, AbstractServerHandler::VALID),
                                           std::pair(Answer::Fail, AbstractServerHandler::INVALID_FAILED)}) {
        serve(u"a", {u"S"}).servicesAnswer = answer;
        const test::CapturedDiagnostics diagnostics;
        build();
        EXPECT_EQ(validity(server(u"a")), expected);
        EXPECT_THAT(servicesOf(u"a"), IsEmpty());
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("server= a, ior = IOR:")));
    }
}

TEST_F(TrackingTest, AServerThatIsNoFactoryCountsAsFailed) {
    const CORBA_Object_var plain = new test::PlainServant;
    m_bags[u"a"] = DirectoryBag{.name = u"a", .ior = TNLib400::SWCharStringFromAnsi(test::iorOf(plain))};
    const test::Port refusing;
    m_bags[u"b"] = DirectoryBag{
        .name = u"b",
        .ior = TNLib400::SWCharStringFromAnsi("corbaloc:iiop:127.0.0.1:" + std::to_string(refusing.number) + "/F")};
    for (const bool pinger : {true, false}) {
        handler->pingerNeeded(pinger);
        build();
        EXPECT_EQ(validity(server(u"a")), AbstractServerHandler::INVALID_FAILED) << "with pinger " << pinger;
        EXPECT_EQ(validity(server(u"b")), AbstractServerHandler::INVALID_FAILED) << "with pinger " << pinger;
    }
}

TEST_F(TrackingTest, ARebuildKeepsOnlyTheNewServices) {
    ServiceFactory& factory = serve(u"a", {u"S", u"T"});
    serve(u"b", {u"S"});
    build();
    factory.services = {u"U"};
    build();
    EXPECT_THAT(servicesOf(u"a"), ElementsAre(u"U"));
    EXPECT_THAT(servicesOf(u"b"), ElementsAre(u"S"));
    EXPECT_EQ(handler->getServers()->size(), 2U);
}

TEST_F(TrackingTest, ClearingDropsTheServersServicesInItsClusterOnly) {
    serve(u"a", {u"S"});
    build(u"@c");
    build(u"@d");
    handler->clearServerInfo(spec(u"a", u"pageserver", u"", u"@d"));
    BagSet left;
    handler->getServices()->bags(left);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(test::text(*left.begin(), WP_SI_CLUSTER_NAME_N), u"@c");
}

TEST_F(TrackingTest, AServiceFindsCopiesOfTheServersThatHostIt) {
    serve(u"a", {u"S"});
    serve(u"b", {u"S", u"T"});
    build();
    const BagSet s = hosting(u"s");
    EXPECT_THAT(names(s), ElementsAre(u"a", u"b"));
    for (const test::Bag& copy : s) {
        EXPECT_EQ(test::text(copy, WP_SI_SERVICE_N), u"s");
        EXPECT_FALSE(handler->getServers()->contains(copy));
    }
    EXPECT_THAT(names(hosting(u"T")), ElementsAre(u"b"));
    EXPECT_THAT(names(hosting(u"V")), IsEmpty());
    for (const char16_t* name : {u"a", u"b"}) EXPECT_FALSE(server(name)->isExistingPropName(WP_SI_SERVICE_N));

    BagSet plain;
    EXPECT_TRUE(handler->queryServer(spec(u""), true, plain));
    EXPECT_THAT(names(plain), ElementsAre(u"a", u"b"));
    for (const test::Bag& bag : plain) EXPECT_TRUE(handler->getServers()->contains(bag));
}

TEST_F(TrackingTest, AFailedServerDropsOutOfTheValidServices) {
    serve(u"a", {u"S"});
    serve(u"b", {u"S"});
    build();
    handler->invalidateServer(spec(u"a"));
    EXPECT_THAT(names(hosting(u"S")), ElementsAre(u"b"));
    EXPECT_THAT(names(hosting(u"S", false)), ElementsAre(u"a", u"b"));
}

/// Each pick is the one after the one before, in the order of the names.
void expectRoundRobin(const std::vector<std::u16string>& picks, const std::vector<std::u16string>& order) {
    for (std::size_t i = 1; i < picks.size(); ++i) {
        const auto previous = std::find(order.begin(), order.end(), picks[i - 1]) - order.begin();
        EXPECT_EQ(picks[i], order[(previous + 1) % order.size()]) << "pick " << i;
    }
}

TEST_F(TrackingTest, EachServiceRotatesEvenlyThroughItsServers) {
    for (const char16_t* name : {u"a", u"b", u"c"}) serve(name, {u"S", u"T"});
    build();
    std::vector<std::u16string> s;
    std::vector<std::u16string> t;
    std::map<std::u16string, int> counts;
    for (int round = 0; round < 30; ++round) {
        s.push_back(pick(u"S"));
        ++counts[s.back()];
        if (round % 3 == 0) t.push_back(pick(u"T"));
    }
    expectRoundRobin(s, {u"a", u"b", u"c"});
    expectRoundRobin(t, {u"a", u"b", u"c"});
    EXPECT_EQ(counts, (std::map<std::u16string, int>{{u"a", 10}, {u"b", 10}, {u"c", 10}}));
}

TEST_F(TrackingTest, AServiceHandlerMayChooseAndDecideAvailability) {
    for (const char16_t* name : {u"a", u"b", u"c"}) serve(name, {u"S"});
    build();
    TNLib400::CSmartRefCountPtr<ChoosingHandler> policy = new ChoosingHandler;
    TNLib400::CSmartRefCountPtr<IServiceHandler> asPolicy = policy;
    handler->addServiceHandler(u"S", asPolicy);

    EXPECT_EQ(pick(u"S"), u"b");
    EXPECT_EQ(pick(u"S"), u"b");
    EXPECT_EQ(policy->consulted, 2);

    policy->chooses = false;
    std::vector<std::u16string> rotated;
    for (int i = 0; i < 4; ++i) rotated.push_back(pick(u"S"));
    expectRoundRobin(rotated, {u"a", u"b", u"c"});

    BagSet one = hosting(u"S");
    one.erase(std::next(one.begin()), one.end());
    const int before = policy->consulted;
    EXPECT_EQ(handler->selectServer(one), *one.begin());
    EXPECT_EQ(policy->consulted, before);

    test::Bag bag = server(u"a");
    EXPECT_FALSE(handler->isServiceAvailable(bag, u"S"));
    EXPECT_THAT(policy->asked, ElementsAre(u"a/S"));
    EXPECT_TRUE(handler->isServiceAvailable(bag, u"other"));
}

TEST_F(TrackingTest, ACopySharesTheServicesSet) {
    const TNLib400::CSmartRefCountPtr<TrackingHandler> copy = new TrackingHandler(*handler);
    EXPECT_EQ(copy->getServices(), handler->getServices());
    serve(u"a", {u"S"});
    build();
    EXPECT_EQ(copy->getServices()->size(), 1U);

    TNLib400::CSmartRefCountPtr<TrackingHandler> assigned = new TrackingHandler;
    *assigned = *handler;
    EXPECT_EQ(assigned->getServices(), handler->getServices());
}

TEST_F(TrackingTest, AServerWithoutNameOrClusterIsReported) {
    test::Bag nameless = test::cachedBag(u"x");
    nameless->RemovePropW(AbstractServerHandler::SERVER_NAME);
    nameless->SetProperty(WP_SI_SERVER_KIND_N, TNLib400::SWCharString(u"pageserver"));
    handler->addServer(nameless);
    const test::CapturedDiagnostics diagnostics;
    EXPECT_THAT(names(hosting(u"S")), IsEmpty());
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("Failed to get the server name")));
}

}  // namespace
