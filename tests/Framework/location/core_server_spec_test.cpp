/*
 * Checks the value classes that describe servers and services, and the exception that carries
 * their errors. The ServerSpec tests cover how names and addresses are normalized when they are
 * set, which fields count for equality, and what a copy shares with its source. ServiceSpec holds
 * a pointer to such a server, while ServiceKey serves as a map key with a descending order. The
 * KEPFrameworkException tests follow parameters from the constructors into the list that fills the
 * message. Each test builds its own objects, and deprecated calls are observed through
 * CapturedDiagnostics.
 */
#include <gmock/gmock.h>

#include <map>
#include <string>

#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/client_exception.h"
#include "support/diagnostics.h"

namespace Keplibhelper400 {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using TNLib400::CSmartRefCountPtr;
using TNLib400::makeRef;
using TNLib400::SWCharString;

// The suffix is compared as text, not as a number: 06400 and 6400x stay, and so does a bare colon.
// With nothing before the port the result is empty. A text with a second colon, such as a:b:6400,
// is kept whole.
TEST(ServerSpec, DropsOnlyTheDefaultPortOfTheCentralServer) {
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"box:6400", u"box"},
        {u"box:6400x", u"box:6400x"},
        {u"box:06400", u"box:06400"},
        {u"box:6401", u"box:6401"},
        {u"box:", u"box:"},
        {u"box", u"box"},
        {u"", u""},
        {u":6400", u""},
        {u"a:b:6400", u"a:b:6400"},
    };
    for (const auto& [given, kept] : cases) {
        ServerSpec spec(u"n", u"k", SWCharString(given));
        EXPECT_EQ(spec.getCMS(), kept) << std::string(given.begin(), given.end());
        // Another value goes in first, so the next check sees what the setter made of the text and
        // not what the constructor left.
        spec.setCMS(u"other");
        spec.setCMS(SWCharString(given));
        EXPECT_EQ(spec.getCMS(), kept);
    }
}

TEST(ServerSpec, DropsTheDefaultPortFromTheNameOfACentralServerOnly) {
    EXPECT_EQ(ServerSpec(u"box:6400", ServerKinds::CMS, u"c").getName(), u"box");
    EXPECT_EQ(ServerSpec(u"box:6400", u"DMR", u"c").getName(), u"box:6400");
    EXPECT_EQ(ServerSpec(u"box:6400", ServerKinds::PAGE_SERVER, u"c").getName(), u"box:6400");

    ServerSpec spec(u"box:6400", u"pageserver", u"c");
    // The name is trimmed at the moment it is set, by the kind held then. Changing the kind
    // afterwards leaves the old name alone, and the next setName() trims.
    spec.setKind(ServerKinds::CMS);
    EXPECT_EQ(spec.getName(), u"box:6400");
    spec.setName(u"host:6400");
    EXPECT_EQ(spec.getName(), u"host");
}

TEST(ServerSpec, ConstructorsFillWhatTheyAreNotGiven) {
    const ServerSpec plain(u"n", u"k", u"c");
    EXPECT_EQ(plain.getCluster(), u"");
    EXPECT_EQ(plain.getCriteria(), u"");
    EXPECT_EQ(plain.getCookie(), u"");
    EXPECT_EQ(plain.getServiceName(), u"");
    EXPECT_TRUE(plain.wasReplaceAllowed());
    EXPECT_EQ(plain.getGroup(), 0);
    EXPECT_EQ(plain.getGroupMode(), ServerSpec::GROUP_UNSPECIFIED);
    EXPECT_FALSE(plain.getOperator());

    EXPECT_FALSE(ServerSpec(u"n", u"k", u"c", false).wasReplaceAllowed());
    const ServerSpec clustered(u"n", u"k", u"c", u"@cl");
    // In C++ a character pointer converts to bool more readily than to a string class. This check
    // shows that the text reached the cluster and was not taken for the replace flag.
    EXPECT_EQ(clustered.getCluster(), u"@cl");
    EXPECT_TRUE(clustered.wasReplaceAllowed());
    const ServerSpec grouped(u"n", u"k", u"c", u"@cl", false, 17, ServerSpec::GROUP_FORCED);
    EXPECT_EQ(grouped.getGroup(), 17);
    EXPECT_EQ(grouped.getGroupMode(), ServerSpec::GROUP_FORCED);
    EXPECT_FALSE(grouped.wasReplaceAllowed());
    const ServerSpec criteria(u"n", u"k", u"c:6400", u"@cl", u"SI_NAME = a", false);
    EXPECT_EQ(criteria.getCriteria(), u"SI_NAME = a");
    EXPECT_EQ(criteria.getCMS(), u"c");
}

