// Where a server's port listener binds.
#pragma once

#include <cstdint>
#include <optional>

#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The address of `host`, every address for no host, and none for a host that does not resolve (traced).
std::optional<std::uint32_t> addressOf(const TNLib400::SWCharString& host);

/// The address of `host`, or every address for no host or for one that does not resolve (traced).
std::uint32_t listeningAddressOf(const TNLib400::SWCharString& host);

}  // namespace Keplibhelper400
