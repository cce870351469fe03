#include <gmock/gmock.h>

#include "keplibhelper/get_ior.h"
#include "keplibhelper/port_listener.h"
#include "servers.h"
#include "support/diagnostics.h"
#include "support/name_server.h"
#include "support/sample_factory.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;

struct Stranger : CORBA_Object_skel {};

ID_Kind_Struct key(const char16_t* id, const char16_t* kind) {
    ID_Kind_Struct filled;
    nskey(id, kind, filled);
    return filled;
}

TEST(Resolve, ANameGivesTheFirstFactoryIfItIsAlive) {
    const NameServer nameServer;
    HostedServer alpha("Alpha", nameServer.uri());
    const HostedServer beta("Beta", nameServer.uri());
    const NameServiceHandle handle(nameServer.uri());
    const auto resolve = [&](const char16_t* name) {
        ImplServ_VEMAFactory_var factory;
        const bool found =
            VEMASimpleFactoryMgr::ResolveNS(handle.value, key(u"sales", u""), key(name, u"report"), factory);
        return found ? iorOf(factory) : "";
    };

    EXPECT_EQ(resolve(u"beta"), beta.greeting);
    EXPECT_EQ(resolve(u"%"), alpha.greeting);
    EXPECT_EQ(resolve(u"Gamma"), "");
    alpha.kill();
    EXPECT_EQ(resolve(u"%"), "");
}

TEST(Resolve, APortGivesAFactoryWhoseAnswerFitsTheLargestBuffers) {
    for (const auto& [length, fits] : {std::pair{1024, true}, {65535, true}, {65536, false}}) {
        const Port port;
        const LocalFactory factory(SWCharString(length, u'n'), u"", interfaceOf(port));
        factory->startServer();
        EXPECT_EQ(nameAt(port), std::string(fits ? length : 0, 'n'));
    }
}

TEST(Resolve, AHostThatIsNotFoundIsTriedWithoutItsDomain) {
    const Port port;
    const LocalFactory factory(u"Alpha", u"", interfaceOf(port));
    factory->startServer();
    // The empty label fails without a question to the resolver.
    EXPECT_EQ(nameAt(port, u"localhost..invalid"), "Alpha");
}

/// The name that a client finds at a listener of "Alpha" that answers with `ior`.
std::string nameFoundWhenTheListenerAnswers(const std::string& ior) {
    const Port port;
    const auto listener = makeRef<VEMAPortListener>(u"Alpha", u"report", readableWide(ior), u"127.0.0.1", port.number);
    if (!listener->openListenSocket()) {
        ADD_FAILURE() << "the listener cannot open its port";
        return "(no listener)";
    }
    listener->start();
    std::string name = nameAt(port);
    listener->unblock();
    listener->join();
    return name;
}

TEST(Resolve, AnAnswerThatIsNoFactoryFails) {
    const CapturedDiagnostics diagnostics;
    const CORBA_Object_var stranger = new Stranger;
    for (const std::string& ior : {std::string("ior:00"), iorOf(nullptr), iorOf(stranger)}) {
        EXPECT_EQ(nameFoundWhenTheListenerAnswers(ior), "") << ior;
    }
    loopbackOrb()->disconnect(stranger);
}

TEST(Resolve, AnAnswerWithWhiteSpaceAroundItsIorGivesTheFactory) {
    const ImplServ_VEMAFactory_var servant = new SampleFactory;
    const std::string ior = iorOf(servant);
    for (const std::string& answer : {ior + "\n", ior + "\r\n", " " + ior, "\t" + ior}) {
        EXPECT_EQ(nameFoundWhenTheListenerAnswers(answer), "Alpha") << answer;
    }
    loopbackOrb()->disconnect(servant);
}

TEST(Resolve, TheCauseOfAFailureReachesTheCaller) {
    const Port closed;
    ImplServ_VEMAFactory_var factory;
    SWCharString name;
    int result = 0;
    EXPECT_FALSE(VEMASimpleFactoryMgr::ResolveSocket({u"127.0.0.1", closed.number}, u"report", loopbackOrb(), factory,
                                                     name, &result));
    EXPECT_EQ(result, kGetIORConnectionRefused);
    EXPECT_THROW(nameAt(closed, u"socks://6;gate:1/host"), SOCKS::URI::SyntaxError);
    EXPECT_THROW(nameAt(closed, formatText("socks://5;%1/host", interfaceOf(closed))), CORBA_SOCKS_SERVER);
}

}  // namespace
