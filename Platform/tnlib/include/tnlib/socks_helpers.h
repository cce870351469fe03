// The texts that name a host, or a host behind SOCKS servers: "socks://5;user:password@gate:1080/host".
#pragma once

#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// None of these checks the syntax.
struct KEP_API SocksHelpers {
    /// The slash between the two parts goes to neither. A text without "://" is all target.
    static void SplitURI(std::u16string_view uri, SWCharString& socksPart, SWCharString& target);
    static SWCharString MakeURI(std::u16string_view socksPart, std::u16string_view target);

    /// The text as it may be shown. All between the scheme and the last "@" is masked, so a password is hidden even
    /// when its reserved characters were not escaped.
    static SWCharString masked(std::u16string_view uri);
};

}  // namespace TNLib400
