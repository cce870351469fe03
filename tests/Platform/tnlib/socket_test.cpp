#include "tnlib/socket.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tnlib/format.h"

#include "support/ports.h"

namespace TNLib400 {
namespace {

using namespace std::literals;
using test::kLoopback, test::Listener, test::Port, test::SilentPort;

/// The resolver refuses a name with a space without asking a name server.
constexpr const char16_t* kUnknownHost = u"no such host";

struct Connection {
    Listener listener;
    ScopedSocket client = listener.connect();
    ScopedSocket server{CSISocket::accept(listener.socket.get())};
};

std::string receiveAll(int socket) {
    std::string received;
    std::array<char, 65536> buffer{};
    std::ptrdiff_t count = 0;
    while ((count = CSISocket::recv(socket, buffer.data(), buffer.size())) > 0) received.append(buffer.data(), count);
    EXPECT_EQ(count, 0);
    return received;
}

/// Keeps interrupting the system calls of the thread that made it.
class SignalStorm {
public:
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigaction(SIGURG, &action, nullptr);
        m_sender = std::jthread([target = ::pthread_self()](const std::stop_token& stop) {
            for (; !stop.stop_requested(); std::this_thread::sleep_for(200us)) ::pthread_kill(target, SIGURG);
        });
    }

private:
    std::jthread m_sender;
};

class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        const rlimit lower{limit, m_before.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

private:
    rlimit m_before{};
};

TEST(Socket, SignalsCutNeitherATransferNorAWait) {
    const Connection connection;
    const std::string message(std::size_t{16} << 20, 'x');
    const SignalStorm storm;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CSISocket::isReadable(connection.client.get(), 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);

    const std::jthread echo([&] {
        const std::string received = receiveAll(connection.server.get());
        CSISocket::send(connection.server.get(), received.data(), received.size());
        CSISocket::shutdown(connection.server.get(), CSISocket::Direction::Send);
    });
    EXPECT_EQ(CSISocket::send(connection.client.get(), message.data(), message.size()), std::ssize(message));
    CSISocket::shutdown(connection.client.get(), CSISocket::Direction::Send);
    EXPECT_TRUE(receiveAll(connection.client.get()) == message);
}

TEST(Socket, AVanishedPeerIsAnErrorAndNoSignal) {
    Connection connection;
    const int client = connection.client.get();
    EXPECT_EQ(CSISocket::isReadable(client, -1), 0);
    connection.server = ScopedSocket();

    EXPECT_EQ(CSISocket::isReadable(client, INT32_MAX), 1);
    EXPECT_EQ(receiveAll(client), "");
    EXPECT_EQ(CSISocket::getLastErrorStr(), u"The connection is closed");
    while (CSISocket::send(client, "x", 1) == 1) continue;
    EXPECT_EQ(CSISocket::send(client, "x", 1), -1);
    EXPECT_EQ(CSISocket::getLastError(), EPIPE);
}

TEST(Socket, AWaitOnNoSocketFails) {
    const int closed = CSISocket::socket();
    EXPECT_EQ(CSISocket::close(closed), 0);
    EXPECT_EQ(CSISocket::isReadable(closed, 30), -1);
    EXPECT_EQ(CSISocket::isReadable(-1, 30), -1);
}

TEST(Socket, NoneSurvivesAnExec) {
    const Connection connection;
    for (const ScopedSocket* socket : {&connection.listener.socket, &connection.client, &connection.server}) {
        EXPECT_EQ(::fcntl(socket->get(), F_GETFD), FD_CLOEXEC);
    }
}

TEST(Socket, AFailedConnectTellsWhyOnItsOwnThread) {
    const Port refusing;
    const SilentPort silent;
    const struct {
        std::u16string_view host;
        std::uint16_t port;
        int error;
    } cases[] = {
        {u"127.0.0.1", refusing.number, 10061},
        {u"127.0.0.1", silent.number, 10060},
        {kUnknownHost, refusing.number, 11001},
        {u"", refusing.number, 11001},
        {u"localhost\0.example"sv, refusing.number, 11001},
    };
    for (const auto& [host, port, error] : cases) {
        EXPECT_EQ(CSISocket::connectEx(ScopedSocket(CSISocket::socket()).get(), host, port, 1), -1);
        std::jthread([] { CSISocket::listen(-1, 0); });
        EXPECT_EQ(CSISocket::getLastError(), error);
    }
}

TEST(Socket, APortIsInUseOnlyWhileItIsServed) {
    std::uint16_t port = 0;
    {
        Connection connection;
        port = connection.listener.number;
        EXPECT_TRUE(CSISocket::is_port_in_use(port));
        EXPECT_EQ(CSISocket::bind(ScopedSocket(CSISocket::socket()).get(), kLoopback, port), -1);
        // The end that closes first is the one that lingers.
        connection.server = ScopedSocket();
        receiveAll(connection.client.get());
    }
    EXPECT_FALSE(CSISocket::is_port_in_use(port));
    Listener(port).connect();
}

TEST(Ping, TriesAllServersAtOnce) {
    const Listener live;
    const Port refusing;
    const SilentPort silent;
    // One after the other, the silent ones would outlast the test's time limit.
    std::vector<CSISocket::ServerToPing> servers(200, {u"127.0.0.1", silent.number, true});
    servers.push_back({u"127.0.0.1", refusing.number, true});
    servers.push_back({kUnknownHost, live.number, true});
    servers.insert(servers.end(), 10, {u"127.0.0.1", live.number});
    servers.insert(servers.end(), 10, {u"localhost", live.number});

    CSISocket::ping(servers, 1);
    for (std::size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(servers[i].alive, i >= 202) << i;
}

TEST(Ping, FindsMoreServersThanThereAreSockets) {
    const Listener live;
    std::vector<CSISocket::ServerToPing> servers(100, {u"127.0.0.1", live.number});
    {
        const DescriptorLimit limit(live.socket.get() + 20);
        CSISocket::ping(servers, 30);
    }
    EXPECT_THAT(servers, testing::Each(testing::Field(&CSISocket::ServerToPing::alive, true)));
}

TEST(HostNames, OnlyFourDecimalPartsAreAnAddress) {
    std::uint32_t address = 0;
    EXPECT_TRUE(CSISocket::isValidIPAddrString(u"10.1.2.3", &address));
    EXPECT_EQ(address, 0x0A010203U);
    for (const auto text : {u""sv, u"10.1.2"sv, u"10.1.2.256"sv, u"10.1.2.3.example"sv, u"10.1.2.3\0"sv, u"::1"sv}) {
        EXPECT_FALSE(CSISocket::isValidIPAddrString(text)) << readableAnsi(text);
    }
}

TEST(HostNames, AreLookedUpBothWays) {
    std::vector<std::uint32_t> addresses{1};
    EXPECT_TRUE(CSISocket::gethostbyname(u"localhost", addresses));
    EXPECT_THAT(addresses, testing::ElementsAre(kLoopback));

    SWCharString name, thisMachine;
    std::uint32_t address = 0;
    ASSERT_EQ(CSISocket::gethostbyaddr(kLoopback, name), 0);
    EXPECT_FALSE(CSISocket::isValidIPAddrString(name));
    EXPECT_TRUE(CSISocket::gethostbyname(name, address));
    EXPECT_EQ(address, kLoopback);
    EXPECT_TRUE(CSISocket::gethostbyname(thisMachine));
    EXPECT_FALSE(thisMachine.empty());
}

TEST(HostNames, AServiceNameComesBeforeTheNumber) {
    EXPECT_EQ(CSISocket::getportbyname("ssh", 6400), 22);
    EXPECT_EQ(CSISocket::getportbyname("no-such-service", 6400), 6400);
    EXPECT_EQ(CSISocket::getportbyname("", 6400), 6400);
}

TEST(HostNames, SplitFromTheirPort) {
    const struct {
        const char16_t* text;
        bool valid;
        std::uint16_t port;
    } cases[] = {{u"cms", true, 7}, {u"cms:6401", true, 6401}, {u"cms:", false, 7}, {u"cms:65536", false, 7}};
    for (const auto& row : cases) {
        SWCharString host;
        std::uint16_t port = 7;
        EXPECT_EQ(CSISocket::splitNamePort(row.text, host, port), row.valid);
        EXPECT_EQ(host, u"cms");
        EXPECT_EQ(port, row.port);
    }
}

TEST(HostNames, MatchWhenTheyNameOneServer) {
    const struct {
        const char16_t *left, *right;
        bool same, maybe;
    } cases[] = {
        {u"my cms", u"MY CMS:6400", true, false},
        {u"my cms", u"my cms:6401", false, false},
        {u"my cms", u"my cms:x", false, false},
        {u"my cms", u"your cms", false, false},
        {u"my cms", u"127.0.0.1", false, false},
        {u"my cms", u"My CMS.example:6400", false, true},
        {u"my cms.a.example", u"my cms.b.example", false, true},
        {u"my cms:1", u"my cms.example:2", false, false},
        {u"localhost:1", u"127.0.0.1:1", true, false},
        {u"10.0.0.1", u"10.0.0.2", false, false},
        {u"10.0.0.1", u"10.my cms", false, false},
    };
    for (const auto& [left, right, same, maybe] : cases) {
        SCOPED_TRACE(readableAnsi(formatText("%1 and %2", left, right)));
        bool mayMatch = !maybe;
        EXPECT_EQ(CSISocket::matchhosts(left, right, 6400, &mayMatch), same);
        EXPECT_EQ(mayMatch, maybe);
        EXPECT_EQ(CSISocket::matchhosts(right, left, 6400), same);
    }
}

}  // namespace
}  // namespace TNLib400
