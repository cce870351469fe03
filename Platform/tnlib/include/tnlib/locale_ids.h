#pragma once

#include <cstdint>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Locale ids. Safe from any thread.
struct KEP_API SLocale {
    /// The tag of a Windows locale id in lower case, such as "fr-ca" for 0x0C0C. Empty for an unknown language.
    static SWCharString LcidToRfc1766(std::uint32_t lcid);
};

}  // namespace TNLib400
