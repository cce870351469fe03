/*
 * Checks the text layer: comparison and hashing without case, the string classes, conversions
 * between encodings, splitting, replacing and the reading of program arguments. Comparison and
 * hashing run over one shared table of groups, so that equal texts must hash alike and the order
 * must match the table. The other tests state single results, mostly for edge cases such as
 * embedded zeros, ill-formed text, empty pieces and null pointers.
 */
#include "tnlib/strings.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tnlib/arguments.h"

namespace TNLib400 {
namespace {

using namespace std::literals;
using testing::ElementsAre;

/// Groups of equal texts, in ascending order. U+212A is the Kelvin sign and U+017F the long s.
std::vector<std::vector<std::u16string>> equalGroups() {
    // The order is that of lower-case code points: _ (0x5F) stands before a (0x61), though after Z
    // (0x5A). The lone surrogate and U+FFFD stand before U+10400, whose first UTF-16 unit, 0xD801,
    // would put it before U+FFFD if units were compared.
    return {
        {u""},
        {u"_"},
        {u"a", u"A"},
        {u"a\0"s},
        {u"k", u"K", u"\u212A"},
        {u"s_", u"S_", u"\u017F_"},
        {u"sz", u"\u017FZ"},
        {u"été", u"ÉTÉ"},
        {u"σ", u"ς", u"Σ"},
        {u"\xD801"},
        {u"\uFFFD"},
        {u"\U00010400", u"\U00010428"},
    };
}

TEST(CompareNoCase, GivesOneOrderOnBothSidesOfTheAsciiBoundary) {
    const auto groups = equalGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = 0; j < groups.size(); ++j) {
            for (const auto& left : groups[i]) {
                // Only the sign counts: "_" of group 1 against "A" of group 2 must be less, as 1
                // is less than 2.
                for (const auto& right : groups[j]) EXPECT_EQ(compareNoCase(left, right) <=> 0, i <=> j) << i << j;
            }
        }
    }
}

