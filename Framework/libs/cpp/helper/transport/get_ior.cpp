#include "keplibhelper/get_ior.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "orb/exceptions.h"
#include "orb/socks.h"
#include "tnlib/clock.h"
#include "tnlib/input_limits.h"
#include "tnlib/socket.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::chrono::seconds kReadTime{10};
constexpr std::chrono::milliseconds kSocksTime{5000};

struct Traces {
    const char* retry;
    const char* error;
};

/// A length, and a text of that length.
struct Field {
    Traces length;
    Traces text;
};

constexpr Field kIorField{
    {"GetIORViaTCPIP: Reread length of IOR string from server\n",
     "GetIORViaTCPIP: Error in reading length of IOR: %s\n"},
    {"GetIORViaTCPIP: Reread IOR string from server\n", "GetIORViaTCPIP: Error in reading IOR: %s\n"}};
constexpr Field kNameField{
    {"GetIORViaTCPIP: Reread length of name from server\n", "GetIORViaTCPIP: Error in reading length of name: %s\n"},
    {"GetIORViaTCPIP: Reread name from server\n", "GetIORViaTCPIP: Error in reading name: %s\n"}};

class SocketLayer {
public:
    SocketLayer() = default;
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;
    ~SocketLayer() {
        if (m_isUp) CSISocket::uninitialize();
    }

    bool isUp() const { return m_isUp; }

private:
    bool m_isUp = CSISocket::initialize();
};

/// A buffer of the caller's.
struct Destination {
    char* buffer;
    unsigned int* size;

    bool isGiven() const { return buffer && size; }

    /// False when the text does not fit.
    bool take(const std::string& text) const {
        if (!isGiven()) return true;
        if (*size <= text.size()) return false;
        *size = static_cast<unsigned int>(text.size() + 1);
        std::copy_n(text.c_str(), *size, buffer);
        return true;
    }
};

enum class Read { Done, TimedOut, Failed };

bool failureIsPassing() {
    const int error = CSISocket::getLastError();
    return error == CSISocket::kInterrupted || error == CSISocket::kInProgress || error == CSISocket::kWouldBlock;
}

GetIORResult resultOfFailedConnect() {
    switch (CSISocket::getLastError()) {
    case CSISocket::kTimedOut: return kGetIORConnectTimedOut;
    case CSISocket::kRefused: return kGetIORConnectionRefused;
    case CSISocket::kHostNotFound:
    case CSISocket::kTryAgain: return kGetIORHostNotFound;
    default: return kGetIORFailure;
    }
}

/// False when the way to the host leads through no SOCKS server.
bool connectThroughSocks(int socket, const SOCKS::URI& uri, std::uint16_t port) {
    SOCKS::Chain chosen;
    if (!uri.usesSocks() || !OBFirewall::GetConnectingFirewall(uri.mechanisms(), chosen)) return false;
    std::chrono::milliseconds timeLeft = kSocksTime;
    SOCKS::negotiateConnection(socket, chosen, uri.targetHost(), port, timeLeft);
    return true;
}

bool sendRequest(int socket, std::string_view kind) {
    while (CSISocket::send(socket, kind.data(), kind.size()) < 0) {
        if (!failureIsPassing()) {
            TN_TRACE("GetIORViaTCPIP: Error in sending request to server: %s\n", CSISocket::getLastErrorStr());
            return false;
        }
        TN_TRACE("GetIORViaTCPIP: Resend request to server.\n");
    }
    return true;
}

/// All the bytes have the time of one wait, so that a server cannot keep the caller by sending them slowly.
Read receive(int socket, std::span<char> missing, const Traces& traces) {
    const MonotonicClock::time_point deadline = MonotonicClock::now() + kReadTime;
    while (!missing.empty()) {
        if (CSISocket::isReadable(socket, deadline) != 1) {
            TN_TRACE("GetIORViaTCPIP: Timeout reading for IOR.  Server does not respond in time or is dead\n");
            return Read::TimedOut;
        }
        const std::ptrdiff_t count = CSISocket::recv(socket, missing.data(), missing.size());
        if (count > 0) {
            missing = missing.subspan(count);
        } else if (count < 0 && failureIsPassing()) {
            TN_TRACE(traces.retry);
        } else {
            TN_TRACE(traces.error, CSISocket::getLastErrorStr());
            return Read::Failed;
        }
    }
    return Read::Done;
}

/// Only a missing length counts as a time-out: a text that was announced and does not come is a failure.
Read receiveField(int socket, const Field& field, std::string& text) {
    std::array<char, 4> bigEndian{};
    if (const Read read = receive(socket, bigEndian, field.length); read != Read::Done) return read;
    std::uint32_t length = 0;
    for (const char byte : bigEndian) length = length << 8 | static_cast<std::uint8_t>(byte);
    if (length > kMaxIorFieldSize) {
        TN_TRACE(field.length.error, formatText("%1 bytes are over the limit", length));
        return Read::Failed;
    }
    text.resize(length);
    return receive(socket, text, field.text) == Read::Done ? Read::Done : Read::Failed;
}

GetIORResult receiveAnswer(int socket, const Destination& ior, const Destination& name) {
    std::string text;
    if (receiveField(socket, kIorField, text) != Read::Done) return kGetIORFailure;
    const bool iorFits = ior.take(text);

    const Read read = receiveField(socket, kNameField, text);
    if (read == Read::TimedOut && !iorFits) return kGetIORBufferTooSmall;
    if (read != Read::Done) return kGetIORFailure;
    return name.take(text) && iorFits ? kGetIORSuccess : kGetIORBufferTooSmall;
}

/// Reads the reference only, so it needs no ORB.
void lookForFirewall(const char* ior) {
    try {
        SOCKS::obtainFirewall(ior);
    } catch (const CORBA_Exception&) {
        TN_FAIL("SOCKS::obtainFirewall raised an exception. Failed to obtain firewall information.");
    }
}

GetIORResult GetIORViaTCPIP(const char* host, std::uint16_t port, const char* kind, const Destination& ior,
                            const Destination& name) {
    const SocketLayer layer;
    if (!layer.isUp()) TN_TRACE("GetIORViaTCPIP: Cannot initialize CSISocket\n");
    const ScopedSocket socket(layer.isUp() ? CSISocket::socket() : -1);
    if (!socket || !ior.isGiven()) return kGetIORFailure;

    SOCKS::URI uri;
    uri.parse(host);
    const bool isDirect = !connectThroughSocks(socket.get(), uri, port);
    if (isDirect && CSISocket::connectEx(socket.get(), SWCharStringFromAnsi(uri.targetHost()), port) < 0) {
        return resultOfFailedConnect();
    }

    const GetIORResult result =
        sendRequest(socket.get(), kind) ? receiveAnswer(socket.get(), ior, name) : kGetIORFailure;
    if (result != kGetIORSuccess) return result;
    if (isDirect) lookForFirewall(ior.buffer);
    CSISocket::shutdown(socket.get(), CSISocket::Direction::Receive);
    return kGetIORSuccess;
}

}  // namespace
}  // namespace Keplibhelper400

int GetIOR(const char* host, unsigned int port, const char* kind, char* iorBuffer, unsigned int* iorSize,
           char* nameBuffer, unsigned int* nameSize) {
    try {
        return Keplibhelper400::GetIORViaTCPIP(
            host ? host : "127.0.0.1", static_cast<std::uint16_t>(port ? port : 13000), kind ? kind : "DMRClassFactory",
            {iorBuffer, iorSize}, {nameBuffer, nameSize});
    } catch (const std::bad_alloc&) {
        return kGetIORFailure;
    }
}
