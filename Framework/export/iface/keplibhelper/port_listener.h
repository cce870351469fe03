#pragma once

#include <atomic>
#include <cstdint>

#include "threads/terminating_thread.h"
#include "tnlib/clock.h"
#include "tnlib/export.h"
#include "tnlib/socket.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class PortClients;

/// The server's end of GetIOR(). Its one thread serves many clients at once, each within its time, so that clients
/// which ask nothing or never read keep no other waiting. Call openListenSocket() and start(), and at the end
/// unblock(), stop() and join(): stop() alone does not end it.
class KEP_API VEMAPortListener : public TNLib400::TerminatingThread {
public:
    /// A `host` that is empty, or does not resolve, means all the addresses of this machine.
    VEMAPortListener(TNLib400::SWCharString name, TNLib400::SWCharString kind, TNLib400::SWCharString ior,
                     TNLib400::SWCharString host, std::uint16_t port);

    /// False leaves nothing open.
    bool openListenSocket();
    /// Ends the thread, and drops the clients that it is serving.
    void unblock();

    /// Answers if what one receive gives begins with `kind`, letter case ignored. True when the whole answer was sent.
    static bool HandleRequest(int socket, const TNLib400::SWCharString& kind, const TNLib400::SWCharString& ior,
                              const TNLib400::SWCharString& name);

protected:
    void run() override;

private:
    void acceptUntilStopped();
    void acceptPending(PortClients& clients);
    void pauseAfterFailedAccept();

    const TNLib400::SWCharString m_name;
    const TNLib400::SWCharString m_ior;
    const TNLib400::SWCharString m_host;
    const std::uint16_t m_port;
    const TNLib400::SWCharString m_kind;
    TNLib400::ScopedSocket m_listenSocket;
    std::uint32_t m_address = TNLib400::CSISocket::kAnyAddress;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_isListening{false};
    TNLib400::MonotonicClock::time_point m_acceptPausedUntil;
};

}  // namespace Keplibhelper400
