#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "keplibhelper/port_listener.h"
#include "listening_address.h"
#include "messages.h"
#include "port_clients.h"
#include "tnlib/clock.h"
#include "tnlib/log.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr int kBacklog = 128;
constexpr std::chrono::seconds kWakeUpTime{10};
constexpr std::chrono::seconds kAcceptPause{1};
constexpr std::uint32_t kLoopback = 0x7F000001;

/// Traces the socket's last error, and is false.
bool failed(const char* format) {
    TN_TRACE(format, CSISocket::getLastErrorStr());
    return false;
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
    m_address = listeningAddressOf(m_host);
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
    if (!asksFor(wanted, request)) return false;
    const std::string iorField = lengthAndText(SAnsiStringFromWide(ior));
    const std::string nameField = lengthAndText(SAnsiStringFromWide(name));
    return (CSISocket::send(socket, iorField.data(), iorField.size()) >= 0 ||
            failed("VEMAPortListener::HandleRequest: Error in send: %s\n")) &&
           (CSISocket::send(socket, nameField.data(), nameField.size()) >= 0 ||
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

std::optional<std::uint32_t> addressOf(const SWCharString& host) {
    std::uint32_t address = CSISocket::kAnyAddress;
    if (host.empty() || CSISocket::gethostbyname(host, address)) return address;
    TN_TRACE("VEMAPortListener::run: Error in getting IP addr of host %1.  Error: %2\n", host,
             CSISocket::getLastErrorStr());
    return std::nullopt;
}

std::uint32_t listeningAddressOf(const SWCharString& host) {
    const std::optional<std::uint32_t> address = addressOf(host);
    if (!address) TN_TRACE("...listening INADDR_ANY");
    return address.value_or(CSISocket::kAnyAddress);
}

void VEMAPortListener::acceptUntilStopped() {
    PortClients clients(m_kind, m_ior, m_name);
    while (!m_stopRequested) {
        const MonotonicClock::time_point now = MonotonicClock::now();
        const bool isPaused = now < m_acceptPausedUntil;
        const int pending =
            isPaused ? clients.serve(-1, m_acceptPausedUntil) : clients.serve(m_listenSocket.get(), now + kWakeUpTime);
        if (pending < 0) {
            TN_TRACE(
                "VEMAPortListener::run: We are stopped with no connection request on the socket or socket broken\n");
            return;
        }
        if (pending == 1) acceptPending(clients);
    }
}

/// Fewer than could push out a client that came with them, before it has been asked.
void VEMAPortListener::acceptPending(PortClients& clients) {
    for (std::size_t i = 0; i < PortClients::kMaxClients / 4; ++i) {
        ScopedSocket connection(CSISocket::accept(m_listenSocket.get()));
        if (!connection) return pauseAfterFailedAccept();
        if (m_stopRequested) {
            return TN_TRACE(
                "VEMAPortListener::run: We are stopped with a fake connection request.  It's properly accepted\n");
        }
        clients.add(std::move(connection));
        if (CSISocket::isReadable(m_listenSocket.get(), 0) != 1) return;
    }
}

// The connection stays in the queue, and the cause, such as a lack of descriptors, may last.
void VEMAPortListener::pauseAfterFailedAccept() {
    TN_TRACE("VEMAPortListener::run: Error in accept: %s\n", CSISocket::getLastErrorStr());
    SLog(0, FactoryMessage::kListenerCategory, FactoryMessage::kLogEntry,
         {FactoryMessage::text(FactoryMessage::kCannotListen)});
    m_acceptPausedUntil = MonotonicClock::now() + kAcceptPause;
}

}  // namespace Keplibhelper400
