#include <gmock/gmock.h>

#include <algorithm>
#include <optional>

#include "cluster.h"
#include "support/name_server.h"
#include "support/ports.h"
#include "support/waiting.h"
#include "tnlib/format.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

const char16_t* const kVuzQuery =
    u"SELECT SI_SERVER_NAME, SI_SERVER_KIND, SI_SERVER_IOR, SI_SERVER_IS_ALIVE, SI_DISABLED, "
    u"SI_SERVER_PREF FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = 'vuz') "
    u"ORDER BY SI_NAME ASC";

std::int32_t longOf(const CWireObject& bag, std::int32_t id) {
    std::int32_t value = -1;
    EXPECT_TRUE(bag.GetPropLong(id, value)) << id;
    return value;
}

std::string textOf(const CWireObject& bag, std::int32_t id) {
    SWCharString value;
    return bag.GetPropString(id, value) ? readableAnsi(value) : "(none)";
}

std::vector<std::string> textsOf(const KEP_SeqNames& names) {
    std::vector<std::string> texts;
    for (const auto& name : names) texts.push_back(readableAnsi(name.view()));
    return texts;
}

/// What a service object says of itself.
std::string nameOf(CORBA_Object* service) {
    const KEP_KEPa_KEPServiceAdmin_var admin = KEP_KEPa_KEPServiceAdmin::_narrow(service);
    return admin ? readableAnsi(CORBA_WString_var(admin->getName()).view()) : "(nil)";
}

TEST(OrdinaryServer, PublishesItselfWhileItRunsAndWithdrawsWhenItStops) {
    CentralServer central;
    std::optional<OrdinaryServer> alpha(
        std::in_place, std::vector<std::string>{"--kind", "vuz", "--name", "alpha", "--cms", central.address,
                                                "--property", "SI_SERVER_PREF=3"});
    OrdinaryServer beta({"--kind", "vuz", "--name", "beta", "--cms", central.address, "--disabled"});
    OrdinaryServer other({"--kind", "report", "--name", "gamma", "--cms", central.address});

    auto found = central.query(kVuzQuery);
    ASSERT_EQ(found.size(), 2U);
    const CWireObject& bag = found[0].bag;
    EXPECT_EQ(found[0].name, "alpha");
    EXPECT_THAT(propertyNames(bag), ElementsAre("SI_DISABLED", "SI_SERVER_KIND", "SI_SERVER_IOR", "SI_SERVER_IS_ALIVE",
                                                "SI_SERVER_NAME", "SI_SERVER_PREF"));
    EXPECT_EQ(textOf(bag, WP_SI_SERVER_KIND_N), "vuz");
    EXPECT_EQ(textOf(bag, WP_SI_SERVER_NAME_N), alpha->address);
    EXPECT_EQ(textOf(bag, WP_SI_SERVER_IOR_N), alpha->ior);
    EXPECT_EQ(longOf(bag, WP_SI_SERVER_IS_ALIVE_N), 1);
    EXPECT_EQ(longOf(bag, WP_SI_SERVER_PREF_N), 3);
    int disabled = -1;
    EXPECT_TRUE(bag.GetPropBoolean(WP_SI_DISABLED_N, disabled) && disabled == 0);
    EXPECT_TRUE(found[1].bag.GetPropBoolean(WP_SI_DISABLED_N, disabled) && disabled == 1);

    EXPECT_EQ(alpha->finish(), 0);
    alpha.reset();
    found = central.query(kVuzQuery);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(longOf(found[0].bag, WP_SI_SERVER_IS_ALIVE_N), 0);

    OrdinaryServer again({"--kind", "vuz", "--name", "Alpha", "--cms", central.address});
    found = central.query(kVuzQuery);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(textOf(found[0].bag, WP_SI_SERVER_IOR_N), again.ior);
    EXPECT_EQ(longOf(found[0].bag, WP_SI_SERVER_IS_ALIVE_N), 1);
    EXPECT_EQ(central.counter("unfreed"), 0);
}

