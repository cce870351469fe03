// The ranges of property ids.
#pragma once

#include <cstdint>

namespace Keplibhelper400 {

/// A numbered id is its class, shifted, and an index. The class 0 holds the fixed ids.
inline constexpr int kClassShift = 24;
inline constexpr std::int32_t kClassCount = 16;
inline constexpr std::int32_t kMaxIndex = (1 << kClassShift) - 1;
/// The class of the elements of lists, whose names are bare numbers.
inline constexpr std::int32_t kListClass = 1;
/// Dynamic ids lie above this one.
inline constexpr std::int32_t kDynamicBase = kClassCount << kClassShift;

/// The bits of an id that count.
constexpr std::int32_t keyOf(std::int32_t id) {
    return id & 0x1FFFFFFF;
}

constexpr std::int32_t numberedId(std::int32_t classNumber, std::int32_t index) {
    return classNumber << kClassShift | index;
}

}  // namespace Keplibhelper400
