// Numbers as text, free of locale. A float or double is written with the fewest digits that read back to the same bits
// (a NaN keeps its sign and payload), whatever precision is asked for.
//
// A reader takes the whole text or nothing: it returns false, and leaves the value alone, for an empty text, for
// anything after the number, and for a number outside the type's range. Only a signed type takes a "-".
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::same_as<T, bool>;

namespace detail {

/// The longest text is that of a negative 64-bit number in radix 2.
inline constexpr std::size_t kMaxNumberLength = 65;

/// Each writes at most kMaxNumberLength characters, and returns their end.
KEP_API char* writeNumber(char* out, float value, int radix);
KEP_API char* writeNumber(char* out, double value, int radix);
char* writeNumber(char* out, std::integral auto value, int radix) {
    return std::to_chars(out, out + kMaxNumberLength, value, radix).ptr;
}

KEP_API bool readNumber(std::string_view text, float& value, int radix);
KEP_API bool readNumber(std::string_view text, double& value, int radix);
template <std::integral Integer>
bool readNumber(std::string_view text, Integer& value, int radix) {
    Integer read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read, radix);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = read;
    return true;
}

bool readNumber(std::u16string_view text, Number auto& value, int radix) {
    char narrow[kMaxNumberLength];
    if (text.size() > sizeof narrow) return readNumber(SAsciiStringFromWide(text), value, radix);
    for (std::size_t i = 0; i < text.size(); ++i) narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return readNumber(std::string_view(narrow, text.size()), value, radix);
}

/// Reads a number as a person may write it: white space around it, and a "+" before it, do not count.
template <class Char>
bool readPadded(std::basic_string_view<Char> text, Number auto& value, int radix) {
    text = trimmed(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    return readNumber(text, value, radix);
}

/// The usual token: decimal digits, too few to overflow. None at all are 0.
template <Number T>
bool readFewDigits(std::string_view token, T& value) {
    if (token.size() > std::numeric_limits<T>::digits10) return false;
    std::uint64_t number = 0;
    for (const char digit : token) {
        if (digit < '0' || digit > '9') return false;
        number = number * 10 + (digit - '0');
    }
    value = static_cast<T>(number);
    return true;
}

bool readToken(std::string_view token, Number auto& value, int radix) {
    if ((radix == 10 || token.empty()) && readFewDigits(token, value)) return true;
    return readNumber(token, value, radix) || readPadded(token, value, radix);
}

template <class Char>
struct DigitPairs {
    Char digits[200];
    constexpr DigitPairs() : digits() {
        for (int i = 0; i < 200; ++i) digits[i] = static_cast<Char>('0' + (i % 2 ? i / 2 % 10 : i / 20));
    }
};

}  // namespace detail

/// Appends the digits of `value`, with no temporary string. `radix` bears on integers only.
template <class Char>
void appendNumber(std::basic_string<Char>& text, Number auto value, int radix = 10) {
    char digits[detail::kMaxNumberLength];
    const char* const end = detail::writeNumber(digits, value, radix);
    if constexpr (std::same_as<Char, char>) {
        text.append(digits, end - digits);
    } else {
        for (const char* digit = digits; digit != end; ++digit) text += static_cast<Char>(*digit);
    }
}

template <class Char>
struct SStringConv_t {
    using View = std::basic_string_view<Char>;

    static SString_t<Char> ToString(Number auto value, int radixOrPrecision = 10) {
        SString_t<Char> text;
        appendNumber(text, value, radixOrPrecision);
        return text;
    }

    /// White space around the number, and a "+" before it, are accepted.
    static bool FromString(View text, Number auto& value, int radix = 10) {
        return detail::readPadded(text, value, radix);
    }

    /// The ready-made text of a number below 100. It stays valid for the life of the process.
    static View StringFrom100Number(std::uint32_t number) {
        static constexpr detail::DigitPairs<Char> kPairs;
        return View(kPairs.digits, 200).substr(std::size_t{2} * number, 2).substr(number < 10 ? 1 : 0);
    }
};

using SWCharStringConv = SStringConv_t<char16_t>;
using SAnsiStringConv = SStringConv_t<char>;
using SAsciiStringConv = SStringConv_t<char>;

struct NeutralString {
    static SWCharString FromNumber(Number auto value, int /*precision*/ = 0) {
        return SWCharStringConv::ToString(value);
    }
};

bool NeutralStringToReal(std::u16string_view text, std::floating_point auto& value) {
    return SWCharStringConv::FromString(text, value);
}

bool StringConvToInteger(std::u16string_view text, std::integral auto& value, int radix = 10) {
    return SWCharStringConv::FromString(text, value, radix);
}

/// The readers of a token inside a longer text, where a zero is left out: an empty token reads as 0.
bool StringConvToIntegerIterator(std::string_view token, std::integral auto& value, int radix = 10) {
    return detail::readToken(token, value, radix);
}

bool NeutralStringToRealIterator(std::string_view token, std::floating_point auto& value) {
    return detail::readToken(token, value, 10);
}

}  // namespace TNLib400