TEST(HashNoCase, IsAlikeForEqualTextsAndTellsTheGroupsApart) {
    std::vector<std::size_t> hashes;
    for (const auto& group : equalGroups()) {
        for (const auto& text : group) EXPECT_EQ(hashNoCase(text), hashNoCase(group.front())) << hashes.size();
        hashes.push_back(hashNoCase(group.front()));
    }
    std::sort(hashes.begin(), hashes.end());
    // Sorting brings equal hashes together, so no equal neighbours means twelve different hashes.
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

TEST(CompareNoCase, FoldsUtf8AndTellsStrayBytesApart) {
    // 0xFF is never part of UTF-8, and the letters around it still fold. A lone 0xE9 is é in
    // Latin-1 only, so it differs from the two bytes of é.
    EXPECT_EQ(compareNoCase("Été\xFF", "éTÉ\xFF"), 0);
    EXPECT_LT(compareNoCase("\xC3", "\xC4"), 0);
    EXPECT_NE(compareNoCase("\xE9", "é"), 0);
}

template <class Text>
void expectCaseIgnoredAgainst(const Text& lowerCaseB) {
    const SWCharStringCI same = u"B";
    const SWCharStringCI later = u"C";
    // Each operator is tried with the other type on either side, since each order may pick another
    // overload.
    EXPECT_TRUE(same == lowerCaseB && lowerCaseB == same);
    EXPECT_FALSE(same != lowerCaseB || same < lowerCaseB || lowerCaseB > same);
    EXPECT_TRUE(later > lowerCaseB && lowerCaseB < later);
}

TEST(SWCharStringCI, IgnoresCaseAgainstEveryKindOfWideText) {
    expectCaseIgnoredAgainst(u"b");
    expectCaseIgnoredAgainst(u"b"s.c_str());
    expectCaseIgnoredAgainst(u"b"s);
    expectCaseIgnoredAgainst(u"b"sv);
    expectCaseIgnoredAgainst(SWCharString(u"b"));
    expectCaseIgnoredAgainst(SWCharStringCI(u"b"));
    EXPECT_NE(SWCharString(u"b"), SWCharString(u"B"));
}

TEST(SWCharStringCI, AsAKeyIsFoundByAnySpellingAndKeepsTheFirst) {
    SIMap<SWCharStringCI, int> map{{u"Zeta", 1}, {u"alpha", 2}, {u"Beta", 3}};
    // The key equals Zeta, so only the value changes and the first spelling stays.
    map[u"ZETA"] = 4;
    EXPECT_EQ(map.size(), 3U);
    EXPECT_EQ(std::u16string(map.rbegin()->first), u"Zeta");
    EXPECT_TRUE(map.contains(u"zeta") && map.contains(u"ALPHA"sv) && map.contains(SWCharString(u"bETA")));
}

TEST(Strings, TakeANullPointerAsTheEmptyText) {
    const char16_t* const none = nullptr;
    EXPECT_TRUE(SWCharString(none).empty());
    EXPECT_TRUE(SWCharStringCI(none) == none);
}

TEST(Strings, TrimAndChangeCase) {
    // U+0120 has the low byte 0x20 of a space, so trimming must look at whole characters.
    SWCharString text = u" \t Été à\u0120\r\n";
    text.trim();
    EXPECT_EQ(toLowerCase(text), u"été à\u0121");
    EXPECT_EQ(toUpperCase(text), u"ÉTÉ À\u0120");
}

TEST(Conversions, CarryEveryLengthOfUtf8) {
    EXPECT_EQ(SWCharStringFromAnsi("a\0é€\U0001F600"sv), u"a\0é€\U0001F600"sv);
    EXPECT_EQ(SAnsiStringFromWide(u"a\0é€\U0001F600"sv), "a\0é€\U0001F600"sv);
}

TEST(Conversions, RefuseIllFormedTextUnlessItIsOnlyToBeRead) {
    // In turn: a stray byte, a cut sequence, an overlong slash, an encoded surrogate and a value
    // above U+10FFFF. One bad byte turns the whole text into "?", while the readable forms replace
    // just the bad unit.
    for (const char* bad : {"a\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_EQ(SWCharStringFromAnsi(bad), u"?");
    }
    EXPECT_EQ(SAnsiStringFromWide(u"a\xD800"), "?");
    EXPECT_EQ(readableWide("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(readableAnsi(u"a\xDC00z"), "a\uFFFDz");
}

TEST(Conversions, NarrowingMakesNoSeparatorOutOfAWideCharacter) {
    // The low byte of U+0126 is 0x26, an ampersand, so cutting off the high byte would create a
    // separator.
    EXPECT_EQ(SAsciiStringFromWide(u"a\u0126\u00E9"), "a?\xE9");
    EXPECT_EQ(SWCharStringFromAscii("a\xE9"), u"a\u00E9");
}

TEST(Splitting, SplitStringKeepsEmptyPieces) {
    EXPECT_THAT(SplitString(u"%a%%b%", u'%'), ElementsAre(u"", u"a", u"", u"b", u""));
    EXPECT_TRUE(SplitString(u"", u'%').IsEmpty());
}

TEST(Splitting, TheTokenizerSkipsEmptyTokens) {
    std::vector<SWCharString> tokens;
    for (SStrTok tokenizer(u";a;;b c;", u';'); tokenizer.hasMore();) tokens.push_back(tokenizer.next());
    EXPECT_THAT(tokens, ElementsAre(u"a", u"b c"));
}

TEST(ReplaceSubString, GoesOnceFromLeftToRight) {
    const struct {
        // Inserted text is not searched again, matches do not overlap, and an empty pattern
        // changes nothing.
        const char16_t *text, *what, *with, *result;
    } cases[] = {{u"aXa", u"a", u"aa", u"aaXaa"}, {u"aaa", u"aa", u"", u"a"}, {u"ab", u"", u"x", u"ab"}};
    for (const auto& row : cases) {
        SWCharString text = row.text;
        SStringHelper::replaceSubString(text, row.what, row.with);
        EXPECT_EQ(text, row.result);
    }
}

TEST(CopyStringN, CutsTheTextAndAlwaysTerminatesIt) {
    char16_t field[4];
    CopyStringN(field, 4, u"abcdef", 4);
    EXPECT_EQ(SWCharString(field), u"abc");
    CopyStringN(field, 4, u"xyz", 1);
    EXPECT_EQ(SWCharString(field), u"x");
}

TEST(Arguments, ReadTheSameFromAVectorAndFromACommandLine) {
    // Names ignore case and the last one wins, so -n gives -5, which is a value despite its dash.
    const char* const argv[] = {"server", "-dir", "/a b/é", "-flag", "-N", "1", "-n", "-5", "-empty", "", "x", "-last"};
    const CParamLineArgs line(u" -dir\t\"/a b\"/é -flag -N 1  -n -5 -empty \"\" x -last ");
    for (const CParamLineArgs& args : {CParamLineArgs(std::size(argv), argv), line}) {
        EXPECT_EQ(args.find(u"DIR"), u"/a b/é");
        EXPECT_EQ(args.find(u"n"), u"-5");
        for (const char16_t* name : {u"flag", u"empty", u"last"}) EXPECT_EQ(args.find(name), u"");
        EXPECT_FALSE(args.find(u"x"));
    }
    EXPECT_FALSE(CParamLineArgs(1, nullptr).find(u"dir"));
}

}  // namespace
}  // namespace TNLib400
