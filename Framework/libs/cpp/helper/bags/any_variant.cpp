/*
 * Converts values both ways between CORBA anys and Automation variants. One direction switches on
 * the any's kind and fills the variant through a small extractor. The other first follows
 * references to the real variant, turns away what it cannot carry, and then inserts by variant
 * type. Running out of memory counts as a failed conversion, and each failure ends in an assertion
 * and a false result from the public function.
 */
#include "keplibhelper/any_variant.h"

#include <new>
#include <utility>

#include "automation/safe_array.h"
#include "tnlib/input_limits.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using TextArray = SSafeArray<SWCharString>;

// The field is a forwarding reference so that it binds both to a variant's own member and to a
// temporary such as to_octet. The type is set only after the extraction succeeds.
template <class Field>
bool extractNumber(const CORBA_Any& any, VARIANT& variant, VARTYPE type, Field&& field) {
    if (!(any >>= field)) return false;
    variant.vt = type;
    return true;
}

bool extractBoolean(const CORBA_Any& any, VARIANT& variant) {
    CORBA_Boolean value = 0;
    if (!(any >>= CORBA_Any::to_boolean{value})) return false;
    variant.vt = VT_BOOL;
    variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
}

bool extractText(const CORBA_Any& any, VARIANT& variant) {
    const char16_t* text = nullptr;
    if (!(any >>= text)) return false;
    // The copy is made apart, so the target is untouched when no VT_BSTR results. A null text
    // becomes an empty one.
    const VARIANT copy = makeTextVariant(text ? text : u"");
    if (copy.vt == VT_BSTR) variant = copy;
    return copy.vt == VT_BSTR;
}

bool extractTexts(const CORBA_Any& any, VARIANT& variant) {
    const OBWStrSeq* sequence = nullptr;
    if (!(any >>= sequence)) return false;
    TextArray::Texts texts;
    for (const CORBA_WString_var& text : *sequence) texts.Add(text.in());

    ScopedVariant array;
    TextArray(texts, 1).DetachTo(array);
    // The old content is cleared only once the array exists, and the swap then hands the array
    // over and leaves the emptied variant in the local.
    if (array.vt == VT_EMPTY || FAILED(VariantClear(&variant))) return false;
    std::swap<VARIANT>(variant, array);
    return true;
}

bool extract(const CORBA_Any& any, VARIANT& variant) try {
    switch (any.kind()) {
    case CORBA_tk_null:
    case CORBA_tk_void: variant.vt = VT_EMPTY; return true;
    case CORBA_tk_short: return extractNumber(any, variant, VT_I2, variant.iVal);
    case CORBA_tk_long: return extractNumber(any, variant, VT_I4, variant.lVal);
    case CORBA_tk_float: return extractNumber(any, variant, VT_R4, variant.fltVal);
    case CORBA_tk_double: return extractNumber(any, variant, VT_R8, variant.dblVal);
    case CORBA_tk_octet: return extractNumber(any, variant, VT_UI1, CORBA_Any::to_octet{variant.bVal});
    case CORBA_tk_boolean: return extractBoolean(any, variant);
    case CORBA_tk_wstring: return extractText(any, variant);
    case CORBA_tk_sequence: return extractTexts(any, variant);
    default: return false;
    }
} catch (const std::bad_alloc&) {
    return false;
}

/// The variant at the end of a chain of references. Null for a null reference, and for a circle.
const VARIANT* referredVariant(const VARIANT* variant) {
    // A circle is not detected as such: the walk gives up after kMaxNesting + 1 variants, so an
    // overlong chain gives null too. The null test must precede the step through pvarVal.
    for (int depth = 0; depth <= kMaxNesting; ++depth, variant = variant->pvarVal) {
        if ((variant->vt & VT_BYREF) && !variant->byref) return nullptr;
        if (variant->vt != (VT_BYREF | VT_VARIANT)) return variant;
    }
    return nullptr;
}

// For a VT_BYREF variant the value lies behind the pointer, which referredVariant() has already
// found not to be null.
template <class T>
T valueOf(const VARIANT& variant, T VARIANT::*field) {
    return variant.vt & VT_BYREF ? *static_cast<const T*>(variant.byref) : variant.*field;
}

OBWStrSeq textsOf(const VARIANT& array) {
    TextArray::Texts texts;
    TextArray(array).ToStringArray(texts);
    OBWStrSeq sequence(texts.GetSize());
    for (const SWCharString& text : texts) sequence.append(text.c_str());
    return sequence;
}

bool insert(const VARIANT& variant, CORBA_Any& any) try {
    // Arrays must go first, since the switch strips only VT_BYREF and would send them to the
    // default case.
    if (variant.vt & VT_ARRAY) {
        any <<= textsOf(variant);
        return true;
    }
    switch (variant.vt & ~VT_BYREF) {
    // A short is widened to 32 bits, so the any no longer shows that it was a VT_I2.
    case VT_I2: any <<= std::int32_t{valueOf(variant, &VARIANT::iVal)}; return true;
    case VT_I4: any <<= valueOf(variant, &VARIANT::lVal); return true;
    case VT_R4: any <<= valueOf(variant, &VARIANT::fltVal); return true;
    case VT_R8: any <<= valueOf(variant, &VARIANT::dblVal); return true;
    case VT_UI1: any <<= CORBA_Any::from_octet{valueOf(variant, &VARIANT::bVal)}; return true;
    case VT_BOOL: any <<= CORBA_Any::from_boolean{valueOf(variant, &VARIANT::boolVal) != 0}; return true;
    case VT_BSTR: any <<= valueOf(variant, &VARIANT::bstrVal); return true;
    default: return false;
    }
} catch (const std::bad_alloc&) {
    return false;
}

/// An array is read when its element type has a bit of VT_VARIANT, which the integer types lack.
bool isRefusedArray(VARTYPE type) {
    // VT_VARIANT is 12, so VT_BSTR (8 & 12 = 8) and VT_R8 (5 & 12 = 4) pass, while VT_I4 (3 & 12 =
    // 0) is refused.
    return (type & VT_ARRAY) && !(type & VT_VARIANT);
}

}  // namespace

bool sicCORBA_AnyToVARIANT(const CORBA_Any& any, VARIANT& variant) {
    if (extract(any, variant)) return true;
    TN_FAIL("false", "sicCORBA_AnyToVARIANT: Unsupported type in conversion\n");
    return false;
}

bool sicVARIANTToCORBA_Any(const VARIANT& variant, CORBA_Any& any) {
    const VARIANT* value = referredVariant(&variant);
    if (value && isRefusedArray(value->vt)) {
        TN_FAIL("false", "no byrefs or arrays are supported");
    } else if (value && (value->vt & ~VT_BYREF) == VT_DATE) {
        TN_FAIL("false", "this type should use the CNamedValue flag to specify its type");
    } else if (value && insert(*value, any)) {
        return true;
    } else {
        TN_FAIL("false", "sicVARIANTToCORBA_Any: Unsupported conversion types\n");
    }
    return false;
}

}  // namespace Keplibhelper400
