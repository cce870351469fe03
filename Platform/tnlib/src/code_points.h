// Reading and writing one code point at a time, for text that may be ill-formed.
#pragma once

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace TNLib400 {

inline constexpr char32_t kLastCodePoint = 0x10FFFF;

/// False for a lone surrogate, and for what takeCodePoint() makes of a stray byte.
inline bool isCharacter(char32_t point) {
    return point <= kLastCodePoint && !U_IS_SURROGATE(point);
}

/// Takes the first code point off a text that is not empty. A lone surrogate stands for itself.
inline char32_t takeCodePoint(std::u16string_view& text) {
    const bool isPair = U16_IS_LEAD(text[0]) && text.size() > 1 && U16_IS_TRAIL(text[1]);
    const char32_t point = isPair ? U16_GET_SUPPLEMENTARY(text[0], text[1]) : text[0];
    text.remove_prefix(isPair ? 2 : 1);
    return point;
}

/// A byte that starts no UTF-8 sequence is taken alone, and gives a value of its own above kLastCodePoint.
inline char32_t takeCodePoint(std::string_view& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto available = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    std::int32_t length = 0;
    UChar32 point = 0;
    U8_NEXT(bytes, length, available, point);
    text.remove_prefix(point < 0 ? 1 : length);
    return point < 0 ? kLastCodePoint + bytes[0] : point;
}

inline void appendCodePoint(std::u16string& text, char32_t point) {
    if (U_IS_BMP(point)) {
        text += static_cast<char16_t>(point);
    } else {
        text += {U16_LEAD(point), U16_TRAIL(point)};
    }
}

inline void appendCodePoint(std::string& text, char32_t point) {
    char bytes[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, point);
    text.append(bytes, length);
}

}  // namespace TNLib400
