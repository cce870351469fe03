// Where a server's port listener binds.
#pragma once

#include <cstdint>

#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The address of `host`, or every address for no host or for one that does not resolve (traced).
std::uint32_t listeningAddressOf(const TNLib400::SWCharString& host);

}  // namespace Keplibhelper400
