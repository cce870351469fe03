// The failures of a request that no server matched, or that its server refused.
#pragma once

#include "kepframework/server_spec.h"

namespace Keplibhelper400 {

/// Throws code 2 with `details`. Its message names the server of `spec`, or, when the spec names none, its central
/// server, cluster, kind and criteria.
[[noreturn]] void throwServerNotFound(const char16_t* details, const ServerSpec& spec);

/// Throws code 5 for a factory that refused `service`: the factory's reason is the details, and the message gives it
/// trimmed, unless it is blank, after the service, the server of `spec` and its central server.
[[noreturn]] void throwServiceRefused(const char16_t* service, const ServerSpec& spec, const char16_t* reason);

}  // namespace Keplibhelper400
