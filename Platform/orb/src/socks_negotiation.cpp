// The client's side of SOCKS 4, and of SOCKS 5 with user name and password (RFC 1928 and RFC 1929).
#include <algorithm>
#include <concepts>

#include "orb/exceptions.h"
#include "orb/socks.h"
#include "tnlib/clock.h"
#include "tnlib/format.h"
#include "tnlib/socket.h"

namespace SOCKS {
namespace {

using namespace TNLib400;

/// The low half of a minor code. A refusal of version 4 stands there as it came.
enum Failure : std::uint16_t {
    kOtherVersion = 1,
    kNoMethod = 2,
    kLoginRefused = 3,
    // Version 5's refusals 1 to 8 are counted on from here and fill 4 to 11, so no other failure
    // may take those numbers. Likewise 91 to 93 belong to version 4.
    kFirstRefusal = 4,
    kUnknownRefusal = 12,
    kClosed = 13,
    kTimedOut = 14,
    kMalformed = 15,
    kTooLong = 16,
    kUnresolved = 100,
};

constexpr char kConnect = 1;
enum Method : char { kNoLogin = 0, kPassword = 2 };
enum AddressType : char { kIPv4 = 1, kHostName = 3, kIPv6 = 4 };

// Independent of the machine's byte order: the 16-bit number 1080, or 0x0438, gives the octets
// 0x04 and 0x38.
std::string bigEndian(std::unsigned_integral auto number) {
    std::string octets;
    for (int shift = 8 * sizeof number - 8; shift >= 0; shift -= 8) octets += static_cast<char>(number >> shift);
    return octets;
}

/// The talk with one server of a chain, which ends with the socket leading to the next host.
class Negotiation {
public:
    Negotiation(int socket, const Server& server, std::uint32_t position, MonotonicClock::time_point deadline)
        : m_socket(socket), m_server(server), m_position(position), m_deadline(deadline) {}

    void connectTo(const std::string& host, std::uint16_t port) {
        m_server.version == 4 ? connectByVersion4(host, port) : connectByVersion5(host, port);
    }

private:
    void connectByVersion4(const std::string& host, std::uint16_t port) {
        constexpr std::uint8_t kGranted = 90;
        std::uint32_t address = 0;
        // A version 4 request carries an IPv4 address and no name, so the name is resolved here,
        // before anything is sent.
        require(CSISocket::gethostbyname(SWCharStringFromAnsi(host), address), kUnresolved);
        send(std::string{4, kConnect} + bigEndian(port) + bigEndian(address) + '\0');

        require(receive() == 0, kOtherVersion);
        const std::uint8_t reply = receive();
        require(reply == kGranted, reply > kGranted && reply <= kGranted + 3 ? Failure(reply) : kUnknownRefusal);
        // These six octets are not used but must leave the socket, or they would be taken for the
        // start of the next answer.
        skip(sizeof port + sizeof address);
    }

    void connectByVersion5(const std::string& host, std::uint16_t port) {
        constexpr std::uint8_t kLastRefusal = 8;
        if (agreeOnMethod() == kPassword) logIn();
        send(std::string{5, kConnect, 0} + addressOf(host) + bigEndian(port));

        require(receive() == 5, kOtherVersion);
        const std::uint8_t reply = receive();
        // Reply 5 becomes 4 + 5 - 1 = 8 and reply 8 becomes 11; from 9 on it is kUnknownRefusal.
        require(reply == 0, reply <= kLastRefusal ? Failure(kFirstRefusal + reply - 1) : kUnknownRefusal);
        skip(1);
        // The length of the address depends on its type, so the type is read first. After IPv4
        // this skips 4 + 2 octets.
        skip(receiveAddressSize() + sizeof port);
    }

    Method agreeOnMethod() {
        // A login is offered only when there is a user name, and even then the server may choose
        // to go without.
        const std::string offered = m_server.user.empty() ? std::string{kNoLogin} : std::string{kNoLogin, kPassword};
        send('\5' + counted(offered));
        require(receive() == 5, kOtherVersion);
        const auto chosen = static_cast<Method>(receive());
        // A server that accepts none of the methods answers 255, which is not among those offered
        // and so fails here too.
        require(offered.find(chosen) != offered.npos, kNoMethod);
        return chosen;
    }