TEST(OrdinaryServer, ItsFactoryGivesItsServicesItsPingerAndAnAdministrator) {
    OrdinaryServer server({"--kind", "vuz", "--name", "alpha", "--service", "Reports", "--service", "Print_Factory_",
                           "--admin-service", "ReportsAdmin"});
    const auto factory = server.factory();

    EXPECT_THAT(textsOf(*KEP_SeqNames_var(factory->getServices())),
                ElementsAre("Reports", "Print_Factory_", "KEPAdministrator", "Pinger"));
    EXPECT_EQ(nameOf(CORBA_Object_var(factory->newService(u"Reports", u""))), "alpha/Reports");
    EXPECT_THROW(factory->newService(u"reports", u""), ImplServ_VEMAFactory::connection_failure);

    const ImplServ_VEMAFactory::SeqObjects_var made = factory->newServices({u"Print_Factory_", u"None"}, {u"", u""});
    ASSERT_EQ(made->length(), 2U);
    EXPECT_EQ(nameOf((*made)[0]), "alpha/Print_Factory_");
    EXPECT_EQ((*made)[1], nullptr);
    EXPECT_EQ(server.counter("services"), 2);

    const KEP_KEPa_KEPAdministrator_var admin =
        KEP_KEPa_KEPAdministrator::_narrow(CORBA_Object_var(factory->newService(u"KEPAdministrator", u"")));
    ASSERT_NE(admin, nullptr);
    EXPECT_THAT(textsOf(*KEP_SeqNames_var(admin->getServices())), ElementsAre("ReportsAdmin"));

    const PingerEx_var pinger = PingerEx::_narrow(CORBA_Object_var(factory->newService(u"Pinger", u"")));
    ASSERT_NE(pinger, nullptr);
    pinger->PingEx(SeqSessionIds{u"Reports#1"});
    EXPECT_TRUE(eventually([&] { return server.counter("pings") == 1; }));
    pinger->PingEx(SeqSessionIds{u"Reports#2", u"Reports#1"});
    EXPECT_TRUE(eventually([&] { return server.counter("pings") == 2; }));
    server.writeLine("pinged");
    EXPECT_EQ(server.readLine(), "pinged Reports#1 Reports#2");
    EXPECT_EQ(ImplServ_VEMAFactoryEx_var(ImplServ_VEMAFactoryEx::_narrow(factory)), nullptr);
}

TEST(OrdinaryServer, ItsInfoStoreHoldsOneServerObjectNamedAfterItUntilFreed) {
    OrdinaryServer server({"--kind", "vuz", "--name", "alpha", "--service", "InfoStore"});
    const KEP_KEPi_InfoStoreEx4_var store = server.infoStore(u"");
    ASSERT_NE(store, nullptr);
    const auto found =
        queryAll(store, u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16) ORDER BY SI_NAME ASC");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].name, "alpha");
    EXPECT_EQ(textOf(found[0].bag, WP_SI_SERVER_KIND_N), "vuz");
    EXPECT_EQ(server.counter("unfreed"), 1);
    store->free();
    EXPECT_EQ(server.counter("unfreed"), 0);
    OrdinaryServer other({"--kind", "vuz", "--name", "beta"});
    EXPECT_THROW(other.infoStore(u""), ImplServ_VEMAFactory::connection_failure) << "only a server that offers it";
}

TEST(OrdinaryServer, AnExtendedFactoryHandsOutCookiesAndTakesBackOnlyItsOwn) {
    OrdinaryServer server({"--kind", "vuz", "--name", "alpha", "--service", "Reports", "--extended"});
    const ImplServ_VEMAFactoryEx_var factory = ImplServ_VEMAFactoryEx::_narrow(server.factory());
    ASSERT_NE(factory, nullptr);
    const auto ask = [&](const std::u16string& cookie, std::string& reply) {
        CWireObject request;
        if (!cookie.empty()) request.SetPropString(WP_SI_SERVICE_ID_N, cookie);
        CORBA_String_var answer;
        const CORBA_Object_var service =
            factory->newServiceEx(u"Reports", u"", request.MakeURLA().c_str(), answer.out());
        reply = textOf(CWireObject(SAsciiString(answer.view())), WP_SI_SERVICE_ID_N);
        return nameOf(service);
    };

    std::string cookie, again;
    const std::string name = ask(u"", cookie);
    EXPECT_EQ(name, "alpha/Reports/" + cookie);
    EXPECT_FALSE(cookie.empty());
    EXPECT_EQ(ask(readableWide(cookie), again), "alpha/Reports/" + cookie);
    EXPECT_EQ(again, cookie);
    EXPECT_THROW(ask(u"Reports#99", again), ImplServ_VEMAFactory::connection_failure);
    server.writeLine("requests");
    EXPECT_EQ(server.readLine(), "request\tReports\t\t");
    CWireObject sent;
    sent.SetPropString(WP_SI_SERVICE_ID_N, readableWide(cookie));
    EXPECT_EQ(server.readLine(), "request\tReports\t\t" + std::string(sent.MakeURLA()));
    EXPECT_EQ(nameOf(CORBA_Object_var(factory->newService(u"Reports", u""))), "alpha/Reports");
}

