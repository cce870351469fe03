/*
 * Checks how RawSocketDirectory finds a server by asking a real socket on the local machine for
 * its IOR. A small server thread accepts connections, notes the kind each one sends, and replies
 * with length-prefixed texts or just closes. The tests then compare the bag array, the exception
 * and the number of connections, which shows retries that the result alone would hide. Most start
 * from an array that already holds a bag, or take the exception through a helper, so that the
 * state after a failure can be checked as well.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "support/diagnostics.h"
#include "support/ports.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using testing::ElementsAre;
using testing::HasSubstr;

// Puts a four-byte length in network byte order before the text: "cms" becomes 0, 0, 0, 3 and then
// the three letters, seven bytes in all.
std::string field(const std::string& text) {
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + text;
}

/// Answers every connection with an IOR and the name "cms", or closes it at once, and notes what each one asked for.
class IorServer : public test::Listener {
public:
    explicit IorServer(std::string ior, bool answers = true)
        : m_answer(field(ior) + field("cms")), m_answers(answers), m_thread([this](std::stop_token stop) {
              while (!stop.stop_requested()) serveOne();
          }) {}

    std::vector<std::string> requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serveOne() {
        pollfd watch{socket.get(), POLLIN, 0};
        // Waits at most 20 ms, so the thread's loop gets back to its stop check soon even when
        // nobody connects.
        if (::poll(&watch, 1, 20) != 1) return;
        const ScopedSocket client(CSISocket::accept(socket.get()));
        std::string request(256, '\0');
        // One read is taken as the whole request. A failed read gives -1, which becomes 0 here, so
        // it is noted as an empty request instead of breaking resize().
        request.resize(std::max<ssize_t>(::recv(client.get(), request.data(), request.size(), 0), 0));
        {
            // Noted before the answer goes out, so a client that has its answer can rely on
            // requests() showing its connection.
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        if (!m_answers) return;
        ::send(client.get(), m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        // Ends the answer for the client but keeps the socket open for reading. The loop below
        // then waits for the client to close, because closing with unread input could reset the
        // connection and lose the answer on its way.
        CSISocket::shutdown(client.get(), CSISocket::Direction::Send);
        for (char byte = 0; ::recv(client.get(), &byte, 1, 0) == 1;) continue;
    }

    const std::string m_answer;
    const bool m_answers;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    // Must stay the last member: the thread uses the others, so they have to exist before it
    // starts, and it is stopped and joined before they are destroyed.
    std::jthread m_thread;
};

CSmartRefCountPtr<ServerSpec> specOf(const SWCharString& cms, const SWCharString& kind = ServerKinds::CMS) {
    return makeRef<ServerSpec>(u"ignored", kind, cms, u"@ignored");
}

SWCharString at(std::uint16_t port, std::u16string_view host = u"localhost") {
    return SWCharString(host) + u":" + SWCharStringFromAscii(std::to_string(port));
}

/// Starts with one stale bag, to show that the array is emptied.
ServerBags staleArray() {
    ServerBags servers;
    servers.Add(makeRef<CPropWireObject>());
    return servers;
}

KEPFrameworkException failureOf(const CSmartRefCountPtr<ServerSpec>& spec, ServerBags& servers) {
    try {
        RawSocketDirectory().find(spec, u"uri", u"SI_NAME", 0, servers);
    } catch (const KEPFrameworkException& error) {
        return error;
    }
    ADD_FAILURE() << "no exception";
    return KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0);
}

TEST(SocketDirectory, GivesOneBagWithTheIorThatTheServersPortGivesForTheKind) {
    const IorServer server("IOR:0123");
    ServerBags servers = staleArray();
    RawSocketDirectory().find(specOf(at(server.number), u"pageserver"), u"uri", u"SI_NAME", 0, servers);
    ASSERT_EQ(servers.GetSize(), 1U);
    CPropList ids;
    servers[0]->GetPropertyIds(ids);
    // The server sends two texts, the IOR and "cms", yet the bag holds one property.
    EXPECT_EQ(ids.GetSize(), 1U) << "the listener's name is not kept";
    SWCharString ior;
    EXPECT_TRUE(servers[0]->GetPropString(WP_SI_SERVER_IOR_N, ior));
    EXPECT_EQ(ior, u"IOR:0123");
    EXPECT_THAT(server.requests(), ElementsAre("pageserver"));
}

// The asks fit a buffer of 1024 bytes that doubles with each new connection and must be larger
// than the IOR. For 5000 the sizes are 1024, 2048, 4096 and 8192, hence four asks. The seventh
// size is 65536, which still takes 65535 bytes but not 65536, and no eighth ask follows.
TEST(SocketDirectory, GrowsItsBuffersUpToSixtyFourKibibytes) {
    const struct {
        std::size_t length;
        std::size_t asks;
        bool found;
    } cases[] = {{1023, 1, true}, {1024, 2, true}, {5000, 4, true}, {65535, 7, true}, {65536, 7, false}};
    for (const auto& row : cases) {
        // The prefix "IOR:" counts towards the length, hence the 4 taken off.
        const std::string ior = "IOR:" + std::string(row.length - 4, 'a');
        const IorServer server(ior);
        ServerBags servers;
        if (row.found) {
            RawSocketDirectory().find(specOf(at(server.number)), u"", u"", 0, servers);
            ASSERT_EQ(servers.GetSize(), 1U);
            SWCharString found;
            servers[0]->GetPropString(WP_SI_SERVER_IOR_N, found);
            EXPECT_EQ(found.size(), row.length);
        } else {
            EXPECT_EQ(failureOf(specOf(at(server.number)), servers).errCode(), KEPFrameworkException::SERVER_NOT_FOUND);
        }
        EXPECT_EQ(server.requests().size(), row.asks) << row.length;
    }
}

TEST(SocketDirectory, RefusesAPortThatIsNoPortBeforeItConnects) {
    // Covers a stray letter, a missing number, both ends just outside 1 to 65535, a sign, a space
    // and a number too large for 32 bits.
    for (const char16_t* cms : {u"localhost:65x", u"localhost:", u"localhost:0", u"localhost:65536", u"localhost:-1",
                                u"localhost: 80", u"localhost:99999999999"}) {
        ServerBags servers = staleArray();
        const KEPFrameworkException error = failureOf(specOf(cms), servers);
        EXPECT_EQ(error.errCode(), KEPFrameworkException::INVALID_CMS_PORT) << readableAnsi(cms);
        EXPECT_EQ(error.details(), u"Invalid cms port number");
        EXPECT_EQ(error.getResId(), 61308U);
        EXPECT_THAT(error.getSubstParam(), ElementsAre(SWCharString(cms)));
        EXPECT_TRUE(servers.IsEmpty());
    }
}

TEST(SocketDirectory, TriesAnUnknownQualifiedHostAgainWithItsFirstLabel) {
    const IorServer server("IOR:00");
    ServerBags servers;
    // The top-level domain "invalid" is reserved and does not resolve, so only the shortened name
    // "localhost" reaches the server, and one request is seen.
    RawSocketDirectory().find(specOf(at(server.number, u"localhost.invalid")), u"", u"", 0, servers);
    EXPECT_EQ(servers.GetSize(), 1U);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST(SocketDirectory, ReportsAServerThatGivesNoIorOnceForANumericOrShortHost) {
    const test::CapturedDiagnostics diagnostics;
    const IorServer server("", false);
    for (const char16_t* host : {u"127.0.0.1", u"localhost"}) {
        ServerBags servers = staleArray();
        const KEPFrameworkException error = failureOf(specOf(at(server.number, host)), servers);
        EXPECT_EQ(error.errCode(), KEPFrameworkException::SERVER_NOT_FOUND);
        EXPECT_EQ(error.details(), u"Failed to get IOR");
        EXPECT_EQ(error.getResId(), 61303U);
        EXPECT_THAT(error.getSubstParam(), ElementsAre(at(server.number, host)));
        EXPECT_TRUE(servers.IsEmpty());
    }
    EXPECT_EQ(server.requests().size(), 2U);
    EXPECT_THAT(diagnostics.traces(), testing::Contains(HasSubstr("Failed to get IOR for server: 127.0.0.1:")));
}

TEST(SocketDirectory, ReportsARefusedConnection) {
    const test::Port closed;
    ServerBags servers;
    EXPECT_EQ(failureOf(specOf(at(closed.number)), servers).errCode(), KEPFrameworkException::SERVER_NOT_FOUND);
}

}  // namespace
