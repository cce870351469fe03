#include "tnlib/name_value_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace TNLib400 {
namespace {

TEST(UrlEncoding, EveryUnitTravelsAsPrintableAsciiWithoutASeparator) {
    SWCharString everyUnit(0x10000, u'\0');
    std::iota(everyUnit.begin(), everyUnit.end(), u'\0');
    SAsciiString version2;
    SAsciiString version3;
    CNameValuePairs::URLStrEncodeAppend(version2, everyUnit);
    CNameValuePairs::URLStrEncodeAppend3(version3, everyUnit);
    for (const auto& escaped : {SAsciiStringFromWide(CNameValuePairs::URLStrEncode(everyUnit)), version2, version3}) {
        EXPECT_EQ(escaped.find_first_of("&=,{}:"), escaped.npos);
        EXPECT_TRUE(std::all_of(escaped.begin(), escaped.end(), [](char c) { return c >= ' ' && c <= '~'; }));
        EXPECT_TRUE(CNameValuePairs::URLStrDecode(escaped) == everyUnit);
    }
}

TEST(UrlEncoding, AppendsTheStoredForm) {
    SAsciiString escaped = "3&";
    CNameValuePairs::URLStrEncodeAppend3(escaped, u"SI_a 1+%41é€");
    EXPECT_EQ(escaped, "3&SI_a 1+%2541%E9%u20AC");
    SWCharString text = u">";
    CNameValuePairs::URLStrDecodeAppend(text, "+%2541%e9%u20ac");
    EXPECT_EQ(text, u">+%41é€");
}

TEST(UrlEncoding, ABrokenEscapeStandsForItself) {
    for (const char* broken : {"%", "a%4", "%4g", "%-1", "%u", "%u123", "%u12g4", "%%", "\xFF"}) {
        EXPECT_EQ(CNameValuePairs::URLStrDecode(broken), SWCharStringFromAscii(broken));
    }
    EXPECT_EQ(CNameValuePairs::URLStrDecode("%%41"), u"%A");
    EXPECT_EQ(CNameValuePairs::URLStrDecode(std::string_view("%41", 2)), u"%4");
}

}  // namespace
}  // namespace TNLib400
