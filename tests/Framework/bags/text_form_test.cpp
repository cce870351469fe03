/*
 * Checks the text form of bags from both sides: what a bag writes in each of its three versions,
 * and what it takes from a text that is whole, cut short or malformed. Tables of texts run through
 * a bag, and the text written back shows what was kept. The last tests cover nested texts: when
 * they may stay unread, and how deep they may go. Where faulty input is read, a
 * CapturedDiagnostics is created first, because the constructor of a bag already reads.
 */
#include "bags.h"
#include "tnlib/input_limits.h"
#include "tnlib/name_value_pairs.h"

namespace test {
namespace {

using testing::ElementsAre;

// Each level wraps the text in property 1, which depthOf counts: one level gives 3&1={3&2,03},2z,
// of depth 1.
std::string nestedText(int levels) {
    std::string text = "3&2,03";
    for (int i = 0; i < levels; ++i) text = "3&1={" + text + "},2z";
    return text;
}

int depthOf(const CWireObject& bag) {
    return bag.isBagProp(1) ? 1 + depthOf(bag.GetPropBag(1)) : 0;
}

TEST(TextForm, TheHeaderDecidesTheFormOfEveryProperty) {
    // Version 1 splits the flags from the kind and writes them as signed decimals: dirty,
    // 0x20000000, is 536870912, and read-only, 0x80000000, is -2147483648. The older forms also
    // write the zero that version 3 leaves out, and the list element .3 as a plain 3.
    const std::tuple<TypeHolder::UrlVersion, const char*, const char*> cases[] = {
        {kV3, "3&2=42,03&7,83&Y=1,U8&.3=a%2Cb,0P&_my name,0P", "3&7,03"},
        {kV2, "2:SI_ID=42,03&SI_OBTYPE=0,83&SI_DISABLED=1,U8&3=a%2Cb,0P&my name=,0P", "2:SI_OBTYPE=0,03"},
        {kV1, "wireob01://SI_ID=42,0,3&SI_OBTYPE=0,536870912,3&SI_DISABLED=1,-2147483648,8&3=a%2Cb,0,27&my name=,0,27",
         "3:7,03"},
    };
    for (const auto& [version, text, delta] : cases) {
        CWireObject bag(version);
        bag.SetPropAny(1, anyOf("has no text form"));
        bag.SetPropLong(2, 42);
        bag.SetPropBoolean(36, true, kReadOnly);
        // The source is given another version than the bag, so its properties must be written in
        // the form of the bag that took them in.
        CWireObject::AppendWireObject(bag, CWireObject("3&7,83&.3=a%2Cb,0P", version == kV3 ? kV2 : kV3));
        bag.SetPropString(u"my name", u"");
        EXPECT_EQ(textOf(bag), text);
        EXPECT_EQ(bag.MakeURLW(), SWCharStringFromAscii(text));
        // Property 7 alone is dirty, and the delta sends it without that mark: 83 becomes 03. A
        // version 1 bag does not use its own form for this.
        EXPECT_EQ(bag.MakeURLADelta(), delta);
    }
}

TEST(TextForm, IdsAndFlagsAreDigits) {
    // Below 0x1000000 an id is its number in base 64 without leading zeros: 1Y is 1 * 64 + 36, and
    // zero has no digits. A top byte of 1 becomes a point; 2 and 3 become a zero and that digit,
    // so 035 is 0x3000005.
    const std::pair<std::int32_t, std::string> ids[] = {
        {0, ""},           {36, "Y"},         {100, "1Y"},        {4096, "100"}, {0xFFFFFF, "zzzz"},
        {0x1000003, ".3"}, {0x2000000, "02"}, {0x3000005, "035"},
    };
    for (const auto& [id, digits] : ids) {
        SAsciiString text;
        TypeHolder::EncodePropertyId(text, id | 0x60000000, true);
        EXPECT_EQ(text, "&" + digits + "=");
        EXPECT_EQ(TypeHolder::DecodePropertyId(digits, kV3), id);
    }
    // The last digit holds the lowest six bits, and the ones before it run down from the top of
    // the word: in 08P the 8 stands at bit 20 and P is 27, or 0x1B. Bits 12 and 13 have no digit,
    // so the 0x3000 added below does not show.
    const std::pair<std::uint32_t, std::string> words[] = {
        {3, "03"}, {0x80000008, "U8"}, {0x0080001B, "08P"}, {0x3C3, "000D3"}, {0xFFFFC03F, "zzzz"}};
    for (const auto& [word, digits] : words) {
        SAsciiString text;
        TypeHolder::Int32uToBase64(text, word | 0x3000);
        EXPECT_EQ(text, "," + digits);
        EXPECT_EQ(TypeHolder::Base64ToInt32u(digits), word);
    }
}

TEST(TextForm, IdsThatTheFormCannotNameAreLeftOut) {
    const CapturedDiagnostics quiet;
    constexpr std::int32_t kNoClass = 0x0F000001;
    constexpr std::int32_t kNeverGivenOut = 0x1FFFFFF0;
    const std::string named = "3&3=3,03&5={3&2=1,03},2z";
    const std::tuple<TypeHolder::UrlVersion, std::string, std::string, std::string> cases[] = {
        {kV3, named + "&0D1=1,03", named + "&0D1=1,03", ""},
        {kV2, "2:SI_NAME=3,03&SI_HIDDEN_OBJECT={3&2=1,03},2z", named, ""},
        {kV1, "wireob01://SI_NAME=3,0,3&SI_HIDDEN_OBJECT=3%262%3D1%2C03,134217728,27", named, "wireob01://"},
    };
    for (const auto& [version, text, readBack, nothing] : cases) {
        CWireObject bag(version);
        bag.SetPropLong(kNoClass, 1);
        bag.SetPropLong(kNeverGivenOut, 2);
        bag.SetPropLong(3, 3);
        // Both calls reach the same nested bag, which ends up with 2 as its one written property.
        // Its text has the version 3 form even inside the older versions.
        bag.SetPropBag(5).SetPropLong(kNeverGivenOut, 4);
        bag.SetPropBag(5).SetPropLong(2, 1);
        EXPECT_EQ(textOf(bag), text);
        EXPECT_EQ(textOf(CWireObject(text)), readBack);

        CWireObject nameless(version);
        // Dirty, so that the delta is empty because of the id and not for want of a change.
        nameless.SetPropLong(kNeverGivenOut, 2, kDirty);
        EXPECT_EQ(textOf(nameless), nothing);
        EXPECT_EQ(nameless.MakeURLADelta(), "");
    }
}

TEST(TextForm, FiltersChooseThePropertiesAndOneHeaderLeads) {
    const CWireObject bag("3&1,83&2,U3&3,c3&4,000D3");
    // Here 83 is dirty, U3 read-only and c3 both, as c is 40, or 32 + 8. The first call drops 2
    // and 3 for being read-only; the second keeps 3, which has both marks.
    EXPECT_EQ(bag.MakeURLA(kReadOnly, 0), "3&1,83&4,03");
    EXPECT_EQ(bag.MakeURLA(0, kReadOnly | kDirty), "3&3,c3");
    EXPECT_EQ(bag.MakeURLADelta(kReadOnly, kReadOnly), "");
    SAsciiString text;
    bag.EncodeAndAppendToString(text, {1, 2, 3});
    EXPECT_EQ(text, "3&4,03");
    std::uint32_t size = 0;
    // The text still holds the last result, so this also shows that Get replaces it and does not
    // append.
    EXPECT_EQ(bag.Get(text, size, CWireObject::ePropReadOnly, CWireObject::ePropDirty, kV2), 11);
    EXPECT_TRUE(text == "2:SI_ID=0,U3" && size == 12) << text;
    EXPECT_EQ(bag.Get(text, size, CWireObject::ePropDirty, CWireObject::ePropNoFilter, kV3), 0);
    EXPECT_TRUE(text.empty() && size == 0);
}

TEST(TextForm, TheReaderKeepsWhatCameBeforeAFault) {
    const CapturedDiagnostics quiet;
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"", false, ""},
        {"3", true, ""},
        {"short", true, ""},
        // An early end, and values that cannot be made.
        {"3&2=42,03&7", true, "3&2=42,03"},
        {"3&2=42,03&7={3&1", true, "3&2=42,03"},
        {std::string("3&2=42,03\0&3,03", 15), true, "3&2=42,03"},
        {"3&1=x,03&4=1,0A&5=1,&2=42,03", true, "3&2=42,03"},
        {"3&2=42,03&3=32768,02", false, "3&2=42,03"},
        // Separators and braces out of place.
        {"3&2=42=1,03", false, ""},
        {"3&2=42,03&3&4,03", false, "3&2=42,03"},
        {"3&2=42,03,03", false, ""},
        {"3&}={,2z", false, ""},
        {"3&{},03", false, ""},
        {"3&2=42,03&{7},03", false, "3&2=42,03"},
        {"3&2=42,03{}", false, ""},
        {"3&3=a{3}b,0P&4={3},2z", true, "3&3=a%7B3%7Db,0P&4={3},2z"},
        {"3&2=42,03&3=a}b,0P", false, "3&2=42,03"},
        {"3&5=}}}}}}},2z", false, ""},
        {"3&5={3&1=x,0P}}},2z", false, ""},
        {"3&5={3&1=x,0P}a,2z", false, ""},
        {"3&5={3}{3},2z", false, ""},
        {"3&5={3&6={3&1=x,0P}}},2z", false, ""},
        // Digits that are too few or too many.
        {"3&0,03", false, ""},
        {"3&E0001,03", false, ""},
        {"3&1000002,03", false, ""},
        {"3&!,03", false, ""},
        {"3&2,000003", false, ""},
        // The older versions.
        {"2:si_id=1,03&#60#=,0P", true, "3&2=1,03&w,0P"},
        {"wireob01://SI_ID=1,x,3&SI_NAME=3%261%2C03,0,63", true, "3&2=1,03&3={3&1,03},2z"},
        {"wireob01://SI_ID=1,0,3&SI_NAME=x,0", true, "3&2=1,03"},
        {"wireob01://SI_ID=1,0,3&SI_NAME=x,0,3&SI_TOTAL=1,0,3", false, "3&2=1,03"},
        {"wireob01://SI_ID=1,0,3,4", false, ""},
        {"wireob01://SI_ID=1,0,x", false, ""},
    };
    for (const auto& [text, accepted, kept] : cases) {
        CWireObject bag;
        // True does not mean that the whole text was used: an early end is accepted with the
        // properties completed before it. A long of x is skipped and reading goes on, while a
        // short of 32768 stops it.
        EXPECT_EQ(bag.Set(text), accepted) << text;
        EXPECT_EQ(textOf(bag), kept) << text;
    }
}

