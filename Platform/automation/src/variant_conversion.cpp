#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "automation/variant.h"
#include "tnlib/date_time.h"
#include "tnlib/numbers.h"
#include "values.h"

using namespace TNLib400;

namespace {

constexpr double kCurrencyScale = 10'000;

/// A double holds every value of the integer types exactly.
std::optional<double> numberOf(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY: return 0;
    case VT_I1: return value.cVal;
    case VT_UI1: return value.bVal;
    case VT_I2: return value.iVal;
    case VT_UI2: return value.uiVal;
    case VT_I4: return value.lVal;
    case VT_UI4: return value.ulVal;
    case VT_R4: return value.fltVal;
    case VT_R8: return value.dblVal;
    case VT_CY: return static_cast<double>(value.cyVal) / kCurrencyScale;
    case VT_DATE: return value.date;
    case VT_BOOL: return value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
    default: return std::nullopt;
    }
}

std::optional<double> parseDate(std::u16string_view text) {
    constexpr std::u16string_view kShape = u"0000-00-00 00:00:00";
    const auto fits = [](char16_t c, char16_t shape) { return shape == u'0' ? c >= u'0' && c <= u'9' : c == shape; };
    if (text.size() != kShape.size() && text.size() != kShape.find(u' ')) return std::nullopt;
    if (!std::equal(text.begin(), text.end(), kShape.begin(), fits)) return std::nullopt;

    const auto field = [text](std::size_t start, std::size_t length) {
        int number = 0;
        if (start < text.size()) StringConvToInteger(text.substr(start, length), number);
        return number;
    };
    const SDateTime moment({field(0, 4), field(5, 2), field(8, 2)}, {field(11, 2), field(14, 2), field(17, 2)});
    return moment.moment() ? std::optional(sicSDateTimeToDATE(moment, STimeZone::TZ_UTC())) : std::nullopt;
}

/// The number that `text` stands for when it is to become a `type`.
std::optional<double> parseNumber(std::u16string_view text, VARTYPE type) {
    if (type == VT_DATE) return parseDate(text);
    if (type == VT_BOOL && compareNoCase(text, u"true") == 0) return VARIANT_TRUE;
    if (type == VT_BOOL && compareNoCase(text, u"false") == 0) return VARIANT_FALSE;
    if (float number = 0; type == VT_R4 && NeutralStringToReal(text, number)) return number;
    if (double number = 0; NeutralStringToReal(text, number)) return number;
    return std::nullopt;
}

std::optional<SWCharString> textOf(const VARIANT& value) {
    const std::optional<double> number = numberOf(value);
    if (!number) return std::nullopt;
    switch (value.vt) {
    case VT_EMPTY: return SWCharString();
    case VT_R4: return NeutralString::FromNumber(value.fltVal);
    case VT_R8:
    case VT_CY: return NeutralString::FromNumber(*number);
    case VT_DATE: {
        const SDateTime moment = sicDATEToSDateTime(value.date, STimeZone::TZ_UTC());
        if (!moment.moment()) return std::nullopt;
        return moment.Format(u"yyyy-MM-dd HH:mm:ss", STimeZone::TZ_UTC());
    }
    default: return NeutralString::FromNumber(static_cast<std::int64_t>(*number));
    }
}

template <class Integer>
HRESULT storeInteger(double number, bool isBoolean, Integer& target) {
    using Limits = std::numeric_limits<Integer>;
    const double rounded = std::nearbyint(number);
    const bool fits = rounded >= static_cast<double>(Limits::min()) && rounded < std::ldexp(1.0, Limits::digits);
    if (!fits && !isBoolean) return DISP_E_OVERFLOW;
    target = static_cast<Integer>(static_cast<std::int64_t>(rounded));
    return S_OK;
}

HRESULT storeFloat(double number, float& target) {
    target = static_cast<float>(number);
    return std::isinf(target) && !std::isinf(number) ? DISP_E_OVERFLOW : S_OK;
}

HRESULT storeDate(double number, DATE& target) {
    target = number;
    return sicDATEToSDateTime(number, STimeZone::TZ_UTC()).moment() ? S_OK : DISP_E_OVERFLOW;
}

HRESULT storeNumber(double number, bool isBoolean, VARIANT& target) {
    switch (target.vt) {
    case VT_I1: return storeInteger(number, isBoolean, target.cVal);
    case VT_UI1: return storeInteger(number, isBoolean, target.bVal);
    case VT_I2: return storeInteger(number, isBoolean, target.iVal);
    case VT_UI2: return storeInteger(number, isBoolean, target.uiVal);
    case VT_I4: return storeInteger(number, isBoolean, target.lVal);
    case VT_UI4: return storeInteger(number, isBoolean, target.ulVal);
    case VT_CY: return storeInteger(number * kCurrencyScale, isBoolean, target.cyVal);
    case VT_BOOL: return storeInteger(number != 0 ? VARIANT_TRUE : VARIANT_FALSE, true, target.boolVal);
    case VT_R4: return storeFloat(number, target.fltVal);
    case VT_R8: target.dblVal = number; return S_OK;
    case VT_DATE: return storeDate(number, target.date);
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT changeToNumber(VARIANT& target, const VARIANT& value, VARTYPE type) {
    const std::optional<double> number =
        value.vt == VT_BSTR ? parseNumber(trimmed(bstrView(value.bstrVal)), type) : numberOf(value);
    if (!number) return DISP_E_TYPEMISMATCH;
    VARIANT converted;
    converted.vt = type;
    const HRESULT result = storeNumber(*number, value.vt == VT_BOOL, converted);
    return FAILED(result) ? result : automation::replace(target, converted);
}

HRESULT changeToText(VARIANT& target, const VARIANT& value) {
    const std::optional<SWCharString> text = textOf(value);
    if (!text) return DISP_E_TYPEMISMATCH;
    const VARIANT converted = makeTextVariant(*text);
    return converted.vt == VT_ERROR ? converted.scode : automation::replace(target, converted);
}

HRESULT resultOf(std::partial_ordering order) {
    if (std::is_lt(order)) return VARCMP_LT;
    if (std::is_gt(order)) return VARCMP_GT;
    return std::is_eq(order) ? VARCMP_EQ : VARCMP_NULL;
}

HRESULT compare(const VARIANT& left, const VARIANT& right) {
    if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
    if (left.vt == VT_BSTR && right.vt == VT_BSTR) return resultOf(bstrView(left.bstrVal) <=> bstrView(right.bstrVal));
    const std::optional<double> leftNumber = numberOf(left);
    const std::optional<double> rightNumber = numberOf(right);
    return leftNumber && rightNumber ? resultOf(*leftNumber <=> *rightNumber) : DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, std::uint16_t /*flags*/, VARTYPE type) {
    const std::optional<VARIANT> value = automation::dereference(*source);
    if (!value) return E_INVALIDARG;
    if (type == value->vt || type == VT_VARIANT) return VariantCopy(target, &*value);
    return type == VT_BSTR ? changeToText(*target, *value) : changeToNumber(*target, *value, type);
}

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, std::uint32_t /*locale*/, std::uint32_t /*flags*/) {
    const std::optional<VARIANT> leftValue = automation::dereference(*left);
    const std::optional<VARIANT> rightValue = automation::dereference(*right);
    return leftValue && rightValue ? compare(*leftValue, *rightValue) : E_INVALIDARG;
}
