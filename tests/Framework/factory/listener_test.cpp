#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <string>

#include "keplibhelper/get_ior.h"
#include "keplibhelper/port_listener.h"
#include "support/diagnostics.h"
#include "support/orb.h"
#include "support/ports.h"
#include "support/strangers.h"
#include "support/waiting.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace std::literals;
using namespace test;

std::string readAll(int socket) {
    std::string bytes;
    std::array<char, 65536> buffer{};
    for (std::ptrdiff_t count = 0; (count = CSISocket::recv(socket, buffer.data(), buffer.size())) > 0;) {
        bytes.append(buffer.data(), count);
    }
    return bytes;
}

class Running {
public:
    explicit Running(const SWCharString& kind = u"report", const SWCharString& ior = u"IOR:1")
        : m_listener(makeRef<VEMAPortListener>(u"N\u00e4me", kind, ior, u"localhost", port.number)) {
        EXPECT_TRUE(m_listener->openListenSocket());
        m_listener->start();
    }
    ~Running() {
        m_listener->unblock();
        m_listener->stop();
        m_listener->join();
        EXPECT_FALSE(CSISocket::is_port_in_use(port.number));
    }

    ScopedSocket send(std::string_view request) const {
        ScopedSocket client = port.connect();
        CSISocket::send(client.get(), request.data(), request.size());
        return client;
    }
    std::string ask(std::string_view request) const { return readAll(send(request).get()); }

    const Port port;
    /// That of the listening socket, which gets the lowest that is free.
    const int descriptor = ScopedSocket(CSISocket::socket()).get();

private:
    CSmartRefCountPtr<VEMAPortListener> m_listener;
};

const std::string kAnswer = "\0\0\0\5IOR:1\0\0\0\5N\xC3\xA4me"s;

TEST(PortListener, AnswersOnlyARequestThatBeginsWithItsKind) {
    const Running listener;
    for (const auto request : {"report"sv, "REPort"sv, "reports"sv}) EXPECT_EQ(listener.ask(request), kAnswer);
    for (const auto request : {"rep"sv, "resort"sv, "\xFF\0%s%1\n\xFE"sv}) EXPECT_EQ(listener.ask(request), "");
    EXPECT_EQ(Running(u"").ask("anything"), kAnswer);
}

TEST(PortListener, UnreadRequestBytesDoNotCutTheAnswerShort) {
    constexpr std::size_t kLength = 1 << 20;
    const Running listener(u"report", SWCharString(kLength, u'0'));
    EXPECT_EQ(listener.ask("report" + std::string(9000, '!')).size(), 4 + kLength + 4 + 5);
}

TEST(PortListener, SurvivesClientsThatVanishStaySilentOrNeverClose) {
    const CapturedDiagnostics diagnostics;
    {
        const Running listener;
        for (const auto request : {""sv, "report"sv}) {
            listener.send(request);
            const linger reset{1, 0};
            ::setsockopt(listener.send(request).get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        const ScopedSocket lingering = listener.send("report");
        const ScopedSocket silent = listener.send("");
        EXPECT_TRUE(eventually([&] {
            MonotonicClock::advance(1s);
            return CSISocket::isReadable(silent.get(), 0) == 1;
        }));
        EXPECT_EQ(listener.ask("report"), kAnswer);
    }
    EXPECT_THAT(diagnostics.assertions(), testing::IsEmpty());
}

TEST(PortListener, AnswersWhileHundredsOfStrangersHoldConnectionsAndAddsNoThread) {
    test::loopbackOrb();
    const Running listener;
    const std::ptrdiff_t threads = threadsOf();
    // In lots that the port's queue can take at once.
    const std::uint16_t port = listener.port.number;
    const std::vector<ScopedSocket> idle[] = {holdConnections(port, 100), holdConnections(port, 100),
                                              holdConnections(port, 100)};
    const std::vector<ScopedSocket> trickling = holdConnections(port, 100, "r");
    const std::vector<ScopedSocket> neverReading = holdConnections(port, 100, "report");
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        std::array<char, 64> ior{};
        unsigned int size = ior.size();
        answered += GetIOR("127.0.0.1", port, "report", ior.data(), &size, nullptr, nullptr) == 0;
    }
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(threadsOf(), threads);
}

TEST(PortListener, PausesWhileAcceptFails) {
    const CapturedDiagnostics diagnostics;
    const Running listener;
    const auto begin = std::chrono::steady_clock::now();
    // A socket that has stopped listening is always readable, and never accepts.
    ASSERT_EQ(CSISocket::shutdown(listener.descriptor, CSISocket::Direction::Receive), 0);
    EXPECT_TRUE(eventually([&] { return !diagnostics.log().empty(); }));
    ASSERT_EQ(CSISocket::listen(listener.descriptor, 1), 0);
    EXPECT_EQ(listener.ask("report"), kAnswer);
    EXPECT_LE(std::ssize(diagnostics.log()), (std::chrono::steady_clock::now() - begin) / 1s);
}

}  // namespace
