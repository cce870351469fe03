#include "tnlib/name_value_pairs.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace TNLib400 {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kLongestEscape = sizeof "%uXXXX" - 1;

constexpr auto kIsPlain = [] {
    std::array<bool, 0x80> plain{};
    for (char c = ' '; c <= '~'; ++c) plain[c] = true;
    for (const char c : std::string_view("%&=,{}:")) plain[c] = false;
    return plain;
}();

char* writeUnit(char* out, char16_t unit) {
    if (unit < kIsPlain.size() && kIsPlain[unit]) [[likely]] {
        *out++ = static_cast<char>(unit);
        return out;
    }
    *out++ = '%';
    if (unit > 0xFF) *out++ = 'u';
    for (int shift = unit > 0xFF ? 12 : 4; shift >= 0; shift -= 4) *out++ = kHexDigits[(unit >> shift) & 0xF];
    return out;
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
}

/// The unit of the escape whose "%" lies just before `next`, which then moves past it; "%" for a broken one.
char16_t readEscape(const char*& next, const char* end) {
    const bool isWide = next != end && *next == 'u';
    const std::ptrdiff_t length = isWide ? 5 : 2;
    if (end - next < length) return u'%';
    int unit = 0;
    for (const char* digit = isWide ? next + 1 : next; digit != next + length; ++digit) {
        const int value = hexValue(*digit);
        if (value < 0) return u'%';
        unit = unit * 16 + value;
    }
    next += length;
    return static_cast<char16_t>(unit);
}

}  // namespace

void CNameValuePairs::URLStrEncodeAppend(SAsciiString& target, std::u16string_view text) {
    // Going through a buffer that holds the worst case keeps the test for room out of the inner loop.
    constexpr std::size_t kChunk = 128;
    char buffer[kChunk * kLongestEscape];
    for (; !text.empty(); text.remove_prefix(std::min(kChunk, text.size()))) {
        char* out = buffer;
        for (const char16_t unit : text.substr(0, kChunk)) out = writeUnit(out, unit);
        target.append(buffer, out - buffer);
    }
}

SWCharString CNameValuePairs::URLStrEncode(std::u16string_view text) {
    SAsciiString escaped;
    URLStrEncodeAppend(escaped, text);
    return SWCharStringFromAscii(escaped);
}

void CNameValuePairs::URLStrDecodeAppend(SWCharString& target, std::string_view escaped) {
    const std::size_t kept = target.size();
    target.resize(kept + escaped.size());
    char16_t* out = target.data() + kept;
    for (const char *next = escaped.data(), *end = next + escaped.size(); next != end;) {
        const auto byte = static_cast<unsigned char>(*next++);
        *out++ = byte == '%' ? readEscape(next, end) : char16_t{byte};
    }
    target.resize(out - target.data());
}

}  // namespace TNLib400
