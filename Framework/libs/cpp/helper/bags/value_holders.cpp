/*
 * Implements ValueHolder<T> once for numbers, text and CORBA_Any. Each method hands m_value to a
 * free function, and overload resolution picks the conversion for the type. The type's row in
 * kAllTraits supplies its name, its base size and the VARIANT type it maps to. Conversions a type
 * doesn't support return false and leave the value alone.
 */
#include <algorithm>
#include <string>
#include <tuple>

#include "holders.h"
#include "keplibhelper/typeholder.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

// One row per held type. `member` stays null for bool and text, which need a conversion of their
// own rather than a plain copy of a VARIANT field.
template <class T>
struct Traits {
    const char* kindName;
    /// The fixed part of the memory estimate.
    std::uint32_t size;
    /// VT_EMPTY when no VARIANT can hold the type.
    VARTYPE variantType = VT_EMPTY;
    /// Set when a VARIANT holds the value as it is.
    T VARIANT::*member = nullptr;
};

constexpr std::tuple kAllTraits{
    Traits<std::int16_t>{"CORBA_tk_short", 20, VT_I2, &VARIANT::iVal},
    Traits<std::int32_t>{"CORBA_tk_long", 20, VT_I4, &VARIANT::lVal},
    Traits<std::uint16_t>{"CORBA_tk_ushort", 20, VT_UI2, &VARIANT::uiVal},
    Traits<std::uint32_t>{"CORBA_tk_ulong", 20, VT_UI4, &VARIANT::ulVal},
    Traits<float>{"CORBA_tk_float", 20, VT_R4, &VARIANT::fltVal},
    Traits<double>{"CORBA_tk_double", 28, VT_R8, &VARIANT::dblVal},
    Traits<bool>{"CORBA_tk_boolean", 20, VT_BOOL},
    Traits<std::int64_t>{"CORBA_tk_longlong", 28},
    Traits<SWCharString>{"CORBA_tk_wstring", 20, VT_BSTR},
    Traits<CORBA_Any>{"CORBA_tk_any", 32},
};

// std::get by type compiles only if the type occurs exactly once in the tuple, so a second row for
// the same T breaks the build.
template <class T>
constexpr Traits<T> kTraits = std::get<Traits<T>>(kAllTraits);

// Each conversion is one function for the numbers, and an overload for each type that differs.

void toAny(HeldNumber auto value, CORBA_Any& any) {
    any <<= value;
}
void toAny(bool value, CORBA_Any& any) {
    // The CORBA mapping needs this wrapper, since a boolean can't be told from other
    // character-sized types by overload alone.
    any <<= CORBA_Any::from_boolean{value};
}
void toAny(const SWCharString& value, CORBA_Any& any) {
    any <<= value.c_str();
}
void toAny(const CORBA_Any& value, CORBA_Any& any) {
    any = value;
}

bool fromAny(const CORBA_Any& any, HeldNumber auto& value) {
    return any >>= value;
}
bool fromAny(const CORBA_Any& any, bool& value) {
    CORBA_Boolean octet = 0;
    if (!(any >>= CORBA_Any::to_boolean{octet})) return false;
    // Just the octet 1 reads as true; another non-zero octet gives false.
    value = octet == 1;
    return true;
}
bool fromAny(const CORBA_Any& any, SWCharString& value) {
    const char16_t* text = nullptr;
    if (!(any >>= text)) return false;
    value = SWCharString(text);
    return true;
}
bool fromAny(const CORBA_Any&, CORBA_Any&) {
    return false;
}

template <HeldNumber T>
VARIANT toVariant(T value) {
    VARIANT variant;
    variant.vt = kTraits<T>.variantType;
    if constexpr (std::same_as<T, bool>) {
        // VARIANT_TRUE is -1, so storing the bool directly would put 1 there, which fromVariant
        // reads as false.
        variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        variant.*kTraits<T>.member = value;
    }
    return variant;
}
VARIANT toVariant(const SWCharString& value) {
    return makeTextVariant(value);
}

template <HeldNumber T>
void fromVariant(const VARIANT& variant, T& value) {
    value = variant.*kTraits<T>.member;
}
void fromVariant(const VARIANT& variant, bool& value) {
    value = variant.boolVal == VARIANT_TRUE;
}
void fromVariant(const VARIANT& variant, SWCharString& value) {
    value.assign(bstrView(variant.bstrVal));
}

bool toText(HeldNumber auto value, SWCharString& text) {
    // The unary plus promotes short and bool to int, so true is formatted as the number 1.
    text = NeutralString::FromNumber(+value);
    return true;
}
bool toText(const SWCharString& value, SWCharString& text) {
    text = value;
    return true;
}
bool toText(const CORBA_Any&, SWCharString&) {
    return false;
}

bool fromText(const SWCharString& text, HeldNumber auto& value) {
    return SWCharStringConv::FromString(text, value);
}
// Text for a bool is parsed as a 32-bit number: "7" gives true and "0" gives false. When parsing
// fails, `value` keeps what it had.
bool fromText(const SWCharString& text, bool& value) {
    std::int32_t number = 0;
    if (!fromText(text, number)) return false;
    value = number != 0;
    return true;
}
bool fromText(const SWCharString& text, SWCharString& value) {
    value = text;
    return true;
}
bool fromText(const SWCharString&, CORBA_Any&) {
    return false;
}