TEST(ServerSpec, WritesItsFieldsInTheTraceFormat) {
    ServerSpec spec(u"n", u"k", u"c");
    // The flag is padded to the width of false, hence two spaces before true and one before false.
    EXPECT_EQ(spec.toString(), u"cms:c ,cluster:, kind:k, name:n, wasReplaceAllowed:  true, criteria:, service name:");
    ServerSpec other(u"n", u"k", u"c", u"@x", u"SI_ID = 1", false);
    other.setServiceName(u"svc");
    // The cookie and the group are set here, yet the expected text below has neither of them.
    other.setCookie(u"secret cookie");
    other.setGroup(3);
    EXPECT_EQ(other.toString(),
              u"cms:c ,cluster:@x, kind:k, name:n, wasReplaceAllowed: false, criteria:SI_ID = 1, service name:svc");
}

TEST(ServerSpec, EqualityIgnoresCookieAndFlagsButNotLetterCase) {
    const ServerSpec base(u"n", u"k", u"c", u"@x", true, 1, 1);
    ServerSpec cookie(base);
    cookie.setCookie(u"other");
    const ServerSpec flag(u"n", u"k", u"c", u"@x", false, 1, 1);
    EXPECT_TRUE(base.equals(cookie));
    EXPECT_TRUE(base == flag);

    // Each row changes one field of base: first the letter case of the four texts, then the group
    // and the group mode.
    const ServerSpec differing[] = {
        {u"N", u"k", u"c", u"@x", true, 1, 1}, {u"n", u"K", u"c", u"@x", true, 1, 1},
        {u"n", u"k", u"C", u"@x", true, 1, 1}, {u"n", u"k", u"c", u"@X", true, 1, 1},
        {u"n", u"k", u"c", u"@x", true, 2, 1}, {u"n", u"k", u"c", u"@x", true, 1, 2},
    };
    for (const ServerSpec& other : differing) EXPECT_TRUE(base != other) << testing::PrintToString(other.toString());
    ServerSpec criteria(base);
    criteria.setCriteria(u"SI_ID = 1");
    EXPECT_FALSE(base == criteria);
    ServerSpec service(base);
    service.setServiceName(u"s");
    EXPECT_FALSE(base == service);
}

// Repeated calls of getAdditionalConfig() give the same bag. The copy constructor makes a bag of
// its own, so the value written through the copy does not reach the source. Assignment takes over
// the pointer, so a write through either spec shows in both.
TEST(ServerSpec, CopiesTheAdditionalConfigurationAndAssignmentSharesIt) {
    ServerSpec source(u"n", u"k", u"c");
    const auto bag = source.getAdditionalConfig();
    EXPECT_EQ(source.getAdditionalConfig().get(), bag.get());
    EXPECT_EQ(bag->GetUrlVersion(), TypeHolder::kVersion3);
    bag->SetPropShort(WP_SI_SERVER_PREF_N, static_cast<std::int16_t>(ServerSpec::SERVER_UNPREFERRED));

    ServerSpec copy(source);
    std::int16_t preference = 0;
    ASSERT_TRUE(copy.getAdditionalConfig()->GetPropShort(WP_SI_SERVER_PREF_N, preference));
    EXPECT_EQ(preference, ServerSpec::SERVER_UNPREFERRED);
    copy.getAdditionalConfig()->SetPropShort(WP_SI_SERVER_PREF_N, std::int16_t{1});
    bag->GetPropShort(WP_SI_SERVER_PREF_N, preference);
    EXPECT_EQ(preference, ServerSpec::SERVER_UNPREFERRED);

    ServerSpec assigned(u"a", u"b", u"c");
    assigned = source;
    EXPECT_EQ(assigned.getAdditionalConfig().get(), bag.get());
    EXPECT_EQ(assigned.getName(), u"n");
}

