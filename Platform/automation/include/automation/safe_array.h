// Arrays of automation values. They have one dimension, whose number is 1. A null array gives E_INVALIDARG.
#pragma once

#include <cstdint>

#include "automation/variant.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

struct SAFEARRAYBOUND {
    std::uint32_t cElements;
    std::int32_t lLbound;
};

/// An array of zeros, or of empty texts or variants. Null when `dimensions` is not 1, `type` has no value, the last
/// index would not fit, or memory runs out.
KEP_API SAFEARRAY* SafeArrayCreate(VARTYPE type, std::uint32_t dimensions, const SAFEARRAYBOUND* bounds);
/// Fails while the array is locked.
KEP_API HRESULT SafeArrayDestroy(SAFEARRAY* array);

/// Locks are counted. They keep the array from being destroyed, and exclude no thread.
KEP_API HRESULT SafeArrayLock(SAFEARRAY* array);
KEP_API HRESULT SafeArrayUnlock(SAFEARRAY* array);

KEP_API HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* type);
KEP_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, std::uint32_t dimension, std::int32_t* bound);
KEP_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, std::uint32_t dimension, std::int32_t* bound);

/// `value` points to an object of the array's type, such as a float, a BSTR or a VARIANT. It is overwritten, without
/// being freed, by a copy that the caller owns.
KEP_API HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* index, void* value);
/// Stores a copy. `value` points to an object of the array's type, but in an array of VT_BSTR it is the BSTR itself.
KEP_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value);

template <class Element>
class SSafeArray;

/// Reads or makes an array as a list of texts, and keeps it locked meanwhile. When there is no array to be had, it
/// holds none, and its operations do nothing.
template <>
class KEP_API SSafeArray<TNLib400::SWCharString> {
public:
    using Texts = TNLib400::SIArray<TNLib400::SWCharString>;

    /// Views the array that `variant` holds or refers to. Any other value becomes the one element of a new array.
    explicit SSafeArray(const VARIANT& variant);
    /// A new array of VARIANTs.
    SSafeArray(const Texts& texts, std::int32_t lowerBound);
    SSafeArray(const SSafeArray&) = delete;
    SSafeArray& operator=(const SSafeArray&) = delete;
    virtual ~SSafeArray();

    /// An element that has no text form gives an empty text.
    void ToStringArray(Texts& out) const;
    /// Clears `variant` and hands the array over to it. An array that is only viewed is copied, as it has an owner.
    void DetachTo(VARIANT& variant);

private:
    void hold(SAFEARRAY* array, bool owned);

    SAFEARRAY* m_array = nullptr;
    bool m_owned = false;
};
