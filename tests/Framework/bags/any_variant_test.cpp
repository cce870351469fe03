/*
 * Checks the conversions between CORBA_Any and VARIANT in both directions: which types pass, which
 * change their form, and which are refused. Values are compared by their marshaled bytes, so a
 * difference in type counts as well as one in value. The refusal tests also check that the target
 * keeps its old content and that one diagnostic is raised.
 */
#include "keplibhelper/any_variant.h"

#include <gmock/gmock.h>

#include <cstring>
#include <utility>
#include <vector>

#include "automation/safe_array.h"
#include "support/any.h"
#include "support/diagnostics.h"

namespace Keplibhelper400 {
namespace {

using testing::HasSubstr;

using test::anyOf;

/// The type and the value, in a form that can be compared.
std::vector<CORBA_Octet> encoded(const CORBA_Any& any) {
    OBMemoryOutput out;
    OBMarshal(any, out);
    return out.octets();
}

// The bytes go to the start of the VARIANT's value union, so one helper serves numbers and
// pointers alike. The value must fit the union. Nothing is cloned: a pointer still refers to the
// caller's object.
template <class T>
VARIANT variantOf(int type, T value) {
    VARIANT variant;
    variant.vt = static_cast<VARTYPE>(type);
    std::memcpy(&variant.cyVal, &value, sizeof value);
    return variant;
}

// A bound is the element count, then the lowest index: one element, at index 5. A conversion that
// assumed a start at 0 or 1 would miss it. SafeArrayPutElement copies the element, but the array
// itself belongs to the caller, who must clear the result.
VARIANT arrayOf(VARTYPE type, const void* element) {
    const SAFEARRAYBOUND bounds = {1, 5};
    SAFEARRAY* array = SafeArrayCreate(type, 1, &bounds);
    SafeArrayPutElement(array, &bounds.lLbound, element);
    return variantOf(VT_ARRAY | type, array);
}

void expectConverted(const VARIANT& variant, const CORBA_Any& expected) {
    CORBA_Any any;
    EXPECT_TRUE(sicVARIANTToCORBA_Any(variant, any)) << variant.vt;
    EXPECT_EQ(encoded(any), encoded(expected)) << variant.vt;
}

TEST(AnyAndVariant, ValuesGoThereAndBackAlsoByReference) {
    const std::pair<CORBA_Any, int> cases[] = {
        {anyOf(-70000), VT_I4},
        {anyOf(1.5F), VT_R4},
        {anyOf(0.1), VT_R8},
        {anyOf(CORBA_Any::from_octet{200}), VT_UI1},
        {anyOf(CORBA_Any::from_boolean{1}), VT_BOOL},
        {anyOf(CORBA_Any::from_boolean{0}), VT_BOOL},
        {anyOf(+u"caf\u00e9"), VT_BSTR},
        {anyOf(OBWStrSeq{u"a", u"", u"b"}), VT_ARRAY | VT_VARIANT},
        {anyOf(OBWStrSeq()), VT_ARRAY | VT_VARIANT},
    };
    // Each value comes back three ways: directly, through a reference to it, and through a
    // reference to a VARIANT that is itself a reference. The references borrow from the scoped
    // variant, which alone frees the content.
    for (const auto& [any, type] : cases) {
        ScopedVariant variant;
        ASSERT_TRUE(sicCORBA_AnyToVARIANT(any, variant));
        EXPECT_EQ(variant.vt, type);
        expectConverted(variant, any);
        VARIANT reference = variantOf(VT_BYREF | type, &variant.cyVal);
        expectConverted(reference, any);
        expectConverted(variantOf(VT_BYREF | VT_VARIANT, &reference), any);
    }
}

TEST(AnyAndVariant, SomeValuesChangeTheirForm) {
    ScopedVariant variant;
    // The 16-bit type is not kept on the way back: -5 goes in as a short and returns as a long.
    EXPECT_TRUE(sicCORBA_AnyToVARIANT(anyOf(std::int16_t{-5}), variant) && variant.vt == VT_I2);
    expectConverted(variant, anyOf(-5));
    // An octet of 2 counts as true and becomes VARIANT_TRUE, which is -1.
    EXPECT_TRUE(sicCORBA_AnyToVARIANT(anyOf(CORBA_Any::from_boolean{2}), variant) && variant.boolVal == VARIANT_TRUE);
    EXPECT_TRUE(sicCORBA_AnyToVARIANT(CORBA_Any(), variant) && variant.vt == VT_EMPTY);

    const float number = 2.5F;
    // An array of floats comes back as a list of texts, so 2.5 turns into "2.5".
    expectConverted(ScopedVariant(arrayOf(VT_R4, &number)), anyOf(OBWStrSeq{u"2.5"}));
    // A null BSTR stands for the empty text.
    expectConverted(variantOf(VT_BSTR, BSTR()), anyOf(+u""));
}

TEST(AnyAndVariant, AListStartsAtOneAndReplacesWhatCanBeCleared) {
    const test::CapturedDiagnostics diagnostics;
    ScopedVariant variant(makeTextVariant(u"freed"));
    ASSERT_TRUE(sicCORBA_AnyToVARIANT(anyOf(OBWStrSeq{u"a"}), variant));
    std::int32_t first = 0;
    SafeArrayGetLBound(variant.parray, 1, &first);
    EXPECT_EQ(first, 1);

    // A locked array cannot be destroyed, so the old content cannot be cleared. The conversion
    // must then fail and leave the list with "a" in place, which is checked after the unlock.
    SafeArrayLock(variant.parray);
    EXPECT_FALSE(sicCORBA_AnyToVARIANT(anyOf(OBWStrSeq{u"b"}), variant));
    SafeArrayUnlock(variant.parray);
    expectConverted(variant, anyOf(OBWStrSeq{u"a"}));
}

TEST(AnyAndVariant, AnAnyThatIsRefusedLeavesTheVariantAlone) {
    for (const CORBA_Any& any : {anyOf(1U), anyOf(std::int64_t{1}), anyOf(+"narrow"), anyOf(OBStrSeq{"a"})}) {
        // Captured anew for each value, so that exactly one assertion is expected per refusal.
        const test::CapturedDiagnostics diagnostics;
        VARIANT variant = variantOf(VT_I4, 7);
        EXPECT_FALSE(sicCORBA_AnyToVARIANT(any, variant));
        expectConverted(variant, anyOf(7));
        EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre(HasSubstr("Unsupported type in conversion")));
    }
}

TEST(AnyAndVariant, AVariantThatIsRefusedLeavesTheAnyAlone) {
    const std::int32_t number = 1;
    // Owns the array for the whole test. The table below holds a plain copy of the VARIANT that
    // shares the same array, so this must outlive it.
    const ScopedVariant integers(arrayOf(VT_I4, &number));
    DATE date = 1;
    // Refers to itself, so following its references would never end. The copy in the table points
    // at this variable and reaches the same loop.
    VARIANT circle = variantOf(VT_BYREF | VT_VARIANT, &circle);
    const std::pair<VARIANT, const char*> cases[] = {
        {integers, "no byrefs or arrays"},
        {variantOf(VT_DATE, date), "CNamedValue flag"},
        {variantOf(VT_BYREF | VT_DATE, &date), "CNamedValue flag"},
        {VARIANT(), "Unsupported conversion types"},
        {variantOf(VT_UI4, 1U), "Unsupported conversion types"},
        {variantOf(VT_BYREF | VT_I4, 0), "Unsupported conversion types"},
        {circle, "Unsupported conversion types"},
    };
    for (const auto& [variant, complaint] : cases) {
        const test::CapturedDiagnostics diagnostics;
        CORBA_Any any = anyOf(7);
        EXPECT_FALSE(sicVARIANTToCORBA_Any(variant, any));
        EXPECT_EQ(encoded(any), encoded(anyOf(7)));
        EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre(HasSubstr(complaint)));
    }
}

}  // namespace
}  // namespace Keplibhelper400
