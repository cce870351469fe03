/*
 * Checks the exception that abuse() raises: the readable account kept in its details, and the
 * message list it carries. The raised() helper throws and catches it, and argumentsOf() reads the
 * arguments back from the list.
 */
#include "keplibhelper/abuse.h"

#include <gmock/gmock.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace Keplibhelper400 {
namespace {

using testing::ElementsAre;

// Arguments are taken by value, so string literals arrive as pointers. The typeid check demands
// the exact type, since the handler would also catch a derived one.
template <class... Args>
KEP_kep_abuse raised(Args... args) {
    try {
        throw abuse(args...);
    } catch (const KEP_kep_abuse& error) {
        EXPECT_EQ(typeid(error), typeid(KEP_kep_abuse));
        return error;
    }
}

std::vector<std::u16string> argumentsOf(const KEP_kep_abuse& error) {
    // Message 0 holds the id and the number of strings; the strings follow from index 1.
    EXPECT_EQ(error.messages[0].msgId().num_strings + 1, error.messages.length());
    std::vector<std::u16string> texts;
    for (std::uint32_t i = 1; i < error.messages.length(); ++i) texts.emplace_back(error.messages[i].msgString());
    return texts;
}

constexpr std::int16_t kCode = -5;
// Has a pointer type because a bare nullptr would be deduced as std::nullptr_t in raised().
constexpr const char16_t* kNil = nullptr;

TEST(Abuse, GivesAnAccountOfItsArguments) {
    const char16_t* const array[] = {u"a", nullptr, u"%1"};
    const std::pair<KEP_kep_abuse, std::u16string_view> cases[] = {
        {raised("P", kCode, kNil, 61300, u"a", u"b"), u"KEP_Abuse exception -5 at P 61300 {a, b}\n"},
        {raised(u"\u00e9", kCode, u"", -1), u"KEP_Abuse exception -5 at \u00e9 -1 {}\n"},
        {raised("P", kCode, u"T %1", 7, array, 3U), u"KEP_Abuse exception -5 at P 7 {a, , %1}\n\t...T %1\n"},
        {raised(u"\xD800", kCode, kNil, 7, array, 0U), u"KEP_Abuse exception -5 at ? 7 {}\n"},
        {raised("\xFF", kCode, kNil, 7), u"KEP_Abuse exception -5 at ? 7 {}\n"},
    };
    // A null array item leaves an empty place, "%1" is not filled in, and text that cannot be
    // decoded becomes "?".
    for (const auto& [error, account] : cases) EXPECT_EQ(error.details.view(), account);
}

TEST(Abuse, PassesTheArgumentsThatAreNotNilAndTheSupplement) {
    CORBA_Any supplement;
    supplement <<= 42;
    const KEP_kep_abuse error = raised("P", kCode, kNil, 61300, u"first", kNil, u"third", &supplement);

    EXPECT_EQ(error.errCode, kCode);
    EXPECT_EQ(error.messages[0].msgId().msgId, 61300);
    // A nil argument is dropped here and leaves no gap.
    EXPECT_THAT(argumentsOf(error), ElementsAre(u"first", u"third"));
    EXPECT_EQ(error.supplErrInfo.kind(), CORBA_tk_long);
    EXPECT_EQ(raised("P", kCode, kNil, 1).supplErrInfo.kind(), CORBA_tk_null);
}

TEST(Abuse, NeverAnnouncesANegativeCount) {
    const std::vector<const char16_t*> many(40000, u"x");
    // 40000 read as a signed 16-bit number would be -25536, so the list is cut at 32767.
    EXPECT_EQ(argumentsOf(raised("P", kCode, kNil, 1, many.data(), 40000U)).size(), 32767U);
}

}  // namespace
}  // namespace Keplibhelper400
