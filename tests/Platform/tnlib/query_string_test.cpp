#include "tnlib/query_string.h"

#include <gtest/gtest.h>

namespace {

using namespace TNLib400;

TEST(QueryString, OnlyAnUnwrappedPercentSignIsAWildcard) {
    const struct {
        const char16_t *pattern, *text;
        bool matches;
    } cases[] = {
        {u"%", u"", true},       {u"", u"a", false},        {u"\u00c4b", u"\u00e4B", true}, {u"a%", u"ba", false},
        {u"%a", u"ab", false},   {u"ab%ba", u"aba", false}, {u"a%b%c", u"a.c.b.c", true},   {u"%b%b%", u"ab", false},
        {u"a_c", u"abc", false}, {u"5[%]", u"5%", true},    {u"5[%]", u"50", false},        {u"[ab", u"[ab", true},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(SQueryString::matches(row.pattern, row.text), row.matches) << readableAnsi(row.pattern);
    }
}

TEST(QueryString, AWrappedTextMatchesOnlyItself) {
    const char16_t* const texts[] = {u"%", u"[%]", u"[a]", u"a", u"[[]", u"[", u"]%["};
    for (const char16_t* wrapped : texts) {
        for (const char16_t* text : texts) {
            EXPECT_EQ(SQueryString::matches(SQueryString::WrapWildCardCharsFromString(wrapped), text), wrapped == text);
        }
    }
}

}  // namespace