// The parsed operator belongs to the criteria text. Setting an equal text keeps it, while a
// different text drops it, so that a stale operator cannot stand beside new criteria.
TEST(ServerSpec, CopiesShareTheParsedCriteriaUntilTheTextChanges) {
    ServerSpec spec(u"n", u"k", u"c", u"", u"SI_NAME = a", true);
    const CSmartRefCountPtr<AbstractOperator> parsed = makeRef<RelationalOperator>(u"=");
    spec.setOperator(parsed);
    EXPECT_EQ(ServerSpec(spec).getOperator().get(), parsed.get());

    spec.setCriteria(u"SI_NAME = a");
    EXPECT_EQ(spec.getOperator().get(), parsed.get());
    spec.setCriteria(u"SI_NAME = b");
    EXPECT_FALSE(spec.getOperator());
    EXPECT_EQ(spec.getCriteria(), u"SI_NAME = b");
}

// The setter leaves the flag at true. Both deprecated calls report an assertion, and the list
// below expects them in call order.
TEST(ServerSpec, DeprecatedReplaceFlagOnlyReports) {
    const test::CapturedDiagnostics diagnostics;
    ServerSpec spec(u"n", u"k", u"c");
    spec.setReplaceAllowed(false);
    EXPECT_TRUE(spec.wasReplaceAllowed());
    spec.isReplaceAllowed();
    EXPECT_THAT(
        diagnostics.assertions(),
        ElementsAre("false: The method setReplaceAllowed() is deprecated.",
                    "false: The method isReplaceAllowed() is deprecated.  Please use wasReplaceAllowed() only."));
}

TEST(ServiceSpec, CopiesTextsAndSharesTheServer) {
    const auto server = makeRef<ServerSpec>(u"n", u"k", u"c");
    ServiceSpec spec(u"svc", server, u"iiop");
    spec.setId(u"7");
    const ServiceSpec copy(spec);
    EXPECT_EQ(copy.getName(), u"svc");
    EXPECT_EQ(copy.getProtocol(), u"iiop");
    EXPECT_EQ(copy.getId(), u"7");
    EXPECT_EQ(copy.getServerSpec().get(), server.get());
    EXPECT_FALSE(ServiceSpec(u"svc", u"iiop").getServerSpec());
}

// Varies the CMS and the group and keeps the other parts fixed, so a comparison of two such keys
// turns on these two.
ServiceKey keyWith(std::u16string_view cms, int group = 0) {
    return {u"id", u"svc", u"server", SWCharString(cms), u"uri", group, 0};
}

// The order is reversed: b comes before a, and group 2 before group 1. Keys that differ in letter
// case alone are equivalent, neither less than the other. The map therefore runs c, B, a, with 3
// first and 1 last, and b finds the entry of B.
TEST(ServiceKey, OrdersFromTheGreatestAndIgnoresLetterCase) {
    EXPECT_FALSE(keyWith(u"a") < keyWith(u"b"));
    EXPECT_TRUE(keyWith(u"b") < keyWith(u"a"));
    EXPECT_FALSE(keyWith(u"a") < keyWith(u"A"));
    EXPECT_FALSE(keyWith(u"A") < keyWith(u"a"));
    EXPECT_TRUE(keyWith(u"a") == keyWith(u"A"));
    EXPECT_TRUE(keyWith(u"a", 2) < keyWith(u"a", 1));
    EXPECT_FALSE(keyWith(u"a", 1) == keyWith(u"a", 2));
    // The service id decides before the CMS.
    EXPECT_TRUE(ServiceKey(u"b", u"", u"", u"a", u"", 0, 0) < ServiceKey(u"a", u"", u"", u"z", u"", 0, 0));

    std::map<ServiceKey, int> byKey{{keyWith(u"a"), 1}, {keyWith(u"c"), 3}, {keyWith(u"B"), 2}};
    EXPECT_EQ(byKey.begin()->second, 3);
    EXPECT_EQ(byKey.rbegin()->second, 1);
    EXPECT_EQ(byKey.count(keyWith(u"b")), 1U);
}

using Codes = KEPFrameworkException;

