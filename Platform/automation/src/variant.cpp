#include "automation/variant.h"

#include <cstring>

#include "automation/safe_array.h"
#include "values.h"

namespace automation {

std::size_t valueSize(VARTYPE type) {
    if (type & VT_ARRAY) return sizeof(void*);
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

VARIANT borrow(VARTYPE type, const void* value) {
    if (type == VT_VARIANT) return *static_cast<const VARIANT*>(value);
    VARIANT variant;
    variant.vt = type;
    std::memcpy(&variant.cyVal, value, valueSize(type));
    return variant;
}

std::optional<VARIANT> dereference(const VARIANT& variant) {
    if (!(variant.vt & VT_BYREF)) return variant;
    const auto type = static_cast<VARTYPE>(variant.vt & ~VT_BYREF);
    if (!variant.byref || valueSize(type) == 0) return std::nullopt;
    const VARIANT value = borrow(type, variant.byref);
    return value.vt == (VT_BYREF | VT_VARIANT) ? std::nullopt : dereference(value);
}

HRESULT replace(VARIANT& target, VARIANT value) {
    const HRESULT result = VariantClear(&target);
    if (FAILED(result)) {
        VariantClear(&value);
    } else {
        target = value;
    }
    return result;
}

}  // namespace automation

namespace {

bool ownsArray(const VARIANT& variant) {
    return (variant.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && variant.parray;
}

bool isCopyable(VARTYPE type) {
    if (type & VT_BYREF) return true;
    return type == VT_EMPTY || type == VT_NULL || (type != VT_VARIANT && automation::valueSize(type) > 0);
}

}  // namespace

VARIANT makeTextVariant(std::u16string_view text) {
    const BSTR copy = SysAllocString(text);
    return copy ? automation::borrow(VT_BSTR, &copy) : automation::borrow(VT_ERROR, &E_OUTOFMEMORY);
}

HRESULT VariantClear(VARIANT* variant) {
    if (ownsArray(*variant)) {
        if (const HRESULT result = SafeArrayDestroy(variant->parray); FAILED(result)) return result;
    }
    if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
    *variant = {};
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!isCopyable(source->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy = *source;
    if (ownsArray(copy)) {
        copy.parray = automation::copyArray(*source->parray);
        if (!copy.parray) return E_OUTOFMEMORY;
    } else if (copy.vt == VT_BSTR) {
        copy.bstrVal = SysAllocString(bstrView(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
    return automation::replace(*target, copy);
}
