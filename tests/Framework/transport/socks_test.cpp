#include "orb/socks.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "orb/corba.h"
#include "scripted_server.h"
#include "support/diagnostics.h"
#include "support/process.h"

namespace {

using namespace std::literals;
using namespace test;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kUser = "me@home";
constexpr const char* kPassword = "secret&:/;%@";

std::string onLoopback(const Port& port) {
    return "127.0.0.1:" + std::to_string(port.number);
}

/// A real SOCKS 5 server that asks for the login above.
class Microsocks {
public:
    Microsocks() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!isListening() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }

    std::string entry(const char* password = kPassword) const {
        return "5;" + SOCKS::escape(kUser) + ':' + SOCKS::escape(password) + '@' + onLoopback(m_port);
    }

private:
    bool isListening() const {
        const TNLib400::ScopedSocket probe(TNLib400::CSISocket::socket());
        return TNLib400::CSISocket::connectEx(probe.get(), u"127.0.0.1", m_port.number) == 0;
    }

    Port m_port;
    Process m_process{
        {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(m_port.number), "-u", kUser, "-P", kPassword}};
};

void answerRequest(const Conversation& client) {
    client.expect("kind");
    client.say(field("ior") + field("cms"));
}

/// The minor code with which a fetch fails. Neither the exception nor a trace may show the password.
template <class Exception = CORBA_SOCKS_NEGOTIATION>
std::optional<std::uint32_t> failureOf(const std::string& uri, std::uint16_t port = 1) {
    const CapturedDiagnostics diagnostics;
    try {
        Fetch(uri, port);
    } catch (const Exception& failure) {
        EXPECT_THAT(failure.what(), Not(HasSubstr("secret")));
        EXPECT_THAT(diagnostics.traces(), testing::Each(Not(HasSubstr("secret"))));
        return failure.minor();
    }
    return std::nullopt;
}

TEST(Socks, AnIorIsFetchedThroughAChainOfRealServers) {
    const Microsocks first;
    const Microsocks second;
    for (const std::string& way : {first.entry() + "/127.0.0.1", first.entry() + '&' + second.entry() + "/127.0.0.1"}) {
        const ScriptedServer server(answerRequest);
        EXPECT_EQ(Fetch("socks://" + way, server.number).ior, "ior\0"s);
    }
}

TEST(Socks, AFailureNamesTheServerAndTheCause) {
    const Microsocks proxy;
    const Port closed;
    EXPECT_EQ(failureOf("socks://" + proxy.entry("secret guess") + "/127.0.0.1"), 3);
    EXPECT_EQ(failureOf("socks://" + proxy.entry() + "/127.0.0.1", closed.number), 8);
    EXPECT_EQ(failureOf("socks://" + proxy.entry() + '&' + proxy.entry("secret guess") + "/127.0.0.1"), 0x10003);
    EXPECT_EQ(failureOf("socks://" + proxy.entry() + '/' + std::string(256, 'h')), 16);
    EXPECT_EQ(failureOf<CORBA_SOCKS_SERVER>("socks://5;me:secret@" + onLoopback(closed) + "/host"), 0);
}

TEST(Socks, Version4GetsAnAddressAndVersion5AName) {
    const ScriptedServer chain([](const Conversation& client) {
        client.expect("\4\1\x04\x38\x7F\0\0\1\0"s);
        client.say("\0\x5Aportip"s);
        client.expect("\5\1\0"s);
        client.say("\5\0"s);
        client.expect("\5\1\0\3\6inside\x19\0"s);
        client.say("\5\0\0\3\4namepp"s);
        answerRequest(client);
    });
    EXPECT_EQ(Fetch("socks://4;" + onLoopback(chain) + "&5;localhost:1080/inside", 6400).name, "cms\0"s);
}

TEST(Socks, EachBadAnswerHasItsCode) {
    const struct {
        const char* version;
        const char* target;
        std::string answer;
        std::uint32_t code;
    } kCases[] = {
        {"4", "127.0.0.1", "\0\x5B"s, 91}, {"4", "127.0.0.1", "\0\x5D"s, 93},
        {"4", "127.0.0.1", "\0\1"s, 12},   {"4", "127.0.0.1", "\5\0"s, 1},
        {"4", "no such host", "", 100},    {"5", "h", "HTTP", 1},
        {"5", "h", "\5\xFF", 2},           {"5", "h", "\5\2", 2},
        {"5", "h", "\5\0\5\1"s, 4},        {"5", "h", "\5\0\5\x08"s, 11},
        {"5", "h", "\5\0\5\x09"s, 12},     {"5", "h", "\5\0\5\0\0\7"s, 15},
        {"5", "h", "\5\0\5\0\0\1ip"s, 13},
    };
    for (const auto& row : kCases) {
        const ScriptedServer proxy([&](const Conversation& client) { client.sayLast(row.answer); });
        EXPECT_EQ(failureOf("socks://"s + row.version + ';' + onLoopback(proxy) + '/' + row.target), row.code);
    }

    const ScriptedServer mute([](const Conversation& client) {
        client.expect("\5\1\0"s);
        client.stall();
    });
    EXPECT_EQ(failureOf("socks://5;" + onLoopback(mute) + "/h"), 14);
}

TEST(Socks, ServersThatTheProcessIsBehindAreLeftOut) {
    const CapturedDiagnostics diagnostics;
    OBProperties::instance()->setProperty(SOCKS::kInboundProperty, "socks://5;me:secret@Gate:1080");
    const ScriptedServer server(answerRequest);
    EXPECT_EQ(Fetch("socks://5;gate:1080/127.0.0.1", server.number).result, 0);

    SOCKS::URI uri;
    SOCKS::Chain chosen;
    uri.parse("socks://5;gate:1080&4;inner:1/host");
    EXPECT_TRUE(OBFirewall::GetConnectingFirewall(uri.mechanisms(), chosen));
    EXPECT_THAT(chosen, testing::ElementsAre(uri.mechanisms()[1]));
}

TEST(Socks, AMalformedUriIsRefusedWithoutBeingQuoted) {
    for (const char* uri : {"socks://", "socks:///h", "sock://5;me:secret@p:1/h", "socks://5;me:secret@p:1",
                            "socks://5;p:1/", "socks://p:1/h", "socks://3;p:1/h", "socks://5;p/h", "socks://5;1080/h",
                            "socks://5;p:0/h", "socks://5;p:65536/h", "socks://5;:1/h", "socks://5;p:1&/h",
                            "socks://4;me:secret@p:1/h", "socks://5;secret@p:1/h", "socks://5;me:secret%4@p:1/h",
                            "socks://5;me:a@secret@p:1/h", "socks://5;me:a/secret@p:1", "socks://5;p:1/h:6400"}) {
        EXPECT_THAT([uri] { Fetch(uri, 1); }, testing::ThrowsMessage<SOCKS::URI::SyntaxError>(Not(HasSubstr("secret"))))
            << uri;
    }
}

}  // namespace
