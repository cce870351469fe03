/*
 * Checks copying, conversion, references and comparison of VARIANT values. Most tests are tables:
 * make() builds a value from a type and a text, the call under test runs, and textOf() turns the
 * result back into text for comparison. Both helpers use VariantChangeType() themselves, so a
 * fault there can show up in the comparison test too.
 */
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <string>

#include "tnlib/strings.h"

namespace {

using namespace std::literals;

/// A value for a table: the type, and its text as VariantChangeType() writes it.
struct Value {
    VARTYPE type;
    std::string text;
};

// Starts from a text and converts it in place. VT_EMPTY, VT_NULL and VT_ERROR are not reached by
// converting a text, so the text is freed and the type set directly; the final change then keeps
// the same type.
void make(VARIANT& variant, const Value& value) {
    variant = makeTextVariant(TNLib400::SWCharStringFromAnsi(value.text));
    if (value.type == VT_EMPTY || value.type == VT_NULL || value.type == VT_ERROR) {
        VariantClear(&variant);
        variant.vt = value.type;
    }
    ASSERT_EQ(VariantChangeType(&variant, &variant, 0, value.type), S_OK) << value.text;
}

std::string textOf(const VARIANT& variant) {
    ScopedVariant text;
    EXPECT_EQ(VariantChangeType(&text, &variant, 0, VT_BSTR), S_OK);
    return TNLib400::SAnsiStringFromWide(bstrView(text.bstrVal));
}

// Borrows the value: it must outlive the reference, which never owns it.
VARIANT referenceTo(VARTYPE type, void* value) {
    VARIANT reference;
    reference.vt = type | VT_BYREF;
    reference.byref = value;
    return reference;
}

TEST(Variant, ACopyOwnsItsWholeText) {
    ScopedVariant copy(makeTextVariant(u"freed by the copy"));
    {
        // The sv literal keeps the embedded null, so the text has three characters. The original
        // is gone before the copy is read, so shared storage would show.
        const ScopedVariant original(makeTextVariant(u"a\0b"sv));
        ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
    }
    // Copying onto itself must not free the text before it is read.
    ASSERT_EQ(VariantCopy(&copy, &copy), S_OK);
    EXPECT_EQ(bstrView(copy.bstrVal), u"a\0b"sv);
    // The terminator follows the three counted characters.
    EXPECT_EQ(copy.bstrVal[3], u'\0');
}

TEST(Variant, ChangesItsType) {
    // Halves round to the even neighbour: 2.5 gives 2 and -3.5 gives -4. Range is checked after
    // rounding, so -2147483648.4 still fits. True is -1, which is 65535 in 16 unsigned bits. In a
    // date the fraction counts forward from midnight even for negative days: -1.25 is six o'clock
    // on the day before 1899-12-30.
    const struct {
        Value from, to;
    } cases[] = {
        {{VT_BSTR, " +12 "}, {VT_I4, "12"}},
        {{VT_BSTR, "1e3"}, {VT_I2, "1000"}},
        {{VT_BSTR, "TRUE"}, {VT_BOOL, "-1"}},
        {{VT_BSTR, "false"}, {VT_BOOL, "0"}},
        {{VT_BSTR, "2024-02-29"}, {VT_DATE, "2024-02-29 00:00:00"}},
        {{VT_R8, "2.5"}, {VT_I4, "2"}},
        {{VT_R8, "-3.5"}, {VT_I1, "-4"}},
        {{VT_R8, "-2147483648.4"}, {VT_I4, "-2147483648"}},
        {{VT_R8, "4294967295"}, {VT_UI4, "4294967295"}},
        {{VT_R8, "0.1"}, {VT_R4, "0.1"}},
        {{VT_R8, "0.25"}, {VT_BOOL, "-1"}},
        {{VT_R8, "1.23456"}, {VT_CY, "1.2346"}},
        {{VT_R8, "36526.75"}, {VT_DATE, "2000-01-01 18:00:00"}},
        {{VT_DATE, "1899-12-29 06:00:00"}, {VT_R8, "-1.25"}},
        {{VT_I4, "1000000"}, {VT_BSTR, "1000000"}},
        {{VT_BOOL, "true"}, {VT_UI2, "65535"}},
        {{VT_EMPTY, ""}, {VT_UI1, "0"}},
        {{VT_EMPTY, ""}, {VT_BSTR, ""}},
    };
    for (const auto& [from, to] : cases) {
        ScopedVariant value;
        make(value, from);
        // Source and target are the same variant, so the old value must be read before it is
        // replaced.
        EXPECT_EQ(VariantChangeType(&value, &value, 0, to.type), S_OK) << from.text;
        EXPECT_EQ(value.vt, to.type) << from.text;
        EXPECT_EQ(textOf(value), to.text) << from.text;
    }
}

TEST(Variant, AFailedChangeLeavesTheTargetAlone) {
    // The overflows lie at the edges: 2147483647.5 rounds to 2147483648, one too many, and 1e15 in
    // currency, scaled by 10000, exceeds 64 bits.
    const struct {
        Value from;
        VARTYPE to;
        HRESULT result;
    } cases[] = {
        {{VT_BSTR, "12x"}, VT_I4, DISP_E_TYPEMISMATCH},
        {{VT_BSTR, ""}, VT_R8, DISP_E_TYPEMISMATCH},
        {{VT_BSTR, "yes"}, VT_BOOL, DISP_E_TYPEMISMATCH},
        {{VT_BSTR, "2023-02-29"}, VT_DATE, DISP_E_TYPEMISMATCH},
        {{VT_BSTR, "2024-02-29 1x:00:00"}, VT_DATE, DISP_E_TYPEMISMATCH},
        {{VT_NULL, ""}, VT_BSTR, DISP_E_TYPEMISMATCH},
        {{VT_ERROR, ""}, VT_I4, DISP_E_TYPEMISMATCH},
        {{VT_I4, "1"}, VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH},
        {{VT_I4, "32768"}, VT_I2, DISP_E_OVERFLOW},
        {{VT_I4, "-1"}, VT_UI4, DISP_E_OVERFLOW},
        {{VT_R8, "2147483647.5"}, VT_I4, DISP_E_OVERFLOW},
        {{VT_R8, "nan"}, VT_I4, DISP_E_OVERFLOW},
        {{VT_R8, "1e39"}, VT_R4, DISP_E_OVERFLOW},
        {{VT_R8, "1e15"}, VT_CY, DISP_E_OVERFLOW},
        {{VT_R8, "1e9"}, VT_DATE, DISP_E_OVERFLOW},
    };
    for (const auto& [from, to, result] : cases) {
        ScopedVariant source;
        make(source, from);
        // The target owns a text, which would be lost if it were cleared before the conversion is
        // known to succeed.
        ScopedVariant target(makeTextVariant(u"kept"));
        EXPECT_EQ(VariantChangeType(&target, &source, 0, to), result) << from.text;
        EXPECT_EQ(textOf(target), "kept") << from.text;
    }
}

TEST(Variant, FollowsReferencesAndNeverFreesThem) {
    std::int16_t number = -7;
    VARIANT toNumber = referenceTo(VT_I2, &number);
    ScopedVariant value;
    // Two steps lead to the number: a reference to a variant that is itself a reference. Asking
    // for VT_VARIANT yields the value at the end with its own type, here VT_I2.
    const VARIANT toVariant = referenceTo(VT_VARIANT, &toNumber);
    ASSERT_EQ(VariantChangeType(&value, &toVariant, 0, VT_VARIANT), S_OK);
    EXPECT_EQ(value.vt, VT_I2);
    EXPECT_EQ(value.iVal, -7);

    ScopedVariant text(makeTextVariant(u"x"));
    // The temporary is cleared at the end of this statement; the next line shows that the text it
    // referred to survives.
    EXPECT_EQ(textOf(ScopedVariant(referenceTo(VT_BSTR, &text.bstrVal))), "x");
    EXPECT_EQ(textOf(text), "x");

    // Refers to itself, so following it without a limit would never end.
    VARIANT loop = referenceTo(VT_VARIANT, &loop);
    for (const VARIANT& broken : {loop, referenceTo(VT_I4, nullptr), referenceTo(VT_DECIMAL, &number)}) {
        EXPECT_EQ(VariantChangeType(&value, &broken, 0, VT_I4), E_INVALIDARG);
    }
}

TEST(Variant, ComparesNumbersByValueAndTextsExactly) {
    // The numbers -1 and 4294967295 share the same 32 bits but differ in value. Texts compare by
    // code unit, so "a" (0x61) is greater than "A" (0x41). NaN equals nothing, not even itself,
    // and a text is not converted to match a number.
    const struct {
        Value left, right;
        HRESULT result;
    } cases[] = {
        {{VT_I2, "5"}, {VT_R8, "5"}, VARCMP_EQ},
        {{VT_I4, "-1"}, {VT_UI4, "4294967295"}, VARCMP_LT},
        {{VT_DATE, "2024-02-29 00:00:01"}, {VT_DATE, "2024-02-29"}, VARCMP_GT},
        {{VT_BSTR, "a"}, {VT_BSTR, "A"}, VARCMP_GT},
        {{VT_R8, "nan"}, {VT_R8, "nan"}, VARCMP_NULL},
        {{VT_NULL, ""}, {VT_I4, "0"}, VARCMP_NULL},
        {{VT_BSTR, "5"}, {VT_I4, "5"}, DISP_E_TYPEMISMATCH},
    };
    for (const auto& row : cases) {
        ScopedVariant left;
        ScopedVariant right;
        make(left, row.left);
        make(right, row.right);
        EXPECT_EQ(VarCmp(&left, &right, 0x400, 0), row.result) << row.left.text << " and " << row.right.text;
    }

    // A null BSTR counts as an empty text.
    VARIANT nullText;
    nullText.vt = VT_BSTR;
    const ScopedVariant emptyText(makeTextVariant(u""));
    EXPECT_EQ(VarCmp(&nullText, &emptyText, 0x400, 0), VARCMP_EQ);
}

}  // namespace