TEST(TextForm, AnEarlyEndIsAsserted) {
    const CapturedDiagnostics diagnostics;
    CWireObject bag("3&2=42");
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("state == foundValue: :1", "false: Error: Wrong number of parameters in URL "));
}

TEST(TextForm, ANestedTextStaysRawOnlyWhenItCanBeWrittenBack) {
    const CapturedDiagnostics quiet;
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"3&2=007,03&1={3},2z", true, "3&2=007,03&1={3},2z"},
        {"2:SI_ID=1,03", false, "3&2=1,03"},
        {"3},2z&Y=1,08&6={3", false, "3&={},2z&Y=1,08"},
        {"3&2=1,03&6={3", false, "3&2=1,03"},
        {"}", false, ""},
        {std::string("3&2=1,03\0x", 10), false, "3&2=1,03"},
    };
    // The 007 of the first row proves that the text was not rewritten, as a number read and
    // written again would be 7.
    for (const auto& [text, staysRaw, written] : cases) {
        const WireObjectHolder holder{SAsciiString(text)};
        EXPECT_EQ(holder.isString(), staysRaw) << text;
        CWireObject bag;
        bag.SetPropWireProp(5, holder);
        bag.SetPropLong(40, 1);
        // Put raw between braces, the third text would close its bag early and spill Y into the
        // outer one. The count of 2 shows that nothing leaked.
        EXPECT_EQ(CWireObject(bag.MakeURLA()).GetCount(), 2) << text;
        EXPECT_EQ(textOf(bag), "3&5={" + written + "},2z&c=1,03");
    }
}

