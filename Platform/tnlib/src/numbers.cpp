#include "tnlib/numbers.h"

#include <bit>
#include <cmath>
#include <limits>

namespace TNLib400::detail {
namespace {

// The standard conversions drop the payload of a NaN. Any but the usual one travels as "nan(fraction in hexadecimal)".
constexpr std::string_view kPayloadStart = "nan(";

template <class Real>
using Bits = std::conditional_t<sizeof(Real) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;

template <class Real>
constexpr Bits<Real> kFractionMask = (Bits<Real>{1} << (std::numeric_limits<Real>::digits - 1)) - 1;

template <class Real>
Bits<Real> fractionOf(Real value) {
    return std::bit_cast<Bits<Real>>(value) & kFractionMask<Real>;
}

template <class Real>
char* writeReal(char* out, Real value) {
    char* const limit = out + kMaxNumberLength;
    out = std::to_chars(out, limit, value).ptr;
    if (!std::isnan(value) || fractionOf(value) == fractionOf(std::numeric_limits<Real>::quiet_NaN())) return out;
    *out++ = '(';
    out = std::to_chars(out, limit, fractionOf(value), 16).ptr;
    *out++ = ')';
    return out;
}

template <class Real>
Real nanOf(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    Bits<Real> fraction = 0;
    if (text.starts_with(kPayloadStart)) {
        readNumber(text.substr(kPayloadStart.size(), text.size() - kPayloadStart.size() - 1), fraction, 16);
    }
    if (fraction == 0 || fraction > kFractionMask<Real>) fraction = fractionOf(std::numeric_limits<Real>::quiet_NaN());
    const Real infinity = std::numeric_limits<Real>::infinity();
    return std::bit_cast<Real>(std::bit_cast<Bits<Real>>(negative ? -infinity : infinity) | fraction);
}

template <class Real>
bool readReal(std::string_view text, Real& value) {
    Real read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = std::isnan(read) ? nanOf<Real>(text) : read;
    return true;
}

}  // namespace

char* writeNumber(char* out, float value, int /*radix*/) {
    return writeReal(out, value);
}

char* writeNumber(char* out, double value, int /*radix*/) {
    return writeReal(out, value);
}

bool readNumber(std::string_view text, float& value, int /*radix*/) {
    return readReal(text, value);
}

bool readNumber(std::string_view text, double& value, int /*radix*/) {
    return readReal(text, value);
}

}  // namespace TNLib400::detail
