/*
 * Checks which address a server publishes, which client address it sees during a call, and that a
 * call's time limit holds. Most tests drive separate Peer processes with one-line commands and
 * compare the answers with the port read from the served reference. The byte order and the nil and
 * local objects are checked in the test's own process.
 */
#include <gmock/gmock.h>

#include <string>

#include "keplibhelper/boa_address.h"
#include "keplibhelper/remote_calls.h"
#include "peer.h"
#include "support/orb.h"
#include "support/ports.h"
#include "support/sample_factory.h"

namespace {

using namespace Keplibhelper400;
using namespace test;
using testing::HasSubstr;

std::string onLoopback(std::uint16_t port) {
    return "at localhost:" + std::to_string(port) + " 1 7f000001";
}

TEST(BoaAddress, IsThatOfTheReferenceOnEitherTransport) {
    for (const char* protocol : {"iiop", "ssl"}) {
        Peer server;
        // Asked before serve, so the address has to be known before the first reference is given
        // out.
        const std::string where = server.setUp(settingsFor(protocol)).ask("where");
        EXPECT_EQ(where, onLoopback(portOf(server.serve()))) << protocol;
    }
}

TEST(BoaAddress, IsThePlainOneWhenThereAreBoth) {
    // The plain port is chosen in advance because portOf gives only one of the two ports in the
    // reference, and here that is not the plain one.
    const Port plain;
    Peer server;
    server.tell("set ooc.boa.port=" + std::to_string(plain.number));
    server.tell("set ooc.fssl.host=127.0.0.1");
    server.tell("complete " + settingsFor("mixed"));

    EXPECT_EQ(server.ask("where"), onLoopback(plain.number));
    EXPECT_NE(portOf(server.serve()), plain.number);
    // The same reference has to serve both kinds of client: a peer left at its defaults and one
    // set up for SSL.
    EXPECT_TRUE(Peer().reaches(server.serve()));
    EXPECT_TRUE(Peer().setUp(settingsFor("ssl")).reaches(server.serve()));
}

TEST(BoaAddress, IsNoneForTheFactoryOfAnotherProcess) {
    Peer server;
    Peer other;
    // A reference to a foreign factory gives a placeholder answer and an assertion, not the other
    // server's address.
    EXPECT_EQ(server.ask("where " + other.serve()), "nowhere -:0 1");
    EXPECT_THAT(server.ask("assertions"), HasSubstr("How is this server bound to the orb?"));
}

TEST(BoaAddress, AHostNameIsPublishedAsAnAddressWhenAskedFor) {
    const std::pair<std::string, std::string> kCases[] = {
        {"true", "127.0.0.1"},     {"false", "localhost"},    {" true", "127.0.0.1"},
        {"true\r\n", "127.0.0.1"}, {"\tfalse ", "localhost"},
    };
    // White space around the value must not matter: " true" and "true\r\n" count as "true", and
    // "\tfalse " as "false".
    for (const auto& [numeric, published] : kCases) {
        SCOPED_TRACE(escaped(numeric));
        Peer server;
        server.tell("set ooc.boa.host=localhost");
        server.tell("set ooc.boa.numeric=" + escaped(numeric));
        TNLib400::SAnsiString host;
        int port = 0;
        ParseIOR(server.serve().c_str(), host, port);
        EXPECT_EQ(host, published);
        // The setting changes only the published host; "where" answers the same in every case.
        EXPECT_EQ(server.ask("where"), onLoopback(static_cast<std::uint16_t>(port)));
    }
}

TEST(BoaAddress, BytesAreInTheDottedOrder) {
    unsigned char bytes[4] = {};
    std::uint32_t address = 7;
    // The highest octet comes first: C8 is 200, 01 is 1, 02 is 2 and FE is 254. The other overload
    // then has to replace the 7 with the number it started from.
    ConvertIPAddress(0xC80102FE, bytes);
    ConvertIPAddress(bytes, address);
    EXPECT_THAT(bytes, testing::ElementsAre(200, 1, 2, 254));
    EXPECT_EQ(address, 0xC80102FE);
}

TEST(ClientAddress, IsThatOfEachCallersOwnConnection) {
    for (const char* protocol : {"iiop", "ssl"}) {
        Peer server;
        Peer first;
        Peer second;
        const std::string call = "call " + server.setUp(settingsFor(protocol)).serve();
        const std::string answer = first.setUp(settingsFor(protocol)).ask(call);

        EXPECT_THAT(answer, testing::MatchesRegex("served 7f000001:[1-9][0-9]*"));
        // The port in the answer identifies the connection. A second client has another port, the
        // first keeps its own on a repeated call, and the server calling itself has no client
        // connection at all.
        EXPECT_NE(second.setUp(settingsFor(protocol)).ask(call), answer);
        EXPECT_EQ(first.ask(call), answer);
        EXPECT_EQ(server.ask(call), "served nobody");
    }
}

TEST(CallTimeout, BoundsACallAndAHandshake) {
    // Nothing here answers on this port. A plain call waits for its reply and an SSL one for its
    // handshake, and both have to end with NO_RESPONSE.
    const Listener mute;
    for (const auto& [protocol, scheme] : {std::pair{"iiop", "iiop"}, {"ssl", "ssliop"}}) {
        const std::string url = std::string("corbaloc:") + scheme + ":1.2@127.0.0.1:" + std::to_string(mute.number);
        EXPECT_THAT(Peer().setUp(settingsFor(protocol)).ask("call_briefly " + url + "/key"),
                    HasSubstr("/NO_RESPONSE:"));
    }
}

TEST(CallTimeout, LeavesNilAndLocalObjectsAsTheyAre) {
    const CORBA_Object_var servant = new SampleFactory;
    EXPECT_EQ(SetTimeoutOnRemoteObject(nullptr, loopbackOrb(), 1).in(), nullptr);
    // The very same pointer has to come back: an object in this process is not replaced by another
    // reference.
    EXPECT_EQ(SetTimeoutOnRemoteObject(servant, loopbackOrb(), 1).in(), servant.in());
}

}  // namespace
