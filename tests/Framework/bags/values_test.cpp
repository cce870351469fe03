/*
 * Writes properties into a CWireObject through its setters or from wire text, then compares the
 * text that textOf returns with a literal. That text carries id, value and a type suffix, so one
 * comparison covers value, kind and flags together. Plain setters and getters report refusal by
 * returning false, while access to nested bags throws. CapturedDiagnostics is created before the
 * calls whose assertions are checked, because it has to be in place when they are raised.
 */
#include <functional>

#include "bags.h"

namespace test {
namespace {

using testing::ElementsAre;

TEST(BagValues, AreWrittenAndReadByIdOrName) {
    CWireObject bag;
    EXPECT_TRUE(bag.SetPropLong(5, 1, kBag));
    // The id 0x20000005 lands on property 5: the text below has a single entry for 5, holding 2.
    // The flags read back equal kDirty alone, so nothing of the first call's kBag is left.
    EXPECT_TRUE(bag.SetPropLong(0x20000005, 2, kDirty));
    EXPECT_TRUE(bag.SetPropShort(u"si_id", -3) && bag.SetPropInt64(SWCharStringCI(u"SI_NAME"), 1LL << 40));
    // The boolean 9 is stored as 1, and kBag turns the string into a nested bag, written in
    // braces.
    EXPECT_TRUE(bag.SetPropBoolean(6, 9) && bag.SetPropDouble(7, 0.5) && bag.SetPropString(8, u"3&1,03", kBag));
    EXPECT_EQ(textOf(bag), "3&2=-3,02&3=1099511627776,0L&5=2,83&6=1,08&7=0.5,07&8={3&1,03},2z");

    std::int32_t number = 0;
    std::int32_t flags = 0;
    std::int16_t small = 0;
    std::int64_t large = 0;
    SWCharString text;
    SAsciiString nested;
    EXPECT_TRUE(bag.GetPropLong(5, number, &flags) && number == 2 && flags == kDirty);
    EXPECT_TRUE(bag.GetPropShort(WP_SI_ID_W, small) && small == -3);
    EXPECT_TRUE(bag.GetPropInt64(3, large) && large == 1LL << 40);
    EXPECT_TRUE(bag.GetPropString(7, text) && text == u"0.5");
    EXPECT_TRUE(bag.GetPropURLString(8, nested) && nested == "3&1,03");

    const CapturedDiagnostics diagnostics;
    // Three failures but one assertion: a missing id and a number read as a bag fail quietly,
    // while reading the double at 7 as a long is reported. The failed reads leave number at 2.
    EXPECT_FALSE(bag.GetPropLong(99, number) || bag.GetPropLong(7, number) || bag.GetPropURLString(5, nested));
    EXPECT_EQ(number, 2);
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("false: 7 is not a property of type CORBA_tk_long."));
}

TEST(BagValues, NoWriterChangesAReadOnlyPropertyOrOneOfAnotherType) {
    const CapturedDiagnostics diagnostics;
    const ScopedVariant word(makeTextVariant(u"w"));
    // A row pairs a bag's text with a writer that must fail on it. In the row that starts with
    // property 1, a number sent with kBag is refused for the absent property 2, and no entry for 2
    // may appear.
    const std::pair<const char*, std::function<int(CWireObject&)>> writers[] = {
        {"3&2=1,U3", [](CWireObject& bag) { return bag.SetPropLong(2, 9); }},
        {"3&2=a,0P", [](CWireObject& bag) { return bag.SetPropLong(2, 9); }},
        {"3&2=1,03", [](CWireObject& bag) { return bag.SetPropString(2, u"9"); }},
        {"3&2=a,0P", [](CWireObject& bag) { return bag.SetPropString(2, u"3&1,03", kBag); }},
        {"3&2=a,0P", [](CWireObject& bag) { return bag.SetPropURLString(2, "3&1,03"); }},
        {"3&2={},Wz", [](CWireObject& bag) { return bag.SetPropURLString(2, "3&1,03"); }},
        {"3&2=1,03", [](CWireObject& bag) { return bag.SetPropAny(2, anyOf(std::int16_t{9}), kDirty); }},
        {"3&2=a,0P", [](CWireObject& bag) { return bag.SetPropVARIANT(2, longVariant(9), kDirty); }},
        {"3&2=1,03", [&](CWireObject& bag) { return bag.SetPropVARIANT(2, word); }},
        {"3&1=1,03", [](CWireObject& bag) { return bag.SetPropVARIANT(2, longVariant(9), kBag); }},
        {"3&2=1,03", [](CWireObject& bag) { return bag.SetPropWireProp(2, DoubleHolder(9.0)); }},
        {"3&2={},2z", [](CWireObject& bag) { return bag.SetPropWireProp(2, LongHolder(9)); }},
    };
    for (const auto& [text, write] : writers) {
        CWireObject bag(text);
        EXPECT_FALSE(write(bag)) << text;
        EXPECT_EQ(textOf(bag), text);
    }
    // Assertions 0 and 1 come from the first two rows, so these checks depend on the order of the
    // table.
    EXPECT_EQ(diagnostics.assertions().at(0),
              "false: Property Name: SI_ID msg: SetPropLong() - can't update readonly property!");
    EXPECT_EQ(
        diagnostics.assertions().at(1),
        "false: Property Name: SI_ID Property Kind: 27 msg: SetPropLong() - wrong prop type! LongHolder expected!");
}

TEST(BagValues, TheBagFlagGoesWithTheKind) {
    CWireObject bag("3&1={},2z&2={},2z&3=1,03");
    // Flags of 0 do not turn an existing bag into a string: the text is parsed into the nested
    // bag.
    EXPECT_TRUE(bag.SetPropString(1, u"3&9,03", 0));
    EXPECT_TRUE(bag.SetPropVARIANT(2, ScopedVariant(makeTextVariant(u"3&8,03")), kDirty));
    // A number ignores kBag and stays 7,03, while the string written to 4 becomes a bag.
    EXPECT_TRUE(bag.SetPropAny(3, anyOf(7), kBag));
    EXPECT_TRUE(bag.SetPropAny(4, anyOf(u"3&7,03"), kBag));
    // Property 5 does not exist yet; this call leaves it as an empty bag.
    EXPECT_TRUE(UnsetPropBitBag(bag, 5, CWireObject::ePropBag));
    EXPECT_FALSE(UnsetPropBitBag(bag, 3, CWireObject::ePropDirty));
    EXPECT_EQ(textOf(bag), "3&1={3&9,03},2z&2={3&8,03},?z&3=7,03&4={3&7,03},2z&5={},2z");
}

TEST(BagValues, DatesAreKeptInUtc) {
    // Tokyo is nine hours ahead of UTC, and 9 / 24 = 0.375, so 45000.5 is stored as 45000.125,
    // which is 03:00 on 15 March 2023.
    const STimeZone tokyo = *STimeZone::named(u"Asia/Tokyo");
    DATE noonInTokyo = 45000.5;
    VARIANT date;
    date.vt = VT_DATE | VT_BYREF;
    date.pdate = &noonInTokyo;
    CWireObject bag;
    EXPECT_TRUE(bag.SetPropVARIANT(1, date, 0, &tokyo) && bag.SetPropDateTime(2, SDateTime()));
    EXPECT_EQ(textOf(bag), "3&1=45000.125,47&2=-2147483648,47");

    SDateTime moment;
    SWCharString text;
    EXPECT_TRUE(bag.GetPropVARIANT(1, date, nullptr, &tokyo) && date.vt == VT_DATE && date.date == noonInTokyo);
    EXPECT_TRUE(bag.GetPropDateTime(1, moment) && moment == SDateTime(SDate(2023, 3, 15), STime(3, 0, 0)));
    // The string getter formats in the machine's local zone, so the expected text is computed
    // instead of written out.
    EXPECT_TRUE(bag.GetPropString(1, text) && text == moment.Format(u"yyyy-MM-dd HH:mm:ss", STimeZone::TZ_Local()));
    EXPECT_TRUE(bag.GetPropDateTime(2, moment) && moment == SDateTime());
}

TEST(BagValues, NestedBagsThrowForWhatIsMissingOrWrong) {
    const CapturedDiagnostics quiet;
    CWireObject bag("3&3=x,0P&4={},Wz");
    EXPECT_THROW(bag.GetPropBag(2), CWireObject::PropNotFound);
    EXPECT_THROW(bag.SetPropBag(3), CWireObject::WrongPropType);
    EXPECT_THROW(bag.SetPropBag(4), CWireObject::ReadOnlyProperty);
    try {
        bag.GetPropBag(u"SI_NAME");
        FAIL();
    } catch (const CWireObject::WrongPropType& error) {
        EXPECT_TRUE(error.id == 3 && error.name == u"SI_NAME" && error.actualKind == 27 && error.expectedKind == 63);
    }
    bag.SetPropBag(5, kDirty);
    // The second call reaches the bag made by the first, and its 0 does not clear the dirty mark,
    // as the ?z at the end shows.
    bag.SetPropBag(5, 0).SetPropLong(1, 1);
    EXPECT_EQ(textOf(bag), "3&3=x,0P&4={},Wz&5={3&1=1,03},?z");
}

TEST(BagValues, DeletionMarksCountUnlessAnIteratorSkipsThem) {
    CWireObject bag("3&1,03&2,03&4,03");
    EXPECT_EQ(bag.GetTotalSize(), 32 + 3 * 28 + 3 * 20);
    bag.MarkPropDeleted(1);
    // Property 3 is absent, so marking it adds an entry. The size goes from 32 + 84 + 60 = 176 to
    // 32 + 224 + 40 + 72 = 368, with four entries, two of them marked.
    bag.MarkPropDeleted(u"SI_NAME");
    EXPECT_EQ(textOf(bag), "3&1,1P&2,03&3,1P&4,03");
    EXPECT_EQ(bag.GetTotalSize(), 32 + 2 * 4 * 28 + 2 * 20 + 2 * 36);
    CPropList ids;
    bag.GetPropertyIds(ids);
    EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4));
    EXPECT_TRUE(ids.Find(3) && !ids.Find(5));
    // The current property is removed before the iterator advances, so advance() must work after
    // that removal. The marked entries 1 and 3 are skipped and therefore survive.
    for (auto live = bag.GetPropertyIteratorNoDeletes(); !live.atEnd(); live.advance()) bag.RemovePropW(live.id());
    EXPECT_EQ(textOf(bag), "3&1,1P&3,1P");
}

}  // namespace
}  // namespace test
