// Session URIs in traces.
#pragma once

#include <string_view>

#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The URI with the value of each session id and token in it replaced by "***". A session id is a credential, so every
/// trace shows a URI only this way.
TNLib400::SWCharString maskedUri(std::u16string_view uri);

}  // namespace Keplibhelper400
