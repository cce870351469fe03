// How the value of each type lies in memory.
#pragma once

#include <cstddef>
#include <optional>

#include "automation/variant.h"

namespace automation {

/// The bytes that a value of `type` takes behind a reference; 0 for a type that has no value.
std::size_t valueSize(VARTYPE type);

/// A variant that shows the value of `type` at `value`, and does not own it.
VARIANT borrow(VARTYPE type, const void* value);

/// Shows the value of `variant`, or the value that it refers to. Nothing for a null reference, a reference to a type
/// that has no value, or a chain of references to variants.
std::optional<VARIANT> dereference(const VARIANT& variant);

/// Clears `target` and moves `value` into it. When `target` cannot be cleared, `value` is.
HRESULT replace(VARIANT& target, VARIANT value);

/// A deep copy of `array`, or null.
SAFEARRAY* copyArray(const SAFEARRAY& array);

}  // namespace automation
