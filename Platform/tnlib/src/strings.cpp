#include "tnlib/strings.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "code_points.h"

namespace TNLib400 {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

template <class Char>
bool isAscii(Char unit) {
    return static_cast<std::make_unsigned_t<Char>>(unit) < 0x80;
}

template <class Char>
int takeFolded(std::basic_string_view<Char>& text) {
    const Char unit = text[0];
    if (!isAscii(unit)) return u_foldCase(static_cast<UChar32>(takeCodePoint(text)), U_FOLD_CASE_DEFAULT);
    text.remove_prefix(1);
    return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
}

template <class Char>
int compareFolded(std::basic_string_view<Char> left, std::basic_string_view<Char> right) {
    while (!left.empty() && !right.empty()) {
        if (const int difference = takeFolded(left) - takeFolded(right)) return difference;
    }
    return int{!left.empty()} - int{!right.empty()};
}

bool isSpace(char32_t unit) {
    return unit == ' ' || (unit >= '\t' && unit <= '\r');
}

template <class Char>
std::basic_string_view<Char> withoutOuterSpace(std::basic_string_view<Char> text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

template <class To, class From, class Mapping>
SString_t<To> mapCodePoints(std::basic_string_view<From> text, Mapping mapping) {
    SString_t<To> result;
    result.reserve(text.size());
    while (!text.empty()) appendCodePoint(result, mapping(takeCodePoint(text)));
    return result;
}

char32_t characterOrReplacement(char32_t point) {
    return isCharacter(point) ? point : kReplacementCharacter;
}

template <class To, class From>
SString_t<To> convertedOrQuestionMark(std::basic_string_view<From> text) {
    bool wellFormed = true;
    SString_t<To> result = mapCodePoints<To>(text, [&](char32_t point) {
        wellFormed = wellFormed && isCharacter(point);
        return characterOrReplacement(point);
    });
    if (!wellFormed) result.assign(1, '?');
    return result;
}

}  // namespace

int compareNoCase(std::u16string_view left, std::u16string_view right) {
    return compareFolded(left, right);
}

int compareNoCase(std::string_view left, std::string_view right) {
    return compareFolded(left, right);
}

std::size_t hashNoCase(std::u16string_view text) {
    // FNV-1a over the folded code points.
    std::size_t hash = 14695981039346656037ULL;
    while (!text.empty()) hash = (hash ^ static_cast<std::size_t>(takeFolded(text))) * 1099511628211ULL;
    return hash;
}

std::u16string_view trimmed(std::u16string_view text) {
    return withoutOuterSpace(text);
}

std::string_view trimmed(std::string_view text) {
    return withoutOuterSpace(text);
}

SWCharString SWCharStringFromAnsi(std::string_view text) {
    return convertedOrQuestionMark<char16_t>(text);
}

SAnsiString SAnsiStringFromWide(std::u16string_view text) {
    return convertedOrQuestionMark<char>(text);
}

SWCharString readableWide(std::string_view text) {
    return mapCodePoints<char16_t>(text, characterOrReplacement);
}

SAnsiString readableAnsi(std::u16string_view text) {
    return mapCodePoints<char>(text, characterOrReplacement);
}

SWCharString SWCharStringFromAscii(std::string_view text) {
    SWCharString wide(text.size(), u'\0');
    std::transform(text.begin(), text.end(), wide.begin(), [](unsigned char byte) { return char16_t{byte}; });
    return wide;
}

SAsciiString SAsciiStringFromWide(std::u16string_view text) {
    SAsciiString narrow(text.size(), '\0');
    std::transform(text.begin(), text.end(), narrow.begin(),
                   [](char16_t unit) { return unit <= 0xFF ? static_cast<char>(unit) : '?'; });
    return narrow;
}

SWCharString toLowerCase(std::u16string_view text) {
    return mapCodePoints<char16_t>(text, u_tolower);
}

SWCharString toUpperCase(std::u16string_view text) {
    return mapCodePoints<char16_t>(text, u_toupper);
}

SIArray<SWCharString> SplitString(std::u16string_view text, char16_t separator) {
    SIArray<SWCharString> pieces;
    if (text.empty()) return pieces;
    for (auto end = text.find(separator); end != text.npos; end = text.find(separator)) {
        pieces.Add(SWCharString(text.substr(0, end)));
        text.remove_prefix(end + 1);
    }
    pieces.Add(SWCharString(text));
    return pieces;
}

SStrTok::SStrTok(std::u16string_view text, char16_t separator) : m_rest(text), m_separator(separator) {
    skipSeparators();
}

SWCharString SStrTok::next() {
    SWCharString token(m_rest.substr(0, m_rest.find(m_separator)));
    m_rest.remove_prefix(token.size());
    skipSeparators();
    return token;
}

void SStrTok::skipSeparators() {
    while (m_rest.starts_with(m_separator)) m_rest.remove_prefix(1);
}

void SStringHelper::replaceSubString(SWCharString& text, std::u16string_view what, std::u16string_view with) {
    if (what.empty()) return;
    SWCharString result;
    std::u16string_view rest = text;
    for (auto found = rest.find(what); found != rest.npos; found = rest.find(what)) {
        result.append(rest.substr(0, found)).append(with);
        rest.remove_prefix(found + what.size());
    }
    result.append(rest);
    text = std::move(result);
}

}  // namespace TNLib400
