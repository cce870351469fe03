// The table of the fixed property names. It is constant data, so it needs neither set-up nor lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace Keplibhelper400 {

/// Letter case is ignored. 0 for a name that is not in the table.
std::int32_t fixedIdOf(std::u16string_view name);
/// Empty for an id that is not in the table.
std::u16string_view fixedNameOf(std::int32_t id);

}  // namespace Keplibhelper400
