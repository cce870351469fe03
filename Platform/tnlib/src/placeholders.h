#pragma once

#include <span>
#include <string_view>

#include "tnlib/format.h"

namespace TNLib400 {

/// formatText() for a wide format whose placeholders begin with `marker`.
SWCharString fillPlaceholders(std::u16string_view format, char16_t marker, std::span<const FormatArg> args);

}  // namespace TNLib400
