#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "keplibhelper/port_listener.h"
#include "messages.h"
#include "tnlib/clock.h"
#include "tnlib/log.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr int kBacklog = 128;
constexpr std::int32_t kIdleSeconds = 10;
constexpr std::chrono::seconds kRequestTime{5};
constexpr std::chrono::seconds kClosingTime{1};
constexpr std::int32_t kAcceptPauseMilliseconds = 1000;
constexpr std::uint32_t kLoopback = 0x7F000001;

/// Traces the socket's last error, and is false.
bool failed(const char* format) {
    TN_TRACE(format, CSISocket::getLastErrorStr());
    return false;
}

bool sendField(int socket, const SAnsiString& text) {
    std::string field;
    for (const int shift : {24, 16, 8, 0}) field += static_cast<char>(text.size() >> shift);
    field += text;
    return CSISocket::send(socket, field.data(), field.size()) >= 0;
}

/// Closing a socket with unread bytes resets the connection, and drops what is still on its way to the client.
void awaitClosing(int socket) {
    CSISocket::shutdown(socket, CSISocket::Direction::Send);
    const MonotonicClock::time_point deadline = MonotonicClock::now() + kClosingTime;
    std::array<char, 4096> unread{};
    while (MonotonicClock::now() < deadline && CSISocket::isReadable(socket, deadline) == 1) {
        if (CSISocket::recv(socket, unread.data(), unread.size()) <= 0) return;
    }
}

}  // namespace

VEMAPortListener::VEMAPortListener(SWCharString name, SWCharString kind, SWCharString ior, SWCharString host,
                                   std::uint16_t port)
    : TerminatingThread("VEMAPortListener"),
      m_name(std::move(name)),
      m_ior(std::move(ior)),
      m_host(std::move(host)),
      m_port(port),
      m_kind(std::move(kind)) {}

bool VEMAPortListener::openListenSocket() {
    if (m_port == 0) TN_FAIL("m_port>0");
    TN_TRACE("VEMAPortListener: %1 <%2> listening on port %3 now!\n", m_name, m_kind, m_port);
    m_address = addressToListenOn();
    TN_TRACE("VEMAPortListener::run: create socket\n");
    ScopedSocket socket(CSISocket::socket());
    if (!socket) return failed("VEMAPortListener::run: Error in creating socket: %s\n");
    if (CSISocket::bind(socket.get(), m_address, m_port) < 0) {
        return failed("VEMAPortListener::run: CSISocket::bind() failed: %s\n");
    }
    if (CSISocket::listen(socket.get(), kBacklog) < 0) {
        return failed("VEMAPortListener::run: CSISocket::listen() failed: %s\n");
    }
    m_listenSocket = std::move(socket);
    m_isListening = true;
    return true;
}

void VEMAPortListener::unblock() {
    m_stopRequested = true;
    const ScopedSocket socket(CSISocket::socket());
    if (!socket) return TN_TRACE("VEMAPortListener::unblock: Fail to unblock due to socket creation failure\n");
    const std::uint32_t address = m_address == CSISocket::kAnyAddress ? kLoopback : m_address;
    if (CSISocket::connectEx(socket.get(), CSISocket::dotted(address), m_port) == 0) {
        TN_TRACE("VEMAPortListener::unblock: Successfully faked connection to listening socket to unblock\n");
    } else if (m_isListening) {
        TN_FAIL("false", "VEMAPortListener::unblock: Fail to unblock listening due to connect failure\n");
    }
}

bool VEMAPortListener::HandleRequest(int socket, const SWCharString& kind, const SWCharString& ior,
                                     const SWCharString& name) {
    const SAnsiString wanted = SAnsiStringFromWide(kind);
    std::string request(wanted.size(), '\0');
    const std::ptrdiff_t count = CSISocket::recv(socket, request.data(), request.size());
    if (count < 0) return failed("VEMAPortListener::HandleRequest: Error in recv: %s\n");
    request.resize(count);
    if (request.size() != wanted.size() || wanted.compareNoCase(request) != 0) {
        TN_TRACE(
            "VEMAPortListener::HandleRequest: Request for factory of kind '%s' is received.  But supported kind is "
            "'%s'\n",
            request, wanted);
        return false;
    }
    return (sendField(socket, SAnsiStringFromWide(ior)) ||
            failed("VEMAPortListener::HandleRequest: Error in send: %s\n")) &&
           (sendField(socket, SAnsiStringFromWide(name)) ||
            failed("VEMAPortListener::HandleRequest: Error in send: %s"));
}

void VEMAPortListener::run() {
    try {
        acceptUntilStopped();
    } catch (...) {
        TN_TRACE("VEMAPortListener::run(): caught an unknown exception!\n");
    }
    m_isListening = false;
    m_listenSocket = ScopedSocket();
    TN_TRACE("<--- VEMAPortListener::run()\n");
}

std::uint32_t VEMAPortListener::addressToListenOn() const {
    std::uint32_t address = CSISocket::kAnyAddress;
    if (m_host.empty() || CSISocket::gethostbyname(m_host, address)) return address;
    TN_TRACE("VEMAPortListener::run: Error in getting IP addr of host %1.  Error: %2\n", m_host,
             CSISocket::getLastErrorStr());
    TN_TRACE("...listening INADDR_ANY");
    return CSISocket::kAnyAddress;
}

void VEMAPortListener::acceptUntilStopped() {
    while (!m_stopRequested) {
        if (!waitForConnection()) {
            TN_TRACE(
                "VEMAPortListener::run: We are stopped with no connection request on the socket or socket broken\n");
            return;
        }
        const ScopedSocket connection(CSISocket::accept(m_listenSocket.get()));
        if (!connection) {
            pauseAfterFailedAccept();
        } else if (m_stopRequested) {
            TN_TRACE("VEMAPortListener::run: We are stopped with a fake connection request.  It's properly accepted\n");
        } else {
            serve(connection.get());
        }
    }
}

bool VEMAPortListener::waitForConnection() const {
    int ready = 0;
    do {
        ready = CSISocket::isReadable(m_listenSocket.get(), kIdleSeconds);
    } while (ready == 0 && !m_stopRequested);
    return ready == 1;
}

// The connection stays in the queue, and the cause, such as a lack of descriptors, may last.
void VEMAPortListener::pauseAfterFailedAccept() {
    TN_TRACE("VEMAPortListener::run: Error in accept: %s\n", CSISocket::getLastErrorStr());
    SLog(0, FactoryMessage::kListenerCategory, FactoryMessage::kLogEntry,
         {FactoryMessage::text(FactoryMessage::kCannotListen)});
    if (sleep_with_stop_alarm(kAcceptPauseMilliseconds)) m_stopRequested = true;
}

void VEMAPortListener::serve(int connection) const {
    if (CSISocket::isReadable(connection, MonotonicClock::now() + kRequestTime) != 1) return;
    if (HandleRequest(connection, m_kind, m_ior, m_name)) return awaitClosing(connection);
    TN_TRACE("VEMAPortListener::run: handling request failed\n");
}

}  // namespace Keplibhelper400
