/*
 * Checks one-dimensional safe arrays through the C-style calls and through the wrapper that views
 * them as texts. Arrays are made in a VARIANT, filled element by element, then read back as a list
 * of texts. The tests pin down bounds, copying, locking and who frees the array.
 */
#include "automation/safe_array.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using TextArray = SSafeArray<TNLib400::SWCharString>;
using Texts = TextArray::Texts;

// The caller owns the array and has to clear the VARIANT or put it into a ScopedVariant.
VARIANT makeArray(VARTYPE type, SAFEARRAYBOUND bounds) {
    VARIANT variant;
    variant.vt = type | VT_ARRAY;
    variant.parray = SafeArrayCreate(type, 1, &bounds);
    return variant;
}

// The list starts with a text of its own, so a result of "before" shows that ToStringArray() left
// it untouched.
Texts textsOf(const VARIANT& variant) {
    Texts texts = {u"before"};
    TextArray(variant).ToStringArray(texts);
    return texts;
}

TEST(SafeArray, KeepsCopiesWithinItsBounds) {
    // Two elements from -1 on: the valid indices are -1 and 0, so -2 and 1 lie just outside.
    const ScopedVariant array(makeArray(VT_BSTR, {2, -1}));
    const ScopedVariant text(makeTextVariant(u"x"));
    ScopedVariant read;
    // With this type set, the ScopedVariant frees the string that is read into it.
    read.vt = VT_BSTR;
    for (const std::int32_t index : {-2, 1, std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(SafeArrayPutElement(array.parray, &index, text.bstrVal), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(array.parray, &index, &read.bstrVal), DISP_E_BADINDEX);
    }
    const std::int32_t last = 0;
    ASSERT_EQ(SafeArrayPutElement(array.parray, &last, text.bstrVal), S_OK);
    ASSERT_EQ(SafeArrayGetElement(array.parray, &last, &read.bstrVal), S_OK);
    EXPECT_EQ(bstrView(read.bstrVal), u"x");
    // Element -1 was never written and reads as an empty text.
    EXPECT_EQ(textsOf(array), (Texts{u"", u"x"}));
}

TEST(SafeArray, RefusesWhatItCannotHold) {
    // In the second bound the last index would be 2147483647 + 1, which does not fit into 32 bits.
    const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, std::numeric_limits<std::int32_t>::max()}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_DISPATCH, 1, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, &bounds[1]), nullptr);
}

TEST(SafeArray, IsNotFreedWhileItIsViewed) {
    VARIANT array = makeArray(VT_I4, {1, 0});
    {
        // The view locks the array for its lifetime, so clearing succeeds only after this scope.
        const TextArray view(array);
        EXPECT_EQ(VariantClear(&array), DISP_E_ARRAYISLOCKED);
    }
    EXPECT_EQ(VariantClear(&array), S_OK);
}

TEST(TextArray, HandsTextsOverAsAnArrayOfVariants) {
    for (const Texts& texts : {Texts{u"a", u"", u"b"}, Texts{}}) {
        ScopedVariant variant(makeTextVariant(u"freed by the hand-over"));
        TextArray(texts, 1).DetachTo(variant);
        ASSERT_EQ(variant.vt, VT_ARRAY | VT_VARIANT);
        std::int32_t lower = -1;
        std::int32_t upper = -1;
        SafeArrayGetLBound(variant.parray, 1, &lower);
        SafeArrayGetUBound(variant.parray, 1, &upper);
        EXPECT_EQ(lower, 1);
        // With a lower bound of 1 the upper bound equals the count: 3 for three texts, 0 for none.
        EXPECT_EQ(upper, static_cast<std::int32_t>(texts.GetSize()));
        EXPECT_EQ(textsOf(variant), texts);

        ScopedVariant second;
        TextArray(variant).DetachTo(second);
        EXPECT_NE(second.parray, variant.parray) << "a viewed array must not get two owners";
        EXPECT_EQ(textsOf(second), texts);
    }
}

TEST(TextArray, ReadsAnyValueAsTexts) {
    // The indices are 5 and 6; only 6 is written, so 5 reads as 0.
    ScopedVariant floats(makeArray(VT_R4, {2, 5}));
    const std::int32_t index = 6;
    const float number = 0.1F;
    SafeArrayPutElement(floats.parray, &index, &number);
    EXPECT_EQ(textsOf(floats), (Texts{u"0", u"0.1"}));

    // A plain VARIANT, since it only borrows the values below and must not free them.
    VARIANT other;
    other.vt = VT_BYREF | VT_ARRAY | VT_R4;
    other.pparray = &floats.parray;
    EXPECT_EQ(textsOf(other), (Texts{u"0", u"0.1"}));

    ScopedVariant scalar(makeTextVariant(u"x"));
    other.vt = VT_BYREF | VT_VARIANT;
    other.pvarVal = &scalar;
    EXPECT_EQ(textsOf(other), Texts{u"x"});

    other.vt = VT_UNKNOWN;
    EXPECT_EQ(textsOf(other), Texts{u""});

    // A null array is no list of zero texts: the target keeps its content.
    other.vt = VT_ARRAY | VT_BSTR;
    other.parray = nullptr;
    EXPECT_EQ(textsOf(other), Texts{u"before"});
}

}  // namespace