/// Numbers without an order, as a NaN is, give 1.
template <HeldNumber T>
int order(T left, T right) {
    return left < right ? -1 : left == right ? 0 : 1;
}
int order(const SWCharString& left, const SWCharString& right) {
    // Brings a difference of any size down to -1, 0 or 1, the same range the numeric overload
    // returns.
    return std::clamp(left.compareFast(right), -1, 1);
}

std::uint32_t heapSize(HeldNumber auto) {
    return 0;
}
std::uint32_t heapSize(const SWCharString& text) {
    return GetStringAllocSize(text);
}
std::uint32_t heapSize(const CORBA_Any& any) {
    return static_cast<std::uint32_t>(OBMarshalCount(any));
}

template <class T>
bool refuseVariant() {
    // Asking for a VARIANT asserts for longlong but is a quiet false for CORBA_Any, the other type
    // with VT_EMPTY in its row.
    if (kKindOf<T> == CORBA_tk_longlong) TN_FAIL("false");
    return false;
}

/// `other` as a holder of T; for any other kind null, after an assertion.
template <class T>
const ValueHolder<T>* sameKind(const TypeHolder& other, const char* itsKind) {
    const auto* same = other.as<ValueHolder<T>>();
    if (!same) TN_FAIL((std::string(kTraits<T>.kindName) + " == " + itsKind).c_str());
    return same;
}

}  // namespace

template <class T>
bool ValueHolder<T>::ToAny(CORBA_Any& any, UrlVersion) const {
    toAny(m_value, any);
    return true;
}

template <class T>
bool ValueHolder<T>::FromAny(const CORBA_Any& any) {
    return fromAny(any, m_value);
}

template <class T>
bool ValueHolder<T>::ToVariant(VARIANT& variant) const {
    if constexpr (kTraits<T>.variantType == VT_EMPTY) {
        return refuseVariant<T>();
    } else {
        // Releases what the target held before it is overwritten, so the caller must pass an
        // initialised VARIANT.
        VariantClear(&variant);
        variant = toVariant(m_value);
        // VT_ERROR in the result is taken as a failed conversion, and the target then holds that
        // error variant.
        return variant.vt != VT_ERROR;
    }
}

template <class T>
bool ValueHolder<T>::FromVariant(const VARIANT& variant) {
    if constexpr (kTraits<T>.variantType == VT_EMPTY) {
        return refuseVariant<T>();
    } else {
        const ScopedVariant direct(withoutReference(variant));
        // The type must match exactly, with no widening: a VT_I2 is refused by a 32-bit holder.
        // VT_DATE passes for VT_R8 because a date is a double in the same union, so dblVal reads
        // it.
        if ((direct.vt == VT_DATE ? VARTYPE{VT_R8} : direct.vt) != kTraits<T>.variantType) return false;
        fromVariant(direct, m_value);
        return true;
    }
}

template <class T>
bool ValueHolder<T>::ToString(SWCharString& text) const {
    return toText(m_value, text);
}

template <class T>
bool ValueHolder<T>::FromString(const SWCharString& text) {
    return fromText(text, m_value);
}

// Copies value and flags together. A holder of another kind triggers the assertion in sameKind and
// leaves this one unchanged.
template <class T>
TypeHolder& ValueHolder<T>::operator=(const TypeHolder& other) {
    if (const ValueHolder* same = sameKind<T>(other, "h.getKind()")) {
        m_value = same->m_value;
        setFlag(same->getFlag());
    }
    return *this;
}

template <class T>
int ValueHolder<T>::compare(const TypeHolder* p) const {
    // CORBA_Any has no order, so it goes straight to the base class, which asserts and returns -1.
    // The same -1 comes back for null or for another kind.
    if constexpr (kKind != CORBA_tk_any) {
        TN_ASSERT(p);
        if (const ValueHolder* same = p ? sameKind<T>(*p, "p->getKind()") : nullptr) {
            return order(m_value, same->m_value);
        }
    }
    return TypeHolder::compare(p);
}

// Case is ignored just when both sides hold text. Any other pairing goes through compare(),
// including its assertions on null and on differing kinds.
template <class T>
int ValueHolder<T>::compareNoCase(const TypeHolder* other) const {
    if constexpr (kKind == CORBA_tk_wstring) {
        if (const auto* same = other ? other->as<ValueHolder>() : nullptr) return m_value.compareNoCase(same->m_value);
    }
    return compare(other);
}

template <class T>
std::uint32_t ValueHolder<T>::getSize() const {
    // Fixed part plus heap part: a double gives 28 + 0 = 28, and an empty string gives 20 + 16 =
    // 36.
    return kTraits<T>.size + heapSize(m_value);
}

// The member bodies are visible in this file alone, so a new value type needs a line here as well
// as a row in kAllTraits.
template class ValueHolder<std::int16_t>;
template class ValueHolder<std::int32_t>;
template class ValueHolder<std::uint16_t>;
template class ValueHolder<std::uint32_t>;
template class ValueHolder<float>;
template class ValueHolder<double>;
template class ValueHolder<bool>;
template class ValueHolder<CORBA_Any>;
template class ValueHolder<std::int64_t>;
template class ValueHolder<SWCharString>;

}  // namespace Keplibhelper400
