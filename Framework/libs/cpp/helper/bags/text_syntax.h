// What the writer and the reader of the text form agree on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Keplibhelper400 {

inline constexpr std::string_view kVersion1Header = "wireob01://";

inline constexpr std::string_view kDigits = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int kDigitBits = 6;

/// Where each digit of a flag word lies, but the last, which is the kind. Bits 12 and 13 are in none.
inline constexpr int kFlagShifts[] = {26, 20, 14, 6};
inline constexpr std::size_t kMaxFlagDigits = std::size(kFlagShifts) + 1;

/// A character outside the alphabet has a value too.
inline constexpr auto kDigitValues = [] {
    std::array<std::int16_t, 256> values{};
    for (int code = 0; code < 256; ++code) {
        values[code] = static_cast<std::int16_t>(code < '?'   ? code - '0'
                                                 : code < 'a' ? code - '?' + 10
                                                              : code - 'a' + 38);
    }
    return values;
}();

constexpr int digitValue(char digit) {
    return kDigitValues[static_cast<unsigned char>(digit)];
}

struct BraceScan {
    /// The first "}" that closes no brace of the text, or npos.
    std::size_t end;
    /// The braces that are left open, and the most that were open at once.
    int open = 0;
    int deepest = 0;
};

/// Follows the braces of `text` up to the first one that closes too many.
inline BraceScan scanBraces(std::string_view text) {
    BraceScan scan{text.find('}')};
    for (std::size_t from = 0;; --scan.open) {
        const std::string_view stretch = text.substr(0, scan.end);
        for (auto at = stretch.find('{', from); at != stretch.npos; at = stretch.find('{', at + 1)) ++scan.open;
        scan.deepest = std::max(scan.deepest, scan.open);
        if (scan.end == text.npos || scan.open == 0) return scan;
        from = scan.end + 1;
        scan.end = text.find('}', from);
    }
}

}  // namespace Keplibhelper400
