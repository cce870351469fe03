// The references that the heartbeat's one-way pings go through.
#pragma once

#include <cstdint>

#include "keplibhelper/idl.h"
#include "keplibhelper/remote_calls.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A ping that the ORB cannot hand to a connection within this many milliseconds is given up; the next period sends
/// it again. A server or central server that is frozen while the client's calls to it take every connection that the
/// client may hold to it would otherwise hold up the thread that runs the heartbeat until one of those calls ends.
constexpr std::uint32_t kPingMilliseconds = 500;

/// The pinger of `ior`, taken on trust (no call checks its type) and bounded by kPingMilliseconds. Throws what the ORB
/// throws for a text that is no reference.
inline PingerEx_var heartbeatPinger(const CORBA_ORB_var& orb, const TNLib400::SWCharString& ior) {
    const CORBA_Object_var object = SetTimeoutOnRemoteObject(
        orb->string_to_object(TNLib400::SAnsiStringFromWide(ior).c_str()), orb, kPingMilliseconds);
    return PingerEx::_unchecked_narrow(object);
}

}  // namespace Keplibhelper400
