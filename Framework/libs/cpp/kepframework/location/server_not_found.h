// The failure of a request that no server matched.
#pragma once

#include "kepframework/server_spec.h"

namespace Keplibhelper400 {

/// Throws code 2 with `details`. Its message names the server of `spec`, or, when the spec names none, its central
/// server, cluster, kind and criteria.
[[noreturn]] void throwServerNotFound(const char16_t* details, const ServerSpec& spec);

}  // namespace Keplibhelper400
