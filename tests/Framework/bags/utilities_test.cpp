/*
 * Checks the helpers that work on top of a property bag: walking a list, viewing it as an array,
 * choosing a localized string, filling placeholders and dumping for people to read. Each test
 * builds its bag from text or through the array view and compares the outcome with literal
 * results. The cases lean on gaps, wrong types and values at a limit.
 */
#include <sstream>

#include "bags.h"

namespace test {
namespace {

using testing::ElementsAre;

// The total is an upper bound, not a promise: with 3, the missing member 2 is skipped. A negative,
// textual or absent total gives an empty walk. Entries whose names are not member numbers are
// passed over, and a star marks a nested bag.
TEST(Lists, TheWalkVisitsWhatIsPresentUpToTheTotal) {
    const std::pair<std::string, std::string> cases[] = {
        {"&U=2147483647,03", "1 3* 16777215 "}, {"&U=3,03", "1 3* "}, {"&U=-1,03", ""}, {"&U=3,0P", ""}, {"", ""}};
    for (const auto& [total, expected] : cases) {
        const CWireObject list("3" + total + "&.,03&.1,03&.3={},2z&.zzzz,03&021,03");
        std::string visited;
        for (const auto& element : ListElements(list)) {
            visited += std::to_string(element.number()) + (element.bag() ? "* " : " ");
        }
        EXPECT_EQ(visited, expected) << total;
    }
}

TEST(Lists, AnArrayViewKeepsTheTotal) {
    CWireObject bag;
    CWireObject_Array array(bag);
    EXPECT_TRUE(array.Append(u"a") && array.SetAt(2, 7) && array.SetAt(1, u"b"));
    // Slot 4 lies beyond the next free slot 3. SetAt reports false, yet the value is stored and
    // the total stays 2, so GetAt(4) can still read the 9.
    EXPECT_FALSE(array.SetAt(4, 9));
    EXPECT_EQ(textOf(bag), "3&U=2,03&.1=b,0P&.2=7,03&.4=9,03");

    const CWireObject_Array_const view(bag);
    SWCharString text;
    std::int32_t number = 0;
    EXPECT_TRUE(view.GetCount() == 2 && view.GetAt(1, text) && text == u"b" && view.GetAt(4, number) && number == 9);
    // Reads do not convert: 2 holds a number, 1 holds a text, and 3 is absent.
    EXPECT_FALSE(view.GetAt(2, text) || array.GetAt(1, number) || array.GetAt(3, number));

    bag.SetPropLong(WP_SI_TOTAL_N, -1);
    EXPECT_THROW(CWireObject_Array{bag}, CWireObject_Array::Error_NotAnArray);
    EXPECT_THROW(CWireObject_Array_const{bag}, CWireObject_Array_const::Error_NotAnArray);
}

TEST(Lists, RemoveDropsOnlyEqualElementsAndClosesTheGaps) {
    const CapturedDiagnostics quiet;
    CWireObject bag("3&U=2147483647,03&.1=7,03&.2=7,0P&.3=b,0P&.5={3&1,03},2z&.6=7,03&.7=8,03");
    CWireObject_Array array(bag);
    // Drops the numbers 7 at 1 and 6 but keeps the text 7 at 2. The four survivors are renumbered
    // without gaps and the total becomes 4.
    EXPECT_TRUE(array.Remove(7));
    EXPECT_EQ(textOf(bag), "3&U=4,03&.1=7,0P&.2=b,0P&.3={3&1,03},2z&.4=8,03");
    // Texts match without regard to case. Remove also returns true when nothing matches, as the
    // text 8 does not equal the number 8.
    EXPECT_TRUE(array.Remove(u"B") && array.Remove(u"8") && array.GetCount() == 3);
    EXPECT_EQ(textOf(bag), "3&U=3,03&.1=7,0P&.2={3&1,03},2z&.3=8,03");

    // Closing the gap would have to move the read-only member 2. Remove must refuse before it
    // changes anything.
    const char* const locked = "3&U=3,03&.1=7,03&.2=1,U3&.3=2,03";
    CWireObject lockedBag(locked);
    EXPECT_FALSE(CWireObject_Array(lockedBag).Remove(7));
    EXPECT_EQ(textOf(lockedBag), locked);
}

// The order shows in the results: an exact match gives ca, its language alone fr, and anything
// else en. DE is marked deleted, so it counts as missing.
TEST(LocalizedStrings, FallBackToTheLanguageThenEnglishThenTheFirst) {
    CWireObject bag("2:SI_ID=1,03&SI_NAME=first,0P&FR_CA=ca,0P&FR=fr,0P&ZH=zh,0P&EN=en,0P&DE=gone,1P");
    const auto pick = [&](auto locale) {
        SWCharString value;
        return GetLocalizedString(bag, locale, value) ? readableAnsi(value) : "none";
    };
    EXPECT_THAT((std::vector{pick(u"fr_ca"), pick(u"fr-ca"), pick(0x040CU), pick(u"zh_tw"), pick(u"de")}),
                ElementsAre("ca", "fr", "fr", "en", "en"));
    bag.MarkPropDeleted(u"EN");
    EXPECT_EQ(pick(u"de"), "first");
    bag.RemoveAll();
    EXPECT_EQ(pick(u"de"), "none");
}

// Inserted text is not expanded again, so a value that itself reads %SI_ID% stays as it is. Names
// match in any case, and unknown names and stray percent signs are kept.
TEST(Placeholders, AreFilledFromTheBagOrStayAsWritten) {
    const CWireObject bag("3&2=7,03&3=%25SI_ID%25,0P&4=45000.5,47");
    const SDateTime noon(SDate(2023, 3, 15), STime(12, 0, 0));
    const std::pair<SWCharString, SWCharString> cases[] = {
        {u"%SI_NAME% (%si_id%)", u"%SI_ID% (7)"},
        {u"5% of %SI_ID%%", u"5% of 7%"},
        {u"%SI_TOTAL% %%", u"%SI_TOTAL% %%"},
        {u"%#4#%", noon.Format(u"yyyy-MM-dd-HH-mm-ss", STimeZone::TZ_Local())},
    };
    for (const auto& [pattern, result] : cases) EXPECT_EQ(bag.FormatPropString(pattern), result);
}

// Texts are cut after 256 characters, and 257 is the shortest that shows it. Masking depends on
// the name or the encrypted flag, and it reaches into a bag with a secret name, where the total
// stays readable.
TEST(Dump, ListsEveryPropertyAndMasksSecrets) {
    const CWireObject bag("2:SI_ID=1,c0033&SI_NAME=" + std::string(257, 'x') +
                          ",0P&SI_TABLE={2:1=0.5,07&2=1,08&3=45000.5,47&4=hush,08P},2z&SI_PASSWORD=hush,0P"
                          "&SI_OLD_PASSWORDS={2:SI_TOTAL=1,0L&1=hush,0P},2z&apiToken=hush,0P");
    std::ostringstream out;
    bag.Dump(out, 0);
    EXPECT_EQ(out.str(), "SI_ID: 1 (read-only dirty) [3]\nSI_NAME: \"" + std::string(256, 'x') +
                             "<TRUNCATED>\" ()\n"
                             "SI_TABLE: <PropertyBag> ()\n"
                             "\t1: 0.5 (double)\n"
                             "\t2: true ()\n"
                             "\t3:  2023/03/15 12:00:00 UTC ()\n"
                             "\t4: <MASKED> (encrypted)\n"
                             "SI_PASSWORD: <MASKED> ()\n"
                             "SI_OLD_PASSWORDS: <PropertyBag> ()\n"
                             "\tSI_TOTAL: 1 (longlong)\n"
                             "\t1: <MASKED> ()\n"
                             "apiToken: <MASKED> ()\n");
}

}  // namespace
}  // namespace test