// The list ends at the first null pointer, so the d after it is dropped and a null in front leaves
// nothing. Up to eight texts fit, and an empty text is a real parameter that keeps its place.
TEST(FrameworkException, KeepsTheLeadingParametersThatAreGiven) {
    const KEPFrameworkException gap(Codes::SERVER_NOT_FOUND, u"d", 61303, u"a", u"b", nullptr, u"d");
    EXPECT_THAT(gap.getSubstParam(), ElementsAre(u"a", u"b"));
    const KEPFrameworkException none(Codes::SERVER_NOT_FOUND, u"d", 61303, nullptr, u"b");
    EXPECT_TRUE(none.getSubstParam().IsEmpty());
    const KEPFrameworkException all(Codes::SERVER_NOT_FOUND, u"", 1, u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8");
    EXPECT_EQ(all.getSubstParam().GetSize(), 8U);
    const KEPFrameworkException array(Codes::SERVER_ERROR, u"", 1, TNLib400::SIArray<SWCharString>{u"x", u"", u"z"});
    EXPECT_THAT(array.getSubstParam(), ElementsAre(u"x", u"", u"z"));
}

TEST(FrameworkException, PutsTheReasonOfAnOrbExceptionFirst) {
    const CORBA_COMM_FAILURE failure("peer went away", 3);
    const KEPFrameworkException error(Codes::CORBA_SYSTEM_ERROR, u"", 61301, failure);
    EXPECT_THAT(error.getSubstParam(), ElementsAre(GenericClientException(failure).get_Reason()));
    EXPECT_FALSE(error.getSubstParam()[0].empty());

    const KEPFrameworkException more(Codes::CORBA_SYSTEM_ERROR, u"", 61301, failure, u"p1", nullptr, u"p3");
    // The reason and p1 make two; p3 is dropped because a null stands before it.
    EXPECT_EQ(more.getSubstParam().GetSize(), 2U);
    EXPECT_EQ(more.getSubstParam()[1], u"p1");
}

TEST(FrameworkException, TakesTheMessageOfAServersErrorReportWithoutAnAssertion) {
    KEP_message_union format, argument;
    format.msgId({34200, 1});  // "%1"
    argument.msgString(u"disk full");
    KEP_MessageSeq messages;
    messages.append(format);
    messages.append(argument);
    const KEP_kep_abuse report(0, messages, u"", {});
    // Starts after the report is built, so it watches the exception's constructor alone. That one
    // puts disk full in for the placeholder and adds InfoStore behind it.
    const test::CapturedDiagnostics diagnostics;
    const KEPFrameworkException error(Codes::RECONNECT_FAILED, u"", 61311, report, u"InfoStore");
    EXPECT_THAT(error.getSubstParam(), ElementsAre(u"disk full", u"InfoStore"));
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
}

TEST(FrameworkException, FillsItsMessageAndCopiesWhole) {
    const KEPFrameworkException error(Codes::IRRECOVERABLE_CORBA_ERROR, u"CORBA system exception that is irrecovrable",
                                      61312, u"a", u"b");
    // The second parameter appears before the first, so the message places them by number and not
    // by their order in the list.
    EXPECT_EQ(error.toString(), u"A call to the service b failed in a way that allows no retry: a");
    EXPECT_EQ(error.details(), u"CORBA system exception that is irrecovrable");

    const KEPFrameworkException copy(error);
    EXPECT_EQ(copy.errCode(), Codes::IRRECOVERABLE_CORBA_ERROR);
    EXPECT_EQ(copy.getResId(), 61312U);
    EXPECT_EQ(copy.details(), error.details());
    EXPECT_EQ(copy.getSubstParam(), error.getSubstParam());
    // No parameter is given, so its place in the message stays empty and two spaces meet there.
    EXPECT_EQ(KEPFrameworkException(Codes::SESSION_EXPIRED, u"", 61300).toString(),
              u"The session with the central server  has expired. Log on again.");
}

TEST(FrameworkException, TranslatesAFailedAllocation) {
    try {
        // The return type is spelled out because a body that just throws would be deduced as void.
        // Reaching FAIL() means that nothing was thrown.
        withFrameworkMemory([]() -> int { throw std::bad_alloc(); });
        FAIL();
    } catch (const KEPFrameworkException& error) {
        EXPECT_EQ(error.errCode(), Codes::OUT_OF_MEMORY);
        EXPECT_EQ(error.details(), u"Out of memory");
        EXPECT_EQ(error.getResId(), 42502U);
    }
    EXPECT_EQ(withFrameworkMemory([] { return 5; }), 5);
}

}  // namespace
}  // namespace Keplibhelper400
