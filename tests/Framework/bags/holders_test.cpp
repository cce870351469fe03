#include <cmath>
#include <sstream>

#include "bags.h"

namespace test {
namespace {

using testing::ElementsAre;

TEST(Holders, TheWordKeepsItsKindWhateverIsSet) {
    const CapturedDiagnostics diagnostics;
    LongHolder holder(1);
    holder.setFlag(kReadOnly | kDirty);
    holder.setVersionDelta(15);
    holder.setPropBit(12);
    EXPECT_EQ(std::uint32_t(holder.getFlag(false)), 0xA00003C0);
    EXPECT_EQ(std::uint32_t(holder.getFlag(true)), 0xA0000000);
    holder.setFlag(kReadOnly | 8);
    EXPECT_EQ(holder.getFlag(), kReadOnly);
    EXPECT_EQ(holder.getKind(), CORBA_tk_long);
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("bit >= STARTBIT_PROPFLAGS && bit < 32", "(newFlag & BITMASK_KIND) == 0"));

    WireObjectHolder nested;
    nested.clearFlag();
    nested.unsetPropBit(CWireObject::ePropBag);
    EXPECT_EQ(nested.getFlag(), kBag);
}

TEST(Holders, EachKindSurvivesEachConversionAndRefusesOtherTypes) {
    const CapturedDiagnostics quiet;
    const struct {
        TypeHolder::Ptr holder;
        std::u16string text;
        VARTYPE variantType;
        std::uint32_t size;
    } cases[] = {
        {new ShortHolder(-32768), u"-32768", VT_I2, 20},
        {new LongHolder(-7), u"-7", VT_I4, 20},
        {new UShortHolder(65535), u"65535", VT_UI2, 20},
        {new ULongHolder(4294967295), u"4294967295", VT_UI4, 20},
        {new FloatHolder(0.1F), u"0.1", VT_R4, 20},
        {new DoubleHolder(1e300), u"1e+300", VT_R8, 28},
        {new BoolHolder(true), u"1", VT_BOOL, 20},
        {new LongLongHolder(1234567890123), u"1234567890123", VT_EMPTY, 28},
        {new SWCharStringHolder(u"x"), u"x", VT_BSTR, 52},
    };
    for (const auto& [holder, expectedText, variantType, size] : cases) {
        SCOPED_TRACE(holder->getKind());
        SWCharString text;
        CORBA_Any any;
        ScopedVariant variant;
        EXPECT_TRUE(holder->ToString(text) && text == expectedText);
        EXPECT_EQ(*TypeHolder::CreateTypeHolder(text, holder->getKind(), kV2, kV1), *holder);
        EXPECT_TRUE(holder->ToAny(any, kV3) && any.kind() == holder->getKind());
        EXPECT_EQ(*TypeHolder::CreateTypeHolder(any), *holder);
        EXPECT_EQ(holder->ToVariant(variant), variantType != VT_EMPTY);
        EXPECT_EQ(variant.vt, variantType);
        EXPECT_TRUE(variantType == VT_EMPTY || *TypeHolder::CreateTypeHolder(variant) == *holder);
        EXPECT_EQ(holder->getSize(), size);

        for (const auto& other : cases) {
            if (other.holder == holder) continue;
            EXPECT_FALSE(other.holder->FromAny(any));
            EXPECT_FALSE(other.holder->FromVariant(variant));
            *other.holder = *holder;
            EXPECT_TRUE(other.holder->ToString(text) && text == other.text);
        }
    }
}

TEST(Holders, FactoriesFollowReferencesAndGiveNullForWhatTheyCannotHold) {
    const CapturedDiagnostics quiet;
    std::int32_t seven = 7;
    VARIANT variant;
    variant.vt = VT_I4 | VT_BYREF;
    variant.plVal = &seven;
    EXPECT_EQ(*TypeHolder::CreateTypeHolder(variant), LongHolder(7));
    variant.vt = VT_BOOL;
    variant.boolVal = 1;
    BoolHolder strict(true);
    EXPECT_EQ(*TypeHolder::CreateTypeHolder(variant), strict);
    EXPECT_TRUE(strict.FromVariant(variant) && !strict.value());
    variant.vt = VT_DATE;
    EXPECT_FALSE(TypeHolder::CreateTypeHolder(variant));
    EXPECT_FALSE(TypeHolder::CreateTypeHolder(u"32768", CORBA_tk_short, kV3, kV3));
    EXPECT_FALSE(TypeHolder::CreateTypeHolder(u"1", CORBA_tk_octet, kV3, kV3));
    EXPECT_EQ(TypeHolder::CreateTypeHolder(anyOf("narrow"))->getKind(), CORBA_tk_any);
}

TEST(Holders, TheClassGoesByTheVersionAndWritesItsOwnForm) {
    const auto written = [](const TypeHolder::Ptr& holder) {
        SAsciiString text;
        holder->EncodeAndAppendToString(text, WP_SI_ID_N, ~0U, kDirty);
        return std::string(text);
    };
    EXPECT_TRUE(dynamic_cast<DoubleHolderV1*>(TypeHolder::CreateTypeHolder(3.5, kV1).get()));
    const TypeHolder::Ptr zero = TypeHolder::CreateTypeHolder(0, kV1);
    EXPECT_TRUE(dynamic_cast<LongHolderV2*>(zero.get()));
    EXPECT_EQ(written(zero), "&SI_ID=0,83");
    EXPECT_EQ(written(TypeHolder::CreateTypeHolder(*zero, TypeHolder::kSameVersion)), "&SI_ID=0,83");
    EXPECT_EQ(written(TypeHolder::CreateTypeHolder(*zero, kV3)), "&2,83");
    EXPECT_EQ(written(new WireObjectHolderV2(SAsciiString("3&3=x,0P"))), "&SI_ID={2:SI_NAME=x,0P},?z");
    SWCharString ending;
    WireObjectHolderV1().AppendStringFlagKind(ending);
    EXPECT_EQ(ending, u",134217728,27");
}

TEST(Holders, CompareByValue) {
    const CapturedDiagnostics diagnostics;
    const DoubleHolder nan(std::nan(""));
    const DoubleHolder two(2.0);
    EXPECT_LT(two, DoubleHolder(3.0));
    EXPECT_EQ(nan.compare(&two), 1);
    EXPECT_EQ(two.compare(&nan), 1);
    const SWCharStringHolder upper(u"A");
    EXPECT_GT(SWCharStringHolder(u"a"), upper);
    EXPECT_EQ(SWCharStringHolder(u"a").compareNoCase(&upper), 0);
    EXPECT_LT(WireObjectHolder("3&1=x,0P"), WireObjectHolder("3&1=y,0P"));
    EXPECT_EQ(WireObjectHolder("3&1=x,0P"), WireObjectHolder(CWireObject("3&1=x,0P")));
    EXPECT_EQ(two.compare(&upper), -1);
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("CORBA_tk_double == p->getKind()", "false"));
}

}  // namespace
}  // namespace test
