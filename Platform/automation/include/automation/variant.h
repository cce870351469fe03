#pragma once

#include <cstdint>
#include <string_view>

#include "automation/bstr.h"
#include "automation/hresult.h"
#include "tnlib/export.h"

/// A VARENUM type, alone or with VT_ARRAY and VT_BYREF.
using VARTYPE = std::uint16_t;

/// VT_DISPATCH, VT_UNKNOWN and VT_DECIMAL are only names: no value of these types can be copied or converted.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

/// An automation date: see sicDATEToSDateTime().
using DATE = double;

struct SAFEARRAY;

/// A value of the type `vt`. It owns its text or array, unless it has VT_BYREF, until VariantClear(). An assignment
/// copies only the pointer: VariantCopy() copies the value.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        /// In ten-thousandths.
        std::int64_t cyVal = 0;
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        DATE date;
        HRESULT scode;
        BSTR bstrVal;
        SAFEARRAY* parray;

        void* byref;
        std::uint8_t* pbVal;
        std::int16_t* piVal;
        std::int32_t* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        DATE* pdate;
        BSTR* pbstrVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
    };
};

/// A VT_BSTR that owns a copy of `text`, or a VT_ERROR with E_OUTOFMEMORY.
KEP_API VARIANT makeTextVariant(std::u16string_view text);

/// Frees what the variant owns and leaves it VT_EMPTY. Fails, and changes nothing, when its array is locked.
KEP_API HRESULT VariantClear(VARIANT* variant);

/// Replaces `target` by a deep copy of `source`; a reference stays a reference. A failure leaves `target` alone.
KEP_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

/// Replaces `target`, which may be `source`, by the value of `source` as `type`. A reference is followed, and the type
/// VT_VARIANT keeps whatever type is found there. A failure leaves `target` alone.
///
/// Numbers, booleans, dates and texts convert to each other, free of locale, and VT_EMPTY to each of them. A fraction
/// is rounded to the nearest integer, a half to the even one. True is -1, or all bits of an unsigned type, and is also
/// read from "true". The text of a date is "2024-02-29 13:05:00", where the time may be left out.
KEP_API HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, std::uint16_t flags, VARTYPE type);

enum : HRESULT { VARCMP_LT, VARCMP_EQ, VARCMP_GT, VARCMP_NULL };

/// Orders two numbers of any types, or two texts by their 16-bit units, whatever the locale and the flags. VARCMP_NULL
/// when one is VT_NULL or not a number, and DISP_E_TYPEMISMATCH for any other pair.
KEP_API HRESULT VarCmp(const VARIANT* left, const VARIANT* right, std::uint32_t locale, std::uint32_t flags);

/// A VARIANT that is cleared at the end of its scope.
struct ScopedVariant : VARIANT {
    ScopedVariant() = default;
    explicit ScopedVariant(const VARIANT& adopted) : VARIANT(adopted) {}
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(this); }
};
