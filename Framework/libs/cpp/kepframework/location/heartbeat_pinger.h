// The heartbeat's one-way pings, sent where no caller waits for them.
#pragma once

#include <cstdint>

#include "keplibhelper/idl.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Each of the two requests of a ping (see sendPing) is given up when the peer has not taken it within this many
/// milliseconds. It waits for no caller, so it may cover a far peer's TLS handshake and a turn for a connection that
/// the client's calls keep busy; it stays well below the heartbeat's shortest period, so that the ping of one period
/// to a frozen peer has ended before the next one is due.
constexpr std::uint32_t kPingMilliseconds = 20000;

/// How the traces of a ping name its outcome: %1 is the peer, and %2 why it was not delivered.
struct PingTexts {
    const char* delivered;
    const char* notDelivered;
};

/// Sends `ids` to the pinger of `ior`, taken on trust, on a thread of its own, and returns at once: no caller of the
/// heartbeat waits on the peer, whether it is frozen, far or busy. A two-way request on the pinger goes first, asked
/// again once on a new connection when the one that the client kept was closed by the peer, or by something between,
/// while it was idle: a one-way alone would be written into the closed one and lost. Each request is bounded by
/// kPingMilliseconds. The outcome is traced with `texts`, `peer` naming it. While the ping of an earlier period to the
/// same pinger is still under way, or once the process ends, this one is not sent, and is traced as not delivered. A
/// ping still under way when the process ends is given up as the engine's end closes its connection, and holds up
/// no exit. Safe from any thread; never throws.
void sendPing(const CORBA_ORB_var& orb, const TNLib400::SWCharString& ior, SeqSessionIds ids,
              const TNLib400::SWCharString& peer, const PingTexts& texts);

}  // namespace Keplibhelper400