/// Version 1 nests by escaping, so no count of braces sees its depth.
std::string escapedText(int levels) {
    SAsciiString text = "3&2,03";
    for (int i = 0; i < levels; ++i) {
        SAsciiString outer = "wireob01://#1#=";
        // The whole inner text is escaped again at each level, so an inner %26 becomes %2526.
        CNameValuePairs::URLStrEncodeAppend(outer, SWCharStringFromAscii(text));
        text = outer + ",0,63";
    }
    return text;
}

TEST(TextForm, NestingEndsAtTheLimit) {
    const CapturedDiagnostics diagnostics;
    for (const auto version : {kV1, kV2, kV3}) {
        CWireObject bag(version);
        EXPECT_TRUE(bag.Set(nestedText(kMaxNesting)));
        EXPECT_EQ(depthOf(bag), kMaxNesting);
        EXPECT_FALSE(bag.Set(nestedText(kMaxNesting + 1)));
        EXPECT_EQ(depthOf(CWireObject(escapedText(kMaxNesting), version)), kMaxNesting);

        // A nested text counts from the bag that holds it.
        EXPECT_EQ(bag.SetPropURLString(5, nestedText(kMaxNesting)), 0);
        // One level less fits, because property 5 itself adds a level.
        EXPECT_EQ(bag.SetPropURLString(5, nestedText(kMaxNesting - 1)), 1);
        EXPECT_EQ(bag.SetPropString(5, SWCharStringFromAscii(nestedText(kMaxNesting)), kBag), 0);
        // The refused call before this left the earlier bag in place.
        EXPECT_EQ(depthOf(bag.GetPropBag(5)), kMaxNesting - 1);
    }
    EXPECT_FALSE(CWireObject().Set(escapedText(kMaxNesting + 1)));
    EXPECT_FALSE(CWireObject(kV2).Set(escapedText(kMaxNesting + 1)));
    // A bag of version 1 keeps the nested texts of its version, and reads each when it is opened.
    const CWireObject kept(escapedText(kMaxNesting + 1), kV1);
    EXPECT_THROW(depthOf(kept), CWireObject::PropError);
    EXPECT_THAT(diagnostics.assertions(), testing::Contains("false: A bag is nested more than 128 levels deep"));
}

}  // namespace
}  // namespace test
