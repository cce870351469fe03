/*
 * Translates between names and ids over one constant array that is sorted by id. A name is hashed
 * to a slot and searched for from there, while an id is found by binary search in the array
 * itself. The compiler works out the slots, which hold indexes and no text, so both directions
 * read the same entries.
 */
#include "fixed_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "tnlib/strings.h"

namespace Keplibhelper400 {
namespace {

struct FixedName {
    template <std::size_t kSize>
    constexpr FixedName(std::int32_t fixedId, const char16_t (&text)[kSize]) : id(fixedId), name(text, kSize - 1) {}

    std::int32_t id;
    std::u16string_view name;
};

/// In ascending order of id.
constexpr FixedName kNames[] = {
#include "property_names.inc"
};

constexpr int kSlotBits = 13;
constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;
// Free slots are what end the search for an unknown name. The bound also keeps an index plus one
// at 4095 or less, which fits the 16 bits of a slot.
static_assert(std::size(kNames) < kSlotCount / 2);

constexpr std::uint64_t fourUnits(const char16_t* units) {
    return units[0] | std::uint64_t{units[1]} << 16 | std::uint64_t{units[2]} << 32 | std::uint64_t{units[3]} << 48;
}

/// Where the search for a name starts. The bit that tells the cases of an ASCII letter apart plays no part.
constexpr std::size_t firstSlot(std::u16string_view name) {
    std::uint64_t hash = name.size();
    const auto mix = [&](std::uint64_t units) { hash = (hash ^ (units | 0x0020002000200020)) * 0x9E3779B97F4A7C15; };
    if (name.size() < 4) {
        for (const char16_t unit : name) mix(unit);
    } else {
        // The last four units are mixed on their own and may overlap the block before: 6 units
        // give 0 to 3, then 2 to 5, and 8 units give 0 to 3, then 4 to 7.
        for (std::size_t at = 0; at + 4 < name.size(); at += 4) mix(fourUnits(name.data() + at));
        mix(fourUnits(name.data() + name.size() - 4));
    }
    return hash >> (64 - kSlotBits);
}

/// A hash table with linear probing. A slot holds an index into kNames plus one, or 0 when it is free.
constexpr auto kSlots = [] {
    std::array<std::uint16_t, kSlotCount> slots{};
    for (std::size_t index = 0; index < std::size(kNames); ++index) {
        std::size_t slot = firstSlot(kNames[index].name);
        while (slots[slot] != 0) slot = (slot + 1) % kSlotCount;
        slots[slot] = static_cast<std::uint16_t>(index + 1);
    }
    return slots;
}();

bool isSameName(std::u16string_view left, std::u16string_view right) {
    // The sizes have to agree first, because memcmp reads as many units from `right` as `left`
    // has.
    return left.size() == right.size() && (std::memcmp(left.data(), right.data(), left.size() * sizeof left[0]) == 0 ||
                                           TNLib400::compareNoCase(left, right) == 0);
}

}  // namespace

std::int32_t fixedIdOf(std::u16string_view name) {
    for (std::size_t slot = firstSlot(name); kSlots[slot] != 0; slot = (slot + 1) % kSlotCount) {
        const FixedName& fixed = kNames[kSlots[slot] - 1];
        if (isSameName(fixed.name, name)) return fixed.id;
    }
    return 0;
}

std::u16string_view fixedNameOf(std::int32_t id) {
    // This needs the ascending ids. It stops at the first id that is not below the wanted one, so
    // the match is still to be checked.
    const auto* found = std::partition_point(std::begin(kNames), std::end(kNames),
                                             [&](const FixedName& fixed) { return fixed.id < id; });
    return found != std::end(kNames) && found->id == id ? found->name : std::u16string_view();
}

}  // namespace Keplibhelper400
