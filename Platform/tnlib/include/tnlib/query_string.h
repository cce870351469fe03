#pragma once

#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Search patterns. "%" stands for any text, and one character in square brackets for itself.
struct KEP_API SQueryString {
    /// The pattern that matches just `text`.
    static SWCharString WrapWildCardCharsFromString(std::u16string_view text);
    /// Letter case is ignored.
    static bool matches(std::u16string_view pattern, std::u16string_view text);
};

}  // namespace TNLib400
