// The string classes. Wide text is 16-bit units, which need not be well-formed UTF-16; 8-bit text is UTF-8.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tnlib/containers.h"
#include "tnlib/export.h"

namespace TNLib400 {

/// Orders by the case-folded text: below, equal to or above zero. Free of locale.
KEP_API int compareNoCase(std::u16string_view left, std::u16string_view right);
KEP_API int compareNoCase(std::string_view left, std::string_view right);
/// A hash of the case-folded text: texts that compareNoCase() finds equal hash alike.
KEP_API std::size_t hashNoCase(std::u16string_view text);

/// `text` without the white space at its two ends.
KEP_API std::u16string_view trimmed(std::u16string_view text);
KEP_API std::string_view trimmed(std::string_view text);

namespace detail {
template <class Char>
std::basic_string_view<Char> viewOf(std::basic_string_view<Char> text) {
    return text;
}
template <class Char>
std::basic_string_view<Char> viewOf(const Char* text) {
    return text ? text : std::basic_string_view<Char>();
}
}  // namespace detail

/// A standard string for which a null pointer is the empty text.
template <class Char>
class KEP_API SString_t : public std::basic_string<Char> {
public:
    using Base = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;

    using Base::Base;
    SString_t() = default;
    SString_t(const Char* text) : Base(detail::viewOf(text)) {}
    SString_t(const Base& text) : Base(text) {}
    SString_t(Base&& text) noexcept : Base(std::move(text)) {}

    int compareNoCase(View other) const { return TNLib400::compareNoCase(*this, other); }
    /// An exact comparison, for look-ups that do not care about the order.
    int compareFast(View other) const { return this->compare(other); }
    void trim() { this->assign(trimmed(*this)); }
};

using SWCharString = SString_t<char16_t>;
/// UTF-8 text.
using SAnsiString = SString_t<char>;
/// The same class, where only ASCII is expected.
using SAsciiString = SString_t<char>;

/// A wide string that keeps its spelling, and ignores letter case in comparisons with any wide text.
class SWCharStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharStringCI() = default;
    SWCharStringCI(SWCharString text) noexcept : SWCharString(std::move(text)) {}

    int compare(View other) const { return compareNoCase(other); }

    template <std::convertible_to<View> Text>
    friend bool operator==(const SWCharStringCI& left, const Text& right) {
        return left.compare(detail::viewOf<char16_t>(right)) == 0;
    }
    template <std::convertible_to<View> Text>
    friend std::weak_ordering operator<=>(const SWCharStringCI& left, const Text& right) {
        return left.compare(detail::viewOf<char16_t>(right)) <=> 0;
    }
};

/// The wide form of UTF-8 text, or "?" when the text is not UTF-8.
KEP_API SWCharString SWCharStringFromAnsi(std::string_view text);
/// The UTF-8 form of wide text, or "?" when it holds a lone surrogate.
KEP_API SAnsiString SAnsiStringFromWide(std::u16string_view text);

/// The same conversions for text that a person will read: U+FFFD stands for what does not convert, and the rest is
/// kept.
KEP_API SWCharString readableWide(std::string_view text);
KEP_API SAnsiString readableAnsi(std::u16string_view text);

/// One unit for each byte.
KEP_API SWCharString SWCharStringFromAscii(std::string_view text);
/// One byte for each unit. A unit that fits no byte becomes "?", never the unrelated character of its low half.
KEP_API SAsciiString SAsciiStringFromWide(std::u16string_view text);

/// Character by character, and free of locale.
KEP_API SWCharString toLowerCase(std::u16string_view text);
KEP_API SWCharString toUpperCase(std::u16string_view text);

/// The pieces before, between and after the separators, empty ones included. An empty text has none.
KEP_API SIArray<SWCharString> SplitString(std::u16string_view text, char16_t separator);

/// Hands out the tokens of a text, which must outlive it. No token is empty: a run of separators counts as one.
class KEP_API SStrTok {
public:
    SStrTok(std::u16string_view text, char16_t separator);

    bool hasMore() const { return !m_rest.empty(); }
    /// The empty text when no token is left.
    SWCharString next();

private:
    void skipSeparators();

    std::u16string_view m_rest;
    char16_t m_separator;
};

struct KEP_API SStringHelper {
    /// Replaces every `what`, from left to right, without looking at what it put in. An empty `what` matches nowhere.
    static void replaceSubString(SWCharString& text, std::u16string_view what, std::u16string_view with);
};

/// Copies at most `count` characters of `text` into a field of `size`, cut so that a terminating zero always fits.
template <class Char>
void CopyStringN(Char* field, std::size_t size, std::type_identity_t<std::basic_string_view<Char>> text,
                 std::size_t count = std::string_view::npos) {
    if (size > 0) field[text.substr(0, count).copy(field, size - 1)] = Char();
}

}  // namespace TNLib400