    void logIn() {
        send('\1' + counted(m_server.user) + counted(m_server.password));
        skip(1);  // a version, on which servers disagree
        require(receive() == 0, kLoginRefused);
    }

    /// A name is left to the server, which may know hosts that this machine does not.
    std::string addressOf(const std::string& host) const {
        std::uint32_t address = 0;
        const bool isDotted = CSISocket::isValidIPAddrString(SWCharStringFromAnsi(host), &address);
        return isDotted ? char{kIPv4} + bigEndian(address) : char{kHostName} + counted(host);
    }

    std::size_t receiveAddressSize() {
        switch (receive()) {
        case kIPv4: return 4;
        case kIPv6: return 16;
        // A host name begins with an octet for its length. Reading it here leaves just the name to
        // skip.
        case kHostName: return receive();
        default: fail(kMalformed);
        }
    }

    std::string counted(const std::string& text) const {
        // The length has to fit the single octet in front of the text.
        require(text.size() <= 255, kTooLong);
        return static_cast<char>(text.size()) + text;
    }

    void send(const std::string& octets) {
        require(CSISocket::send(m_socket, octets.data(), octets.size()) >= 0, kClosed);
    }

    // Takes one octet at a time, so that nothing beyond the answer is read: what follows belongs
    // to the next server or to the target. Each wait ends at the same deadline, however many
    // octets have come.
    std::uint8_t receive() {
        std::uint8_t octet = 0;
        require(CSISocket::isReadable(m_socket, m_deadline) != 0, kTimedOut);
        require(CSISocket::recv(m_socket, &octet, 1) == 1, kClosed);
        return octet;
    }

    void skip(std::size_t count) {
        while (count-- > 0) receive();
    }

    void require(bool succeeded, Failure failure) const {
        if (!succeeded) fail(failure);
    }

    [[noreturn]] void fail(Failure failure) const {
        const SWCharString reason =
            formatText("The SOCKS server %1:%2 made no connection (%3)", m_server.host, m_server.port, failure);
        // The upper half of the minor code tells which server failed, counted from 0. Position 1
        // with kClosed gives 65536 + 13 = 65549.
        throw CORBA_SOCKS_NEGOTIATION(readableAnsi(reason), m_position << 16 | failure);
    }

    int m_socket;
    // A reference, so the chain must outlive the talk. In negotiateConnection() each Negotiation
    // lasts for one statement.
    const Server& m_server;
    std::uint32_t m_position;
    MonotonicClock::time_point m_deadline;
};

void connectToFirst(int socket, const Server& server, std::chrono::milliseconds timeLeft) {
    // connectEx() takes whole seconds. Rounding up turns 300 milliseconds into 1 second, where
    // cutting off would give 0.
    const auto seconds = static_cast<std::int32_t>(std::chrono::ceil<std::chrono::seconds>(timeLeft).count());
    if (CSISocket::connectEx(socket, SWCharStringFromAnsi(server.host), server.port, seconds) == 0) return;
    throw CORBA_SOCKS_SERVER(readableAnsi(formatText("The SOCKS server %1:%2 cannot be reached: %3", server.host,
                                                     server.port, CSISocket::getLastErrorStr())));
}

}  // namespace

void negotiateConnection(int socket, const Chain& chain, const std::string& targetHost, std::uint16_t port,
                         std::chrono::milliseconds& timeLeft) {
    // Fixed once, so that connecting and the talks with all servers draw on the same time.
    const MonotonicClock::time_point deadline = MonotonicClock::now() + timeLeft;
    // The chain must not be empty: at() throws for one, before the size below is reduced by 1.
    connectToFirst(socket, chain.at(0), timeLeft);
    const auto last = static_cast<std::uint32_t>(chain.size() - 1);
    for (std::uint32_t i = 0; i < last; ++i) {
        // The same socket serves throughout. With servers A and B, A is asked for B, and then B,
        // reached through A, for the target.
        Negotiation(socket, chain[i], i, deadline).connectTo(chain[i + 1].host, chain[i + 1].port);
    }
    Negotiation(socket, chain[last], last, deadline).connectTo(targetHost, port);
    // The caller gets back what is left, and zero rather than a negative time once the deadline
    // has passed.
    timeLeft = std::max(deadline - MonotonicClock::now(), MonotonicClock::duration::zero());
}

}  // namespace SOCKS
