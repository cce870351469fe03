// Where a server's factory can be reached. The address a.b.c.d is the number a << 24 | b << 16 | c << 8 | d.
#pragma once

#include <cstdint>
#include <vector>

#include "keplibhelper/idl/implserv.h"
#include "orb/orb.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The host and port of the acceptor that serves `factory`, a plain one before an SSL one. A dotted host becomes its
/// name if it has one, and the host's addresses are appended. False, with nothing changed, when there is no such
/// acceptor or its host does not resolve. This connects a servant, and the ORB's exceptions pass.
KEP_API bool GetBOAHostAndPort(const CORBA_BOA_var& boa, ImplServ_VEMAFactory* factory, TNLib400::SWCharString& host,
                               std::vector<std::uint32_t>& addresses, std::uint16_t& port);

/// The four bytes are in the order of the dotted form.
KEP_API void ConvertIPAddress(std::uint32_t address, unsigned char bytes[4]);
KEP_API void ConvertIPAddress(const unsigned char bytes[4], std::uint32_t& address);

}  // namespace Keplibhelper400
