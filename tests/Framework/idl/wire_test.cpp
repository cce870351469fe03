// The stubs against a server that answers with bytes written by hand: what a stock peer refuses to send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "keplibhelper/idl.h"
#include "support/octets.h"
#include "support/orb.h"
#include "tnlib/input_limits.h"
#include "tnlib/socket.h"

namespace {

using test::Octets;
using test::octets;
using TNLib400::CSISocket;
using TNLib400::ScopedSocket;

// The first four values go out as the status field of a GIOP reply, so their numbers are fixed by
// the protocol. kSilence is not sent: it makes the server read and count a request without
// answering.
enum Status : std::uint8_t { kResults, kUserException, kSystemException, kForward, kSilence = 0xFF };

/// Gives one answer, in GIOP 1.2, to every request.
class ScriptedServer {
public:
    ScriptedServer() {
        CSISocket::bind(m_listener.get(), INADDR_LOOPBACK, 0);
        CSISocket::listen(m_listener.get(), 8);
        // The thread starts in the constructor's body, when the members are initialized and the
        // socket listens, so a client may connect as soon as the object exists. Only this thread
        // adds to the two vectors, which is why they have no lock.
        m_acceptor = std::thread([this] {
            for (int peer; (peer = CSISocket::accept(m_listener.get())) >= 0;) {
                m_connections.emplace_back(peer);
                m_workers.emplace_back([this, peer] { serve(peer); });
            }
        });
    }
    // The order matters. Shutting the listener down ends the accept loop, and after the join no
    // connection can be added while the loop below walks them. Shutting the peers down ends the
    // blocked reads of the workers. These are joined when m_workers is destroyed, which precedes
    // m_connections, m_answer and m_mutex because it is declared after them.
    ~ScriptedServer() {
        CSISocket::shutdown(m_listener.get(), CSISocket::Direction::Both);
        m_acceptor.join();
        for (const ScopedSocket& peer : m_connections) CSISocket::shutdown(peer.get(), CSISocket::Direction::Both);
    }

    void answer(Status status, Octets body = {}, std::endian order = std::endian::little) {
        const std::lock_guard lock(m_mutex);
        m_answer = {status, std::move(body), order};
    }

    template <class T = CORBA_Object>
    OBObjVar<T> reference() const {
        // The constructor binds to port 0, so the kernel picks the port and it has to be asked for
        // here. The object key is arbitrary, since replyTo() looks at nothing but the request id.
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
        const std::string url = "corbaloc::1.2@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/key";
        return test::referenceFrom<T>(
            test::iorOf(CORBA_Object_var(test::loopbackOrb()->string_to_object(url.c_str()))));
    }

    int requests() const { return m_requests; }

private:
    void serve(int peer) {
        // A GIOP header is 12 octets, read here as three words, and the third is the size of the
        // body that follows. It is taken in the host's byte order. MSG_WAITALL keeps a header or
        // body that arrives in pieces from being taken for a short one.
        for (std::uint32_t header[3]; ::recv(peer, header, sizeof header, MSG_WAITALL) == sizeof header;) {
            Octets request(header[2]);
            if (request.empty() || ::recv(peer, request.data(), request.size(), MSG_WAITALL) <= 0) return;
            // Counted before the reply goes out, so a client that has its answer finds its request
            // in requests().
            ++m_requests;
            // A GIOP 1.2 request body begins with the request id, which the reply must repeat for
            // the client to match the two.
            const Octets reply = replyTo(test::decoded<std::uint32_t>(request));
            CSISocket::send(peer, reply.data(), reply.size());
        }
    }

    Octets replyTo(std::uint32_t requestId) {
        const std::lock_guard lock(m_mutex);
        if (m_answer.status == kSilence) return {};
        const bool little = m_answer.order == std::endian::little;
        Octets reply = octets(little ? "'GIOP' 0102 01 01" : "'GIOP' 0102 00 01");
        // The size leaves out the 12 octets of the GIOP header but includes the request id, the
        // status and an empty list of service contexts, 4 octets each. The body thus starts at
        // offset 24, a multiple of 8, as GIOP 1.2 asks, and the alignment of handwritten bodies
        // can be counted from their own start.
        const auto size = static_cast<std::uint32_t>(12 + m_answer.body.size());
        for (const std::uint32_t field : {size, requestId, std::uint32_t{m_answer.status}, 0U}) {
            const Octets bytes = test::encoded(little ? field : htonl(field));
            reply.insert(reply.end(), bytes.begin(), bytes.end());
        }
        reply.insert(reply.end(), m_answer.body.begin(), m_answer.body.end());
        return reply;
    }

