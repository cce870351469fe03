// For code that serves calls, or makes them.
#pragma once

#include <cstdint>

#include "orb/orb.h"
#include "tnlib/export.h"

namespace Keplibhelper400 {

/// The IPv4 address (10.1.2.3 is 0x0A010203) and the port of the client whose request this thread serves. False, with
/// both left alone, when it serves none from the network or the client has no such address. Never throws.
KEP_API bool GetClientIP(CORBA_ORB* orb, std::uint32_t& address, std::uint16_t& port);

/// A new reference on which a call raises CORBA_NO_RESPONSE after `timeout` milliseconds; 0 is no limit. `object`
/// itself is not changed, and comes back as it is when it is nil or local.
KEP_API CORBA_Object_var SetTimeoutOnRemoteObject(CORBA_Object_var object, const CORBA_ORB_var& orb,
                                                  std::uint32_t timeout);

}  // namespace Keplibhelper400