/// What the server says it was asked for, one "SERVICE URI COOKIE" for each request.
std::vector<std::string> requestsOf(OrdinaryServer& server) {
    server.writeLine("requests");
    std::vector<std::string> requests;
    for (std::string line; !(line = server.readLine()).starts_with("requests ");) {
        EXPECT_TRUE(line.starts_with("request\t")) << line;
        std::replace(line.begin(), line.end(), '\t', ' ');
        requests.push_back(line.substr(8));
    }
    return requests;
}

TEST(OrdinaryServer, TellsWhatItWasAskedForAndRefusesAllWhenToldTo) {
    OrdinaryServer server({"--kind", "vuz", "--name", "alpha", "--service", "Reports", "--extended"});
    const ImplServ_VEMAFactoryEx_var factory = ImplServ_VEMAFactoryEx::_narrow(server.factory());
    const CORBA_Object_var plain = factory->newService(u"Reports", u"u1");
    EXPECT_THROW(factory->newService(u"Other", u""), ImplServ_VEMAFactory::connection_failure);
    CORBA_String_var reply;
    const CORBA_Object_var extended = factory->newServiceEx(u"Reports", u"", "", reply.out());
    const ImplServ_VEMAFactory::SeqObjects_var several = factory->newServices({u"Reports"}, {u"u2"});
    EXPECT_THAT(requestsOf(server), ElementsAre("Reports u1 ", "Other  ", "Reports  ", "Reports u2 "));

    OrdinaryServer refusing({"--kind", "vuz", "--name", "beta", "--service", "Reports", "--refuse"});
    const auto refused = refusing.factory();
    EXPECT_THROW(refused->newService(u"Reports", u""), ImplServ_VEMAFactory::connection_failure);
    EXPECT_THROW(refused->newServices({u"Reports"}, {u""}), ImplServ_VEMAFactory::connection_failure);
    EXPECT_THAT(requestsOf(refusing), ElementsAre("Reports  ", "Reports  "));
}

TEST(OrdinaryServer, WithoutAPortItIsFoundInTheNameService) {
    NameServer names;
    OrdinaryServer server({"--kind", "vuz", "--name", "alpha", "--no-port", "--name-server", readableAnsi(names.uri()),
                           "--context", "Sales"});
    EXPECT_EQ(server.address, "-");
    EXPECT_EQ(std::string(trimmed(names.nameclt({"resolve", "sales/alpha.vuz"}))), server.ior);
}

TEST(OrdinaryServer, DoesNotStartWithoutItsCentralServerOrWithAnUnknownProperty) {
    const Port nobody;
    const std::string unreachable = "127.0.0.1:" + std::to_string(nobody.number);
    const std::vector<std::vector<std::string>> commands = {
        {"--kind", "vuz", "--name", "alpha", "--cms", unreachable},
        {"--kind", "vuz", "--name", "alpha", "--property", "NO_SUCH_PROPERTY=1"},
        {"--kind", "vuz"},
    };
    for (const auto& options : commands) {
        Process server(commandOf(ORDINARY_SERVER, options));
        EXPECT_EQ(server.readAll(), "");
        EXPECT_EQ(server.finish(), 1);
    }
}

TEST(OrdinaryServer, ThatCannotTakeItsPortSaysSoAndNamesIt) {
    const Listener taken;
    std::vector<std::string> command =
        commandOf(ORDINARY_SERVER, {"--kind", "vuz", "--name", "alpha", "--port", std::to_string(taken.number)});
    command.insert(command.begin(), {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
    Process server(command);
    EXPECT_THAT(server.readAll(),
                AllOf(HasSubstr("ordinary_server: cannot serve: "), HasSubstr("taken by another program"),
                      HasSubstr(std::to_string(taken.number))));
    EXPECT_EQ(server.finish(), 1);
}

}  // namespace
