#include <gmock/gmock.h>

#include <string>

#include "peer.h"
#include "support/ports.h"

namespace {

using namespace test;
using testing::HasSubstr;

/// The transports that are switched off, as the initials of connector and acceptor: capitals for SSL.
std::string switchedOff(Peer& peer) {
    const std::pair<std::string, char> kSwitches[] = {{"ooc.orb.add_iiop_connector", 'c'},
                                                      {"ooc.fssl.add_fssl_connector", 'C'},
                                                      {"ooc.boa.add_iiop_acceptor", 'a'},
                                                      {"ooc.fssl.add_fssl_acceptor", 'A'}};
    std::string initials;
    for (const auto& [name, initial] : kSwitches) {
        if (peer.ask("get " + name) == "false") initials += initial;
    }
    return initials;
}

/// A word that is not known is logged once, with its source, and gives plain IIOP. So is an argument of HUV_CMDLINE
/// that no setting reads, with where it is read if anything reads it.
TEST(TransportSettings, TheFirstSourceWithAProtocolDecides) {
    const struct {
        std::string environment;
        std::string arguments;
        std::string registry;
        std::string off;
        std::string log;
    } kCases[] = {
        {"", "", "", "CA", ""},
        {"", "", "SSL", "ca", ""},
        {"", "-protocol Mixed", "ssl", "a", ""},
        {"", "-protocol tls", "ssl", "CA",
         "The protocol \"tls\" of the argument -protocol is not known, so plain IIOP"},
        {"-protocol ssl", "-protocol mixed", "", "ca", ""},
        {"-protocol", "-protocol ssl", "ssl", "CA", ""},
        {"", "-protocol ssl -keep_connectors", "", "a", ""},
        {"-protocol sslx", "", "", "CA", "The protocol \"sslx\" of -protocol in HUV_CMDLINE is not known"},
        {"", "", "sll", "CA", "The protocol \"sll\" of the registry value CommunicationProtocol is not known"},
        {"", "-protocol IIOP", "ssl", "CA", ""},
        {"-protocol", "", "sll", "CA", ""},
        {"-protocl ssl", "", "", "CA", "The argument -protocl in HUV_CMDLINE is not known, so it is ignored"},
        {"-trace on", "", "", "CA",
         "The argument -trace in HUV_CMDLINE is ignored: it is read from KEP_DIAGNOSTICS and from the program's own "
         "arguments"},
        {"-Assert off", "", "", "CA",
         "The argument -Assert in HUV_CMDLINE is ignored: it is read from KEP_DIAGNOSTICS"},
        {"", "-protocol \"ssl \"", "", "ca", ""},
        {"-protocol \"\tMixed\r\n\"", "", "ssl", "a", ""},
        {"", "", "\" ssl\"", "ca", ""},
        {"", "", "mixed\r", "a", ""},
        {"", "-protocol \" \"", "ssl", "CA", ""},
        {"", "-protocol \" sslx \"", "", "CA",
         "The protocol \"sslx\" of the argument -protocol is not known, so plain IIOP"},
    };
    for (const auto& [environment, arguments, registry, off, log] : kCases) {
        SCOPED_TRACE(environment + '|' + arguments + '|' + registry);
        const ScratchRegistry scratch;
        scratch.write("machine/peer/values.conf", "CommunicationProtocol = " + registry);
        Peer peer({"HUV_CMDLINE=" + environment});
        peer.tell("choose " + arguments);
        EXPECT_EQ(switchedOff(peer), off);
        EXPECT_THAT(peer.ask("log"), testing::MatchesRegex(log.empty() ? "" : "[^|]*" + log + "[^|]*\\|")) << "once";
    }
}

TEST(TransportSettings, SslListensLikeTheAdapterUnlessItHasSettingsOfItsOwn) {
    Peer peer;
    peer.tell("set ooc.boa.port=1");
    peer.tell("set ooc.fssl.port=2");
    peer.tell("choose -protocol ssl");
    EXPECT_EQ(peer.ask("get ooc.fssl.port"), "2");
    EXPECT_EQ(peer.ask("get ooc.fssl.host"), "127.0.0.1");
    EXPECT_EQ(peer.ask("get ooc.fssl.numeric"), "-");
}

/// Blanks alone are no setting of its own.
TEST(TransportSettings, SslBorrowsTheAdaptersHostForABlankOne) {
    for (const std::string blank : {"", " ", "\t\r\n"}) {
        SCOPED_TRACE(escaped(blank));
        Peer peer;
        peer.tell("set ooc.fssl.host=" + escaped(blank));
        peer.tell("choose -protocol ssl");
        EXPECT_EQ(peer.ask("get ooc.fssl.host"), "127.0.0.1");
    }
}

/// As a settings file may hold it.
TEST(TransportSettings, ASwitchIsOffWithWhiteSpaceAroundItsFalse) {
    for (const std::string off : {"false", " false", "false\r\n", "\tfalse "}) {
        SCOPED_TRACE(escaped(off));
        Peer peer;
        peer.tell("set ooc.boa.add_iiop_acceptor=" + escaped(off));
        EXPECT_EQ(peer.ask("serve"),
                  "IDL:omg.org/CORBA/INITIALIZE:1.0 Plain IIOP is switched off, and SSL has not been set up");
    }
}

/// The port of either acceptor: refused by its text unless its digits give a number from 1 to 65535, and without it
/// the system's. White space around it, as a settings file may hold, does not count.
TEST(TransportSettings, AnOrbPortThatIsNoPortIsRefusedWithItsText) {
    const Port free;
    const std::string kFree = std::to_string(free.number);
    const struct {
        std::string property;
        std::string text;
        std::string protocol;
        bool refused;
    } kCases[] = {
        {"ooc.boa.port", "65536", "iiop", true},
        {"ooc.boa.port", "70000", "iiop", true},
        {"ooc.boa.port", "abc", "iiop", true},
        {"ooc.boa.port", "-1", "iiop", true},
        {"ooc.boa.port", "0", "iiop", true},
        {"ooc.boa.port", "64x", "iiop", true},
        {"ooc.fssl.port", "65536", "ssl", true},
        {"ooc.boa.port", "6 4", "iiop", true},
        {"ooc.boa.port", "+64", "iiop", true},
        {"ooc.boa.port", kFree, "iiop", false},
        {"ooc.fssl.port", kFree, "ssl", false},
        {"ooc.boa.port", "", "iiop", false},
        {"ooc.boa.port", " \t", "iiop", false},
        {"ooc.boa.port", kFree + " ", "iiop", false},
        {"ooc.boa.port", " " + kFree, "iiop", false},
        {"ooc.boa.port", kFree + "\n", "iiop", false},
        {"ooc.boa.port", "\t" + kFree, "iiop", false},
        {"ooc.boa.port", kFree + "\r\n", "iiop", false},
        {"ooc.boa.port", "00" + kFree, "iiop", false},
        {"ooc.fssl.port", " " + kFree + "\r\n", "ssl", false},
        {"ooc.fssl.port", "\t" + kFree, "mixed", false},
    };
    for (const auto& [property, text, protocol, refused] : kCases) {
        SCOPED_TRACE(property + "=" + escaped(text));
        Peer peer;
        peer.tell("set " + property + "=" + escaped(text));
        peer.setUp(settingsFor(protocol));
        const std::string reason = "The port \"" + text + "\" of " + property +
                                   " is no port: a port is a number from 1 to 65535, and without the property the "
                                   "system picks one";
        if (refused) {
            EXPECT_EQ(peer.ask("serve"), "IDL:omg.org/CORBA/INITIALIZE:1.0 " + reason);
        } else if (text.find_first_not_of(" \t") == text.npos) {
            EXPECT_NE(portOf(peer.serve()), 0);
        } else {
            EXPECT_EQ(portOf(peer.serve()), free.number);
        }
    }
}

/// The engine takes an IPv6 address, with or without a zone, only in brackets, and says nothing of the host otherwise.
/// White space around the host, as a settings file may hold, does not count, and blanks alone are no host.
TEST(TransportSettings, AnOrbHostThatIsAnIpv6AddressWithoutBracketsIsRefusedWithItsText) {
    const auto inBrackets = [](const std::string& property, const std::string& host) {
        return "IDL:omg.org/CORBA/INITIALIZE:1.0 The host \"" + host + "\" of " + property +
               " is an IPv6 address, which the ORB takes only in brackets: write it as [" + host + "]";
    };
    const struct {
        std::string property;
        std::string text;
        std::string protocol;
        std::string refusal;
        std::string published;
    } kCases[] = {
        {"ooc.boa.host", "::1", "iiop", inBrackets("ooc.boa.host", "::1"), ""},
        {"ooc.boa.host", "0:0:0:0:0:0:0:1", "iiop", inBrackets("ooc.boa.host", "0:0:0:0:0:0:0:1"), ""},
        {"ooc.fssl.host", "::1", "ssl", inBrackets("ooc.fssl.host", "::1"), ""},
        {"ooc.boa.host", " ::1", "iiop", inBrackets("ooc.boa.host", "::1"), ""},
        {"ooc.boa.host", "::1\r\n", "iiop", inBrackets("ooc.boa.host", "::1"), ""},
        {"ooc.fssl.host", "\t::1 ", "ssl", inBrackets("ooc.fssl.host", "::1"), ""},
        {"ooc.boa.host", "fe80::1%eth0", "iiop", inBrackets("ooc.boa.host", "fe80::1%eth0"), ""},
        {"ooc.fssl.host", " fe80::1%2\n", "ssl", inBrackets("ooc.fssl.host", "fe80::1%2"), ""},
        {"ooc.boa.host", "[::1]", "iiop", "", "::1"},
        {"ooc.boa.host", " [::1]\r\n", "iiop", "", "::1"},
        {"ooc.boa.host", "127.0.0.1", "iiop", "", "127.0.0.1"},
        {"ooc.boa.host", "127.0.0.1 ", "iiop", "", "127.0.0.1"},
        {"ooc.boa.host", "\t127.0.0.1\r\n", "iiop", "", "127.0.0.1"},
        {"ooc.fssl.host", " 127.0.0.1\n", "ssl", "", "127.0.0.1"},
        {"ooc.boa.host", "localhost", "iiop", "", "localhost"},
        {"ooc.boa.host", "localhost\r\n", "iiop", "", "localhost"},
        {"ooc.boa.host", " \t", "iiop", "", "-"},
    };
    for (const auto& [property, text, protocol, refusal, published] : kCases) {
        SCOPED_TRACE(property + "=" + escaped(text));
        Peer peer;
        peer.tell("set " + property + "=" + escaped(text));
        peer.setUp(settingsFor(protocol));
        if (!refusal.empty()) {
            EXPECT_EQ(peer.ask("serve"), refusal);
            continue;
        }
        const std::string ior = peer.serve();
        EXPECT_NE(portOf(ior), 0);
        if (published != "-") {
            EXPECT_EQ(hostOf(ior), published);
        }
    }
}

TEST(TransportSettings, SslSettingsOfTheRegistryArePublishedForJava) {
    const ScratchRegistry scratch;
    scratch.write("machine/peer/values.conf",
                  "CommunicationProtocol = MIXED\nSSLCertDirectory = \" . \"\nSSLCertificate = good.pem\n"
                  "SSLTrustCertificate = ca.pem;branch.pem\nSSLKey = locked.key\nSSLPassphrase = phrase.txt\n");
    const std::string rest =
        "quenfield.orb.oci.protocol=mixed -DcertDir=. -DsslCert=good.pem -DtrustedCert=ca.pem;branch.pem "
        "-DsslKey=locked.key -Dpassphrase=phrase.txt";

    EXPECT_EQ(Peer({"HUV_SSL_JVMOPTIONS=old"}).setUp("").ask("java_options"), "-D" + rest);
    EXPECT_EQ(Peer({"HUV_SSL_JVMOPTIONS=-d" + rest}).setUp("").ask("java_options"), "-d" + rest);
    EXPECT_EQ(Peer({"HUV_SSL_JVMOPTIONS=old"}).setUp("-protocol iiop").ask("java_options"), "old");
}

TEST(TransportSettings, TheRegistrysSocksServersBecomeOneProperty) {
    const struct {
        const char* values;
        const char* property;
        const char* assertions;
    } kCases[] = {
        {"", "-", ""},
        {"Host1=a\nUserName1=me@home\nPassword1=p&q:r%\nHost2=b\nVersion2=4\nPort2=9\nUserName2=x\nHost3=c\nHost5=e",
         "socks://5;me%40home:p%26q%3Ar%25@a:1080&4;b:9&5;c:1080", ""},
        {"Host1=a\nHost2=b\nVersion2=3", "-", "Invalid socks version|"},
        {"Host1=\" a\t\"\nPort1=\" \"\nVersion1=\" 4 \"\nHost2=\"b\\u000d\"\nPort2=\" 9\"\nVersion2=\" \"\nHost3=\" "
         "\"\nHost4=c",
         "socks://4;a:1080&5;b:9", ""},
    };
    for (const auto& [values, property, assertions] : kCases) {
        const ScratchRegistry scratch;
        scratch.write("machine/enterprise/socksservers/values.conf", values);
        Peer peer;
        peer.tell("add_socks");
        EXPECT_EQ(peer.ask("get ooc.orb.inboundSocksServer"), property);
        EXPECT_EQ(peer.ask("assertions"), assertions);

        peer.setUp("").tell("add_socks");
        EXPECT_THAT(peer.ask("assertions"), HasSubstr("!WasInitialized(): Trying to tell the orb"));
    }
}

}  // namespace
