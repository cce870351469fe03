// The "vuz" handler: factory services made on the server, the IOR it answers for a service, and its keep-alive round.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "handlers_servants.h"
#include "handlers_support.h"
#include "kepframework/vuz_server_handler.h"
#include "support/diagnostics.h"

namespace {

using namespace Keplibhelper400;
using test::Answer;
using test::BagSet;
using test::DirectoryBag;
using test::ListDirectory;
using test::ServiceFactory;
using test::spec;
using test::validity;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::u16string wideIor(CORBA_Object* object) {
    return TNLib400::SWCharStringFromAnsi(test::iorOf(object));
}

class VuzTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::startServiceManager(); }

    ServiceFactory& serve(std::vector<std::u16string> services) {
        factory = new ServiceFactory(std::move(services));
        return *factory;
    }
    void build() {
        TNLib400::CSmartRefCountPtr<IDirectory> directory = m_directory =
            new ListDirectory({DirectoryBag{.name = u"a", .kind = u"vuz", .ior = wideIor(factory)}});
        handler->buildServerInfo(spec(u"", u"vuz", u"cms1", u"@c"), u"", directory);
    }
    test::Bag server() {
        BagSet bags;
        handler->queryServer(spec(u"a", u"vuz"), false, bags);
        EXPECT_EQ(bags.size(), 1U);
        return bags.empty() ? test::Bag() : *bags.begin();
    }
    /// The IOR that each service bag of the server holds, "-" for none.
    std::map<std::u16string, std::u16string> serviceIors() {
        BagSet bags;
        handler->getServices()->bags(bags);
        std::map<std::u16string, std::u16string> result;
        for (const test::Bag& bag : bags) {
            result[test::text(bag, WP_SI_SERVICE_N)] =
                bag->isExistingPropName(WP_SI_SERVER_IOR_N) ? test::text(bag, WP_SI_SERVER_IOR_N) : u"-";
        }
        return result;
    }
    std::pair<bool, std::u16string> iorFor(const char16_t* service) {
        const test::Spec asked = spec(u"a", u"vuz");
        asked->setServiceName(service);
        TNLib400::SWCharString ior;
        const bool found = handler->getServerIOR(server(), asked, ior);
        return {found, ior};
    }

    TNLib400::CSmartRefCountPtr<VUZServerHandler> handler = new VUZServerHandler;
    TNLib400::CSmartRefCountPtr<ListDirectory> m_directory;
    OBObjVar<ServiceFactory> factory;
};

TEST_F(VuzTest, AsksForWhatTheKindNeedsAndKeepsPingers) {
    serve({u"S"});
    build();
    EXPECT_TRUE(handler->isPingerNeeded());
    ASSERT_EQ(m_directory->propertyLists.size(), 1U);
    EXPECT_EQ(m_directory->propertyLists[0], u"SI_SERVER_NAME, SI_SERVER_KIND, SI_SERVER_IOR, SI_DISABLED");
    EXPECT_EQ(test::text(server(), AbstractNewServerHandler::SERVER_PINGER), wideIor(factory->pinger));
}

TEST_F(VuzTest, FactoryServicesAreMadeInOneCall) {
    ServiceFactory& served = serve({u"A_Factory_", u"B_Factory_", u"_Factory_", u"plain", u"Factory_"});
    const CORBA_Object_var made = new test::SampleFactory;
    served.made[u"A_Factory_"] = made;
    const test::CapturedDiagnostics diagnostics;
    build();

    ASSERT_EQ(served.madeCalls.size(), 1U);
    EXPECT_THAT(served.madeCalls[0], UnorderedElementsAre(u"A_Factory_", u"B_Factory_"));
    EXPECT_THAT(served.askedUris, ElementsAre(u"", u""));
    const std::map<std::u16string, std::u16string> expected = {{u"A_Factory_", wideIor(made)},
                                                               {u"B_Factory_", u"-"},
                                                               {u"_Factory_", u"-"},
                                                               {u"plain", u"-"},
                                                               {u"Factory_", u"-"}};
    EXPECT_EQ(serviceIors(), expected);
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("addServices(): service stub null?, server=a, ior=" +
                                                         TNLib400::SAnsiStringFromWide(wideIor(factory)))));
    EXPECT_EQ(validity(server()), AbstractServerHandler::VALID);
}

TEST_F(VuzTest, AServerWithoutFactoryServicesIsNotAskedToMakeAny) {
    ServiceFactory& served = serve({u"plain", u"_Factory_"});
    build();
    EXPECT_THAT(served.madeCalls, IsEmpty());
}

TEST_F(VuzTest, ABrokenOrFailedAnswerMarksTheServer) {
    struct Row {
        Answer answer;
        std::uint32_t replyLength;
        std::int32_t validity;
    };
    for (const Row& row : {Row{Answer::Give, 1, AbstractServerHandler::INVALID_FAILED},
                           Row{Answer::Give, 0, AbstractServerHandler::INVALID_FAILED},
                           Row{Answer::Fail, ~0U, AbstractServerHandler::INVALID_FAILED},
                           Row{Answer::Refuse, ~0U, AbstractServerHandler::VALID}}) {
        ServiceFactory& served = serve({u"A_Factory_", u"B_Factory_"});
        const CORBA_Object_var made = new test::SampleFactory;
        served.made[u"A_Factory_"] = made;
        served.made[u"B_Factory_"] = made;
        served.madeAnswer = row.answer;
        served.replyLength = row.replyLength;
        build();
        EXPECT_EQ(validity(server()), row.validity) << "reply of " << row.replyLength;
    }
}

TEST_F(VuzTest, TheIorOfAServiceIsThatOfItsFactoryService) {
    ServiceFactory& served = serve({u"A_Factory_", u"B_Factory_", u"plain"});
    const CORBA_Object_var made = new test::SampleFactory;
    served.made[u"A_Factory_"] = made;
    build();
    EXPECT_EQ(iorFor(u"A"), std::pair(true, wideIor(made)));
    EXPECT_EQ(iorFor(u"a"), std::pair(true, wideIor(made)));
    EXPECT_EQ(iorFor(u"plain"), std::pair(true, wideIor(factory)));
    EXPECT_EQ(iorFor(u"A_Factory_"), std::pair(true, wideIor(factory)));
    EXPECT_EQ(iorFor(u""), std::pair(true, wideIor(factory)));
    EXPECT_FALSE(iorFor(u"B").first);
}

TEST_F(VuzTest, NoServerIsPingedWithoutCookiesToSend) {
    serve({u"S"});
    build();
    auto* pinger = dynamic_cast<test::CountingPinger*>(factory->pinger.in());
    ASSERT_NE(pinger, nullptr);
    handler->pingServers();
    EXPECT_EQ(pinger->pings, 0);
}

}  // namespace