    std::mutex m_mutex;
    struct {
        Status status = kSilence;
        Octets body;
        std::endian order = std::endian::little;
    } m_answer;
    std::atomic<int> m_requests{0};
    ScopedSocket m_listener{CSISocket::socket()};
    std::vector<ScopedSocket> m_connections;
    std::vector<std::jthread> m_workers;
    std::thread m_acceptor;
};

class Wire : public testing::Test {
protected:
    ScriptedServer m_server;
};

TEST_F(Wire, ABigEndianReplyIsRead) {
    // The first property is the name 0041 with two octets of padding, kind 7 (a double) with 1.5,
    // and the flag 80000000. The second has an empty name and kind 0x13 (a sequence), whose 12
    // octets of parameters give byte order, element kind 3 (a long) and no bound; then come two
    // elements, 1 and -2, and the flag 5.
    m_server.answer(kResults,
                    octets("00000002  00000002 0041  0000 00000007 3ff8000000000000 80000000"
                           "00000000 00000013 0000000c 00000000 00000003 00000000 00000002 00000001 fffffffe 00000005"),
                    std::endian::big);
    const KEP_SeqProperty_var properties = m_server.reference<KEP_KEPa_KEPServiceAdmin>()->getNVParams({});

    ASSERT_EQ(properties->length(), 2U);
    EXPECT_EQ(properties[0].name.view(), u"A");
    EXPECT_EQ(properties[0].flag, std::numeric_limits<std::int32_t>::min());
    double real = 0;
    const OBFixSeq<std::int32_t>* numbers = nullptr;
    ASSERT_TRUE((properties[0].value >>= real) && (properties[1].value >>= numbers));
    EXPECT_EQ(std::tuple(real, (*numbers)[0], (*numbers)[1], properties[1].flag), std::tuple(1.5, 1, -2, 5));
}

TEST_F(Wire, OddTagsBooleansAndEnumerationsArriveAsSent) {
    // Three results: tag 2 with the octet 2 and its padding, tag 0x14 with no branch and so no
    // further octets, and tag 0 with the out-of-range enumerator 0x63. If the unknown tag consumed
    // anything, the third result would be misread.
    m_server.answer(kResults, octets("03000000  02000000 02 000000  14000000  00000000 63000000 01000000 02000000"));
    KEP_KEPs_Batch::BatchOutStream_var results;
    m_server.reference<KEP_KEPs_Batch>()->Process({}, results.out());

    ASSERT_EQ(results->length(), 3U);
    EXPECT_EQ(results[0].LoadCacheBool().Right, 2);
    EXPECT_EQ(results[1]._d(), 20U);
    EXPECT_EQ(results[2].CallFailure().CallType, 99U);

    // A boolean octet other than 0 or 1 reaches the caller unchanged.
    m_server.answer(kResults, octets("02"));
    EXPECT_EQ(m_server.reference<KEP_KEPi_InfoObjectWireIterator>()->moreData(), 2);
}

TEST_F(Wire, OnlyTheDeclaredExceptionInItsOwnVersionIsKnown) {
    const auto store = m_server.reference<KEP_KEPi_InfoStoreEx3>();
    const auto abuseOfVersion = [](const std::string& version) {
        return octets("26000000 'IDL:morwick.example/KEP/kep_abuse:" + version +
                      "' 00 0500 00000000 00000000 00000000");
    };
    // The same bytes give two outcomes: unregister_query() declares this exception, freeEx3() does
    // not and reports it as unknown. Version 3.1 is unknown to both the same way, and as its id is
    // equally long, the length in the body stays right.
    m_server.answer(kUserException, abuseOfVersion("3.2"));
    EXPECT_THROW(store->unregister_query(1), KEP_kep_abuse);
    EXPECT_THROW(store->freeEx3(1), CORBA_UNKNOWN);
    m_server.answer(kUserException, abuseOfVersion("3.1"));
    EXPECT_THROW(store->unregister_query(1), CORBA_UNKNOWN);
    m_server.answer(kResults);
    EXPECT_NO_THROW(store->unregister_query(1));
}

TEST_F(Wire, ADamagedReplyRaisesMarshalAndHandsNothingOver) {
    OBMemoryOutput deep;
    // A leading word, an empty first list and a second list that announces one any. Each any below
    // then holds another, 400000 deep, so a decoder that recursed without a bound would exhaust
    // the stack instead of raising MARSHAL.
    OB::marshalAll(deep, 0, 0, 1);
    for (int i = 0; i < 400000; ++i) deep.put32(CORBA_tk_any);
    const auto store = m_server.reference<KEP_KEPi_InfoStoreEx4>();
    for (const Octets& reply : {octets("00000000 00000000 00000000"),                             // the last is missing
                                octets("00000000 ffffff00"),                                      // a count
                                octets("00000000 01000000 00000000 00000000 feffff00"),           // a length
                                octets("00000000 00000000 01000000 1d000000 00000000 00000000"),  // a value type
                                deep.octets()}) {
        m_server.answer(kResults, reply);
        KEP_KEPi_InfoWireObjects3* committed = nullptr;
        KEP_SeqAny *first = nullptr, *second = nullptr;
        EXPECT_THROW(store->commitEx4(0, 0, {}, committed, first, second), CORBA_MARSHAL);
        // The out pointers stay null even where the leading lists were decoded before the damage
        // was met.
        EXPECT_FALSE(committed || first || second);
    }
}

TEST_F(Wire, AnUnsetUnionIsNotSent) {
    m_server.answer(kResults, octets("00000000"));
    const auto batch = m_server.reference<KEP_KEPs_Batch>();
    KEP_KEPs_Batch::BatchOutStream_var results;
    // The request count of 1 belongs to the second call, so the first one failed while it was
    // encoded, before anything was sent.
    EXPECT_THROW(batch->Process({{}}, results.out()), CORBA_BAD_PARAM);
    batch->Process({}, results.out());
    EXPECT_EQ(m_server.requests(), 1);
}

TEST_F(Wire, AReferenceInAReplyIsTypedWithoutACall) {
    // No answer is set, so this server stays silent, and any type check sent to it would show in
    // requests().
    const ScriptedServer silent;
    m_server.answer(kResults, test::encoded(silent.reference()));
    const KEP_KEPEvent_var parent = m_server.reference<KEP_KEPEvent>()->parent();
    EXPECT_EQ(test::iorOf(parent), test::iorOf(silent.reference()));
    EXPECT_EQ(silent.requests(), 0);
}

TEST_F(Wire, AOnewayCallWaitsForNothing) {
    // The fixture's server has no answer either, so a call that expected a reply would get none.
    m_server.reference<PingerEx>()->PingEx({});
}

TEST_F(Wire, ForwardsAreFollowedAndRemembered) {
    ScriptedServer second, third;
    m_server.answer(kForward, test::encoded(second.reference()));
    second.answer(kForward, test::encoded(third.reference()));
    third.answer(kResults, octets("2a000000"));

    const auto event = m_server.reference<KEP_KEPEvent>();
    EXPECT_EQ(event->timecode(), 42);
    EXPECT_EQ(event->timecode(), 42);
    // The first call passes through all three servers, the second goes straight to the third.
    EXPECT_EQ(std::tuple(m_server.requests(), second.requests(), third.requests()), std::tuple(1, 1, 2));
}

TEST_F(Wire, AForwardingLoopEnds) {
    m_server.answer(kForward, test::encoded(m_server.reference()));
    EXPECT_THROW(m_server.reference<KEP_KEPEvent>()->timecode(), CORBA_TRANSIENT);
    // One request for the call itself and one for each forward that is followed.
    EXPECT_EQ(m_server.requests(), TNLib400::kMaxForwards + 1);
}

TEST_F(Wire, AForwardToAFailingServerEnds) {
    ScriptedServer gone;
    // The id takes 39 octets with its terminator, one octet pads it, and the two words are the
    // minor code 0 and the completion status 1, not completed. The nil reference in the list below
    // checks a forward to nowhere.
    gone.answer(kSystemException, octets("27000000 'IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0' 00 00 00000000 01000000"));
    for (const CORBA_Object_var& target : {ScriptedServer().reference(), gone.reference(), CORBA_Object_var()}) {
        m_server.answer(kForward, test::encoded(target));
        EXPECT_THROW(m_server.reference<KEP_KEPEvent>()->timecode(), CORBA_SystemException);
    }
}

CORBA_PolicyList timeout(std::uint32_t milliseconds) {
    CORBA_Any value;
    // The policy's value is an any, so the inserted type counts as well: it has to be an unsigned
    // 32-bit number.
    value <<= milliseconds;
    return {test::loopbackOrb()->create_policy(OB_TIMEOUT_POLICY, value)};
}

TEST_F(Wire, ATimeOutOfTheReferenceOrOfTheOrbEndsACall) {
    const CORBA_Object_var plain = m_server.reference();
    const CORBA_Object_var bounded = plain->_set_policy_overrides(timeout(20), CORBA_ADD_OVERRIDE);
    // Adding an empty list of overrides must keep the 20 ms that bounded already has. The server
    // is silent, so the call can end only through them.
    EXPECT_THROW(CORBA_Object_var(bounded->_set_policy_overrides({}, CORBA_ADD_OVERRIDE))->_non_existent(),
                 CORBA_NO_RESPONSE);

    const CORBA_PolicyManager_var manager = CORBA_PolicyManager::_narrow(
        CORBA_Object_var(test::loopbackOrb()->resolve_initial_references("ORBPolicyManager")));
    manager->set_policy_overrides(timeout(20), CORBA_SET_OVERRIDE);
    EXPECT_THROW(plain->_non_existent(), CORBA_NO_RESPONSE);
    // The ORB is shared with other tests, so the timeout has to go. The check above does not stop
    // the test when it fails, and this line runs in either case.
    manager->set_policy_overrides({}, CORBA_SET_OVERRIDE);
}

}  // namespace
