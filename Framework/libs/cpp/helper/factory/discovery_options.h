#pragma once

#include <string_view>

#include "keplibhelper/registry_keys.h"
#include "tnlib/numbers.h"

namespace Keplibhelper400 {

/// The registry's option `name`, or `fallback` when that is missing or is no decimal number of the type.
template <class Seconds>
Seconds secondsOption(std::u16string_view name, Seconds fallback) {
    Seconds seconds{};
    const TNLib400::SWCharString text = TNLib400::OptionsRegistry().ReadValue(name);
    return TNLib400::SWCharStringConv::FromString(text, seconds) ? seconds : fallback;
}

}  // namespace Keplibhelper400
