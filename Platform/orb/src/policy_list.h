#pragma once

#include <cstdint>
#include <optional>

#include "orb/policy.h"

namespace OB {

/// `current` with `overrides` added to it or set in its place, one policy a type. A nil one raises CORBA_BAD_PARAM.
CORBA_PolicyList overridden(const CORBA_PolicyList& current, const CORBA_PolicyList& overrides,
                            CORBA_SetOverrideType how);

/// The list's policy of the type, without a new count, or nil.
CORBA_Policy* policyIn(const CORBA_PolicyList& policies, CORBA_PolicyType type);

/// The milliseconds of the time-out policy, if the list has one.
std::optional<std::uint32_t> timeoutIn(const CORBA_PolicyList& policies);

}  // namespace OB
