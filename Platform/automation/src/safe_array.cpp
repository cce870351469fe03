#include "automation/safe_array.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "values.h"

/// Whatever the type of the array, each element is kept as a variant.
struct SAFEARRAY {
    VARTYPE type;
    SAFEARRAYBOUND bounds;
    std::unique_ptr<ScopedVariant[]> storage;
    std::atomic<std::uint32_t> locks{0};

    std::span<ScopedVariant> elements() const { return {storage.get(), bounds.cElements}; }

    VARIANT* find(std::int32_t index) const {
        const std::int64_t position = std::int64_t{index} - bounds.lLbound;
        return position >= 0 && position < bounds.cElements ? &storage[position] : nullptr;
    }
};

namespace {

using TextArray = SSafeArray<TNLib400::SWCharString>;

std::int64_t upperBound(const SAFEARRAYBOUND& bounds) {
    return std::int64_t{bounds.lLbound} + bounds.cElements - 1;
}

HRESULT checkDimension(const SAFEARRAY* array, std::uint32_t dimension) {
    if (!array) return E_INVALIDARG;
    return dimension == 1 ? S_OK : DISP_E_BADINDEX;
}

SAFEARRAY* createVariants(std::uint32_t count, std::int32_t lowerBound) {
    const SAFEARRAYBOUND bounds{count, lowerBound};
    return SafeArrayCreate(VT_VARIANT, 1, &bounds);
}

SAFEARRAY* createWith(const VARIANT& element) {
    SAFEARRAY* const array = createVariants(1, 0);
    if (!array) return nullptr;
    const HRESULT result = VariantCopy(array->find(0), &element);
    if (FAILED(result)) *array->find(0) = automation::borrow(VT_ERROR, &result);
    return array;
}

TNLib400::SWCharString textOf(const VARIANT& element) {
    ScopedVariant text;
    if (FAILED(VariantChangeType(&text, &element, 0, VT_BSTR))) return {};
    return TNLib400::SWCharString(bstrView(text.bstrVal));
}

}  // namespace

SAFEARRAY* automation::copyArray(const SAFEARRAY& array) {
    std::unique_ptr<SAFEARRAY> copy(SafeArrayCreate(array.type, 1, &array.bounds));
    for (std::uint32_t i = 0; copy && i < array.bounds.cElements; ++i) {
        if (FAILED(VariantCopy(&copy->storage[i], &array.storage[i]))) return nullptr;
    }
    return copy.release();
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, std::uint32_t dimensions, const SAFEARRAYBOUND* bounds) {
    if (dimensions != 1 || (type & VT_ARRAY) || automation::valueSize(type) == 0) return nullptr;
    if (!std::in_range<std::int32_t>(upperBound(*bounds))) return nullptr;
    std::unique_ptr<ScopedVariant[]> storage(new (std::nothrow) ScopedVariant[bounds->cElements]);
    if (!storage) return nullptr;
    for (std::uint32_t i = 0; type != VT_VARIANT && i < bounds->cElements; ++i) storage[i].vt = type;
    return new (std::nothrow) SAFEARRAY{type, *bounds, std::move(storage)};
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->locks > 0) return DISP_E_ARRAYISLOCKED;
    delete array;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    ++array->locks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array || array->locks == 0) return E_INVALIDARG;
    --array->locks;
    return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* type) {
    if (!array) return E_INVALIDARG;
    *type = array->type;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, std::uint32_t dimension, std::int32_t* bound) {
    const HRESULT result = checkDimension(array, dimension);
    if (!FAILED(result)) *bound = array->bounds.lLbound;
    return result;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, std::uint32_t dimension, std::int32_t* bound) {
    const HRESULT result = checkDimension(array, dimension);
    if (!FAILED(result)) *bound = static_cast<std::int32_t>(upperBound(array->bounds));
    return result;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const std::int32_t* index, void* value) {
    if (!array) return E_INVALIDARG;
    const VARIANT* const element = array->find(*index);
    if (!element) return DISP_E_BADINDEX;
    VARIANT copy;
    if (const HRESULT result = VariantCopy(&copy, element); FAILED(result)) return result;
    const void* const bytes = array->type == VT_VARIANT ? static_cast<void*>(&copy) : &copy.cyVal;
    std::memcpy(value, bytes, automation::valueSize(array->type));
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value) {
    if (!array) return E_INVALIDARG;
    VARIANT* const element = array->find(*index);
    if (!element) return DISP_E_BADINDEX;
    const VARIANT source = automation::borrow(array->type, array->type == VT_BSTR ? &value : value);
    return VariantCopy(element, &source);
}

TextArray::SSafeArray(const VARIANT& variant) {
    const std::optional<VARIANT> value = automation::dereference(variant);
    if (!value) return;
    const bool isArray = value->vt & VT_ARRAY;
    hold(isArray ? value->parray : createWith(*value), !isArray);
}

TextArray::SSafeArray(const Texts& texts, std::int32_t lowerBound) {
    hold(createVariants(texts.GetSize(), lowerBound), true);
    for (std::uint32_t i = 0; m_array && i < texts.GetSize(); ++i) {
        automation::replace(m_array->storage[i], makeTextVariant(texts[i]));
    }
}

TextArray::~SSafeArray() {
    SafeArrayUnlock(m_array);
    if (m_owned) SafeArrayDestroy(m_array);
}

void TextArray::ToStringArray(Texts& out) const {
    if (!m_array) return;
    out.RemoveAll();
    for (const VARIANT& element : m_array->elements()) out.Add(textOf(element));
}

void TextArray::DetachTo(VARIANT& variant) {
    if (!m_array) return;
    SAFEARRAY* const array = std::exchange(m_array, nullptr);
    SafeArrayUnlock(array);
    VARTYPE type = VT_VARIANT;
    SafeArrayGetVartype(array, &type);
    const VARIANT value = automation::borrow(static_cast<VARTYPE>(VT_ARRAY | type), &array);
    m_owned ? automation::replace(variant, value) : VariantCopy(&variant, &value);
}

void TextArray::hold(SAFEARRAY* array, bool owned) {
    m_array = array;
    m_owned = owned;
    SafeArrayLock(array);
}
