#include <gmock/gmock.h>

#include <future>
#include <string>
#include <thread>

#include "keplibhelper/trust_decider.h"
#include "peer.h"
#include "support/ports.h"
#include "support/secrets.h"
#include "support/waiting.h"

namespace {

using namespace test;
using testing::HasSubstr;
using testing::Not;

/// Whether the `openssl` program gets through a handshake. `options` name files of certificates().
bool handshakes(const std::string& ior, const std::string& options) {
    const std::string command = "cd " + certificates() +
                                " && exec openssl s_client -connect 127.0.0.1:" + std::to_string(portOf(ior)) + " " +
                                options + " >/dev/null 2>&1";
    return Process({"sh", "-c", command}).finish() == 0;
}

/// Whether `peer` has traced that it refused a handshake, "from" a client or "with" a server, for `cause`.
bool refusedAs(Peer& peer, const std::string& role, const std::string& cause) {
    const auto matcher =
        testing::ContainsRegex("SSL handshake " + role + " 127\\.0\\.0\\.1:[0-9]+ is refused: " + cause);
    return testing::Value(peer.ask("traces"), matcher);
}

/// Whether `peer` has traced that the other end refused its handshake, "from" a client or "with" a server, and the
/// alert that came with the refusal.
bool refusedByPeer(Peer& peer, const std::string& role, const std::string& alert) {
    const auto matcher = testing::ContainsRegex("SSL handshake " + role +
                                                " 127\\.0\\.0\\.1:[0-9]+ is refused by the peer, which sent the "
                                                "alert \"" +
                                                alert + "\"");
    return testing::Value(peer.ask("traces"), matcher);
}

TEST(Ssl, EachProtocolOfAClientMeetsEachOfAServer) {
    for (const std::string accepts : {"iiop", "ssl", "mixed"}) {
        Peer server;
        const std::string ior = server.setUp(settingsFor(accepts)).serve();
        for (const std::string connects : {"iiop", "ssl", "mixed"}) {
            const bool agree = connects == "mixed" || (connects == "iiop") == (accepts == "iiop");
            Peer client;
            EXPECT_EQ(client.setUp(settingsFor(connects)).reaches(ior), agree) << connects << " to " << accepts;
            if (connects == "iiop" && !agree) {
                EXPECT_EQ(client.ask("call " + ior),
                          "IDL:omg.org/CORBA/TRANSIENT:1.0 The server takes SSL only, and this process connects by "
                          "plain IIOP: its protocol must be ssl or mixed")
                    << "to " << accepts;
            }
        }
        EXPECT_EQ(server.ask("served"), "2");
    }
}

TEST(Ssl, EitherEndTakesOnlyASoundChainToATrustedCertificate) {
    const struct {
        const char* presented;
        const char* trusted;
        bool isAccepted;
    } kCases[] = {
        {"good.pem ca.pem", "ca.pem", true},
        {"good.pem", "impostor.pem;ca.pem", true},
        {"good.pem", "\"impostor.pem; ca.pem\"", true},
        {"good.pem", "\" ca.pem\t; ;impostor.pem \"", true},
        {"good.pem ca.pem", "good.pem", true},
        {"stranger.pem", "stranger.pem", true},
        {"of_branch.pem branch.pem", "ca.pem", true},
        {"of_branch.pem", "branch.pem", true},
        {"stranger.pem", "ca.pem", false},
        {"stranger.pem ca.pem", "ca.pem", false},
        {"forged.pem ca.pem", "ca.pem", false},
        {"forged.pem impostor.pem", "ca.pem", false},
        {"of_no_authority.pem no_authority.pem", "ca.pem", false},
        {"expired.pem", "ca.pem", false},
        {"expired.pem", "expired.pem", false},
        {"good.pem", "branch.pem", false},  // the judge's own certificate
        {"good.pem", "\" \"", false},
    };
    for (const auto& [presented, trusted, isAccepted] : kCases) {
        SCOPED_TRACE(std::string(presented) + " against " + trusted);
        Peer judge;
        Peer other;
        judge.setUp(settingsFor("ssl") + "-ssl_trustedcertificate " + trusted);
        other.tell("choose -protocol ssl");
        other.tell(std::string("present ") + presented);

        EXPECT_EQ(other.reaches(judge.serve()), isAccepted);
        EXPECT_EQ(judge.reaches(other.serve()), isAccepted);
        EXPECT_EQ(judge.ask("served") + other.ask("served"), isAccepted ? "11" : "00");
        if (!isAccepted) {
            EXPECT_TRUE(eventually([&] { return refusedAs(judge, "from", "certificate verify failed"); }));
            EXPECT_TRUE(refusedAs(judge, "with", "certificate verify failed"));
            const std::string alert = std::string(presented).starts_with("expired") ? "certificate expired" : ".+";
            EXPECT_TRUE(eventually([&] { return refusedByPeer(other, "with", alert); }));
            EXPECT_TRUE(eventually([&] { return refusedByPeer(other, "from", alert); }));
        }
    }
}

TEST(Ssl, AServerRefusesPlainOldAndAnonymousClientsAndTracesWhy) {
    Peer server({"ORBsslVerifyMode=none"});
    const std::string ior = server.setUp(settingsFor("mixed")).serve();
    EXPECT_TRUE(handshakes(ior, "-tls1_2 -cert good.pem -key own.key"));
    EXPECT_TRUE(handshakes(ior, "-tls1_3 -cert good.pem -key own.key"));

    const struct {
        const char* options;
        const char* cause;
    } kStrangers[] = {
        {"-tls1_2", "peer did not return a certificate"},
        {"-tls1_1 -cipher ALL:@SECLEVEL=0 -cert good.pem -key own.key", "unsupported protocol"},
        {"-tls1_2 -cipher AES128-SHA:ECDHE-ECDSA-AES128-GCM-SHA256 -cert good.pem -key own.key", "no shared cipher"},
    };
    const auto traced = [&](const std::string& cause) {
        return eventually([&] { return refusedAs(server, "from", cause); });
    };
    for (const auto& [options, cause] : kStrangers) {
        EXPECT_FALSE(handshakes(ior, options)) << options;
        EXPECT_TRUE(traced(cause)) << options;
    }
    EXPECT_FALSE(Peer().reaches("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(portOf(ior)) + "/key"));
    EXPECT_TRUE(traced("wrong version number"));
}

TEST(Ssl, AStalledHandshakeKeepsNobodyElseWaiting) {
    Peer server({"ORBsslAcceptTimeOut=600000"});
    const std::string ior = server.setUp(settingsFor("ssl")).serve();
    const TNLib400::ScopedSocket stalled(TNLib400::CSISocket::socket());
    ASSERT_EQ(TNLib400::CSISocket::connectEx(stalled.get(), u"127.0.0.1", portOf(ior)), 0);
    TNLib400::CSISocket::send(stalled.get(), "\x16\x03\x01", 3);

    EXPECT_TRUE(Peer().setUp(settingsFor("ssl")).reaches(ior));
}

TEST(Ssl, AStuckRequestDoesNotKeepAServerFromEnding) {
    Peer client;
    client.setUp(settingsFor("ssl"));
    std::future<std::string> answer;
    {
        Peer server;
        answer = std::async(&Peer::ask, &client, "call_in_vain " + server.setUp(settingsFor("ssl")).serve());
        while (server.ask("served") == "0") std::this_thread::yield();
    }
    EXPECT_THAT(answer.get(), testing::ContainsRegex("/TRANSIENT:|/COMM_FAILURE:"));
}

TEST(Ssl, FilesMayBePemOrDerAndKeysLockedOrNot) {
    Peer server;
    const std::string ior = server.setUp(settingsFor("ssl")).serve();
    for (const char* files : {"-ssl_mycertificate good.der -ssl_trustedcertificate ca.der -ssl_mykey locked_key.der",
                              "-ssl_mykey own_key.der", "-ssl_mykey \" own.key \" -ssl_mykey_passphrase \" \""}) {
        EXPECT_TRUE(Peer().setUp(settingsFor("ssl") + files).reaches(ior)) << files;
    }
    EXPECT_THAT(server.ask("traces"), testing::AllOf(HasSubstr("passphrase=phrase.txt"), Not(HasSubstr("sesame"))));
}

TEST(Ssl, EachBadFileHasItsException) {
    const struct {
        const char* setting;
        const char* failure;
        const char* ofAServer;
    } kCases[] = {
        {"-ssl_certdir -ssl_mykey", "missing ssl_certdir", "setting ssl_certdir is required"},
        {"-ssl_mykey_passphrase", "missing ssl_mykey_passphrase", "setting ssl_mykey_passphrase is"},
        {"-ssl_mykey_passphrase none",
         "unread the pass-phrase file that the argument -ssl_mykey_passphrase names in /[^ ]+ \\(No such file or "
         "directory\\)",
         "file the pass-phrase file that the argument -ssl_mykey_passphrase names in /[^ ]+ could not be loaded. No "
         "such file or directory"},
        {"-ssl_mycertificate none", "unread /.*/none \\(Cannot read the file /.*/none: No such file or directory\\)",
         "file /.*/none could not be loaded. Cannot read the file /.*/none: No such file or directory"},
        {"-ssl_trustedcertificate ca.pem;none", "unread /.*/none \\(Cannot read the file /.*/none: No such file",
         "file /.*/none could not be loaded. Cannot read the file /.*/none: No such file"},
        {"-ssl_mycertificate own.key", "bad certificate", "certificate is invalid"},
        {"-ssl_trustedcertificate empty", "bad certificate", "certificate is invalid"},
        {"-ssl_mykey_passphrase wrong_phrase.txt", "bad key", "key is invalid"},
        {"-ssl_mykey_passphrase \" \"", "bad key", "key is invalid"},
        {"-ssl_mykey ca.key", "bad key: /.*/ca\\.key: The key is not the one of the process's certificate",
         "key is invalid.* /.*/ca\\.key: The key is not"},
        {"-ssl_mykey good.der", "bad key: /.*/good\\.der holds no private key",
         "key is invalid.* /.*/good\\.der holds"},
        {"-ssl_mykey none", "unread /.*/none \\(Cannot read the file /.*/none: No such file or directory\\)",
         "file /.*/none could not be loaded. Cannot read the file /.*/none: No such file or directory"},
        {"-ssl_mykey .", "unread /[^ ]+ \\(Cannot read the file /[^ ]+: Is a directory\\)",
         "file /[^ ]+ could not be loaded. Cannot read the file /[^ ]+: Is a directory"},
        {"-ssl_mykey \" \"", "missing ssl_mykey", "setting ssl_mykey is required"},
    };
    Peer peer;
    for (const auto& [setting, failure, ofAServer] : kCases) {
        const std::string arguments = settingsFor("ssl") + setting;
        EXPECT_THAT(peer.ask("complete " + arguments), testing::ContainsRegex(failure)) << setting;
        EXPECT_THAT(peer.ask("complete_as_server " + arguments),
                    testing::ContainsRegex(std::string("^error 3: .*") + ofAServer));
    }
}

TEST(Ssl, NoPartOfAKeyOrAPassPhraseReachesAnExceptionALogOrATrace) {
    const std::string key = test::contentOf(certificates() + "/own.key");
    const std::string phrase = "open sesame, said the user";
    const struct {
        std::string setting;
        const std::string& secret;
        const char* failure;
    } kCases[] = {
        {"-ssl_mykey \"" + key + "\"", key,
         "^unread -ssl_mykey in HUV_CMDLINE \\(The setting holds a key, not a file name\\.\\)$"},
        {"-ssl_certdir \"" + key + "\"", key,
         "^unread -ssl_certdir in HUV_CMDLINE \\(The setting holds a key, not a file name\\.\\)$"},
        {"-ssl_mykey_passphrase \"" + phrase + "\"", phrase,
         "^unread the pass-phrase file that -ssl_mykey_passphrase in HUV_CMDLINE names in /[^ ]+ \\(No such file or "
         "directory\\)$"},
    };
    ASSERT_GT(piecesOf(key).size(), 500U);
    for (const auto& [setting, secret, failure] : kCases) {
        Peer peer({"HUV_CMDLINE=" + setting});
        const std::string refusal = peer.ask("complete " + settingsFor("ssl"));
        EXPECT_THAT(refusal, testing::ContainsRegex(failure)) << setting;
        const std::string all = refusal + peer.ask("complete_as_server " + settingsFor("ssl")) + peer.ask("traces") +
                                peer.ask("log") + peer.ask("java_options");
        EXPECT_THAT(piecesShownIn(all, secret), testing::IsEmpty()) << setting;
    }
}

TEST(Ssl, NothingIsCalledOrServedUntilASetUpSucceeds) {
    Peer plain;
    Peer secure;
    const std::string plainIor = plain.serve();
    const std::string secureIor = secure.setUp(settingsFor("ssl")).serve();
    for (const std::string protocol : {"ssl", "mixed"}) {
        Peer peer;
        peer.tell("choose -protocol " + protocol);
        EXPECT_THAT(peer.ask("serve"), HasSubstr("/INITIALIZE:"));
        EXPECT_THAT(peer.ask("complete " + settingsFor(protocol) + "-ssl_mykey none"), HasSubstr("unread"));
        EXPECT_THAT(peer.ask("serve"), HasSubstr("/INITIALIZE:"));
        EXPECT_THAT(peer.ask("call " + plainIor), HasSubstr("/INITIALIZE:"));

        peer.tell("complete " + settingsFor(protocol));
        EXPECT_TRUE(peer.reaches(secureIor));
        EXPECT_TRUE(secure.reaches(peer.serve()));
        EXPECT_FALSE(plain.reaches(peer.serve()));
    }
    EXPECT_EQ(plain.ask("served"), "0");
}

TEST(Ssl, ATakenPortOpensNoOtherInItsPlace) {
    Listener taken;
    Peer server;
    server.tell("set ooc.boa.port=" + std::to_string(taken.number));
    server.setUp(settingsFor("ssl"));
    EXPECT_THAT(server.ask("serve"), HasSubstr("/INITIALIZE:"));
    EXPECT_THAT(server.ask("serve"), HasSubstr("/INITIALIZE:1.0 The ORB cannot listen for SSL on port " +
                                               std::to_string(taken.number) + " of 127.0.0.1: Address already in use"));

    taken.socket = TNLib400::ScopedSocket();
    EXPECT_EQ(portOf(server.serve()), taken.number);
    EXPECT_TRUE(Peer().setUp(settingsFor("ssl")).reaches(server.serve()));
}

TEST(Ssl, TheEnginesOwnConfigurationReopensNoTransport) {
    const ScratchDir scratch;
    const std::string file =
        scratch.write("engine.cfg", "endPoint = giop:tcp:127.0.0.1:\nclientTransportRule = * tcp\n");
    const std::vector<std::string> kEnvironments[] = {
        {"OMNIORB_CONFIG=" + file},
        {"ORBendPoint=giop:tcp:127.0.0.1:", "ORBclientTransportRule=* tcp,ssl"},
    };
    Peer plain;
    for (const auto& environment : kEnvironments) {
        Peer peer(environment);
        peer.setUp(settingsFor("ssl"));
        EXPECT_FALSE(peer.reaches(plain.serve()));
        EXPECT_FALSE(plain.reaches(peer.serve()));
        EXPECT_TRUE(Peer(environment).setUp(settingsFor("ssl")).reaches(peer.serve()));
    }
}

TEST(Ssl, WhatComesAfterTheEnginesStartIsReported) {
    Peer peer;
    peer.serve();
    peer.tell("choose -protocol ssl");
    peer.tell("policy ssl");
    EXPECT_THAT(peer.ask("complete " + settingsFor("ssl")), HasSubstr("/BAD_INV_ORDER:"));
    EXPECT_THAT(peer.ask("assertions"), testing::AllOf(HasSubstr("add_iiop_connector has no effect"),
                                                       HasSubstr("protocol policy has no effect")));
}

TEST(Ssl, AProtocolPolicyHoldsUnlessTheSettingsNeedMore) {
    Peer plain;
    Peer secure;
    secure.setUp(settingsFor("ssl"));
    for (const std::string only : {"iiop", "ssl"}) {
        Peer bound;
        bound.setUp(settingsFor("mixed")).tell("policy " + only);
        EXPECT_EQ(bound.reaches(plain.serve()), only == "iiop");
        EXPECT_EQ(bound.reaches(secure.serve()), only == "ssl");

        Peer freed;
        freed.tell("policy " + only);
        freed.setUp(settingsFor("mixed"));
        EXPECT_TRUE(freed.reaches(plain.serve()) && freed.reaches(secure.serve()));
    }
}

TEST(TrustDecider, LooksAtTheLastCertificateOnly) {
    const OBObjVar<FSSL_Certificate> leaf = new FSSL_Certificate({1});
    const OBObjVar<FSSL_Certificate> root = new FSSL_Certificate({2});
    Keplibhelper400::TrustDecider_impl decider({new FSSL_Certificate({2})});
    EXPECT_TRUE(decider.isTrusted({leaf, root}));
    EXPECT_FALSE(decider.isTrusted({root, leaf}));
    EXPECT_FALSE(decider.isTrusted({}));
}

}  // namespace
