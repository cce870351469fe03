#include "tnlib/name_value_pairs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TNLib400 {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kReserved = "%&=,{}:";
constexpr std::size_t kLongestEscape = sizeof "%uXXXX" - 1;

constexpr auto kIsPlain = [] {
    std::array<bool, 0x80> plain{};
    for (char c = ' '; c <= '~'; ++c) plain[c] = true;
    for (const char c : kReserved) plain[c] = false;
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

// Most texts need no escape, and are converted a block at a time.
constexpr std::size_t kBlock = 8;
using WideBlock = std::uint16_t __attribute__((vector_size(2 * kBlock)));
using NarrowBlock = std::uint8_t __attribute__((vector_size(kBlock)));

/// Calls `convert` with the starts of blocks that cover `size` units, of which the last two may overlap.
void forEachBlock(std::size_t size, const auto& convert) {
    for (std::size_t at = 0; at + kBlock < size; at += kBlock) convert(at);
    convert(size - kBlock);
}

/// False, with `out` spoilt, for a text that is shorter than a block or needs an escape.
bool narrowPlain(std::u16string_view text, char* out) {
    if (text.size() < kBlock) return false;
    WideBlock escapes{};
    forEachBlock(text.size(), [&](std::size_t at) {
        WideBlock units;
        std::memcpy(&units, text.data() + at, sizeof units);
        escapes |= (units < ' ') | (units > '~');
#pragma GCC unroll 8
        for (const char reserved : kReserved) escapes |= units == static_cast<std::uint8_t>(reserved);
        const auto bytes = __builtin_convertvector(units, NarrowBlock);
        std::memcpy(out + at, &bytes, sizeof bytes);
    });
    return std::bit_cast<std::uint64_t>(__builtin_convertvector(escapes, NarrowBlock)) == 0;
}

/// The same, the other way.
bool widenPlain(std::string_view text, char16_t* out) {
    if (text.size() < kBlock) return false;
    NarrowBlock escapes{};
    forEachBlock(text.size(), [&](std::size_t at) {
        NarrowBlock bytes;
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        escapes |= bytes == '%';
        const auto units = __builtin_convertvector(bytes, WideBlock);
        std::memcpy(out + at, &units, sizeof units);
    });
    return std::bit_cast<std::uint64_t>(escapes) == 0;
}

char* writeUnits(char* out, std::u16string_view text) {
    if (narrowPlain(text, out)) return out + text.size();
    for (const char16_t unit : text) out = writeUnit(out, unit);
    return out;
}

}  // namespace

void CNameValuePairs::URLStrEncodeAppend(SAsciiString& target, std::u16string_view text) {
    // Going through a buffer that holds the worst case keeps the test for room out of the inner loop.
    constexpr std::size_t kChunk = 128;
    char buffer[kChunk * kLongestEscape];
    for (; !text.empty(); text.remove_prefix(std::min(kChunk, text.size()))) {
        target.append(buffer, writeUnits(buffer, text.substr(0, kChunk)) - buffer);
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
    if (widenPlain(escaped, out)) return;
    for (const char *next = escaped.data(), *end = next + escaped.size(); next != end;) {
        const auto byte = static_cast<unsigned char>(*next++);
        *out++ = byte == '%' ? readEscape(next, end) : char16_t{byte};
    }
    target.resize(out - target.data());
}

}  // namespace TNLib400
