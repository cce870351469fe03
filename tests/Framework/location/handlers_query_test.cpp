// The default handler's query side: how a specification finds cached servers, and how they are cleared and marked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handlers_support.h"
#include "kepframework/criteria.h"
#include "support/diagnostics.h"

namespace {

using namespace Keplibhelper400;
using test::BagSet;
using test::cachedBag;
using test::names;
using test::spec;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One pair of addresses with the expected outcome; the test runs each row in both directions.
struct AddressCase {
    const char16_t* a;
    const char16_t* b;
    int order;  // the sign of CMSComparator(a, b)
};

// Reduces a comparison result to -1, 0 or 1, so the tests rely on its sign and not its size: for
// -7 it gives 0 - 1 = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(CMSComparatorTest, OrdersCentralServerAddresses) {
    const AddressCase cases[] = {
        {u"box:6400", u"BOX", 0},              // the default port written out
        {u"box.example.com", u"Box", 0},       // a domain part makes no other server
        {u"box.example.com:6400", u"BOX", 0},  //
        {u"box.example.com:1", u"box:2", -1},  // the port decides first
        {u"box:6401", u"box", 1},              //
        {u"box:x", u"box", -1},                // a port that is no number is -1
        {u"box:", u"box", -1},                 //
        {u"10.0.0.1", u"10.0.0.2", -1},        // numeric addresses are compared whole
        {u"10.0.0.1:6400", u"10.0.0.1", 0},    //
        {u"10.0.0.1", u"10.9.9.9", -1},        //
        {u"alpha", u"beta", -1},               //
    };
    for (const AddressCase& row : cases) {
        const TNLib400::SWCharString a(row.a);
        const TNLib400::SWCharString b(row.b);
        EXPECT_EQ(sign(CMSComparator(a, b)), row.order)
            << TNLib400::SAnsiStringFromWide(a) << " against " << TNLib400::SAnsiStringFromWide(b);
        // Swapping the arguments must flip the sign and leave 0 as it is; a sorted index needs
        // this to find what it stored.
        EXPECT_EQ(sign(CMSComparator(b, a)), -row.order)
            << TNLib400::SAnsiStringFromWide(b) << " against " << TNLib400::SAnsiStringFromWide(a);
    }
}

// Tests the cache without any directory: cache() puts ready-made bags straight into the handler
// and found() queries them. Nothing is built, so each result follows from the bags and the spec
// alone.
class QueryTest : public ::testing::Test {
protected:
    void cache(const test::Bag& bag) { handler->addServer(bag); }
    std::vector<std::u16string> found(const test::Spec& asked, bool validOnly = false) {
        BagSet bags;
        const bool any = handler->queryServer(asked, validOnly, bags);
        // Every query made through here also checks that the returned bool agrees with whether
        // bags were found.
        EXPECT_EQ(any, !bags.empty());
        return names(bags);
    }

    TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
};

TEST_F(QueryTest, NameAndKindLeaveTheGroupOut) {
    test::Bag a = cachedBag(u"a");
    a->SetProperty(WP_SI_GROUP_ID_N, 5);
    cache(a);
    cache(cachedBag(u"b"));
    const test::Spec named = spec(u"a");
    // The bag is in group 5 and the spec forces group 7, so the query would find nothing if the
    // group counted. With both name and kind given, it does not.
    named->setGroup(7);
    named->setGroupMode(ServerSpec::GROUP_FORCED);
    EXPECT_THAT(found(named), ElementsAre(u"a"));
}

TEST_F(QueryTest, AKindWithAGroupFindsItsMembers) {
    for (const char16_t* member : {u"a", u"b"}) {
        test::Bag bag = cachedBag(member);
        bag->SetProperty(WP_SI_GROUP_ID_N, 5);
        cache(bag);
    }
    cache(cachedBag(u"c"));
    cache(cachedBag(u"d", u"cms1", u"@c", AbstractServerHandler::VALID, u"jobserver"));
    // Both modes keep to the members at this level: c has no group and stays out even when the
    // group is merely preferred. Without a group in the spec c appears, while d is still excluded
    // by its kind.
    for (const int mode : {ServerSpec::GROUP_PREFERRED, ServerSpec::GROUP_FORCED}) {
        const test::Spec members = spec(u"");
        members->setGroup(5);
        members->setGroupMode(mode);
        EXPECT_THAT(found(members), ElementsAre(u"a", u"b")) << "group mode " << mode;
    }
    EXPECT_THAT(found(spec(u"")), ElementsAre(u"a", u"b", u"c"));
}

TEST_F(QueryTest, NeitherNameNorKindIsReportedAndStillQueried) {
    cache(cachedBag(u"a", u"cms1"));
    cache(cachedBag(u"b", u"cms2"));
    // Has to exist before the query, whose report it captures. ElementsAre with a single matcher
    // also requires that there is exactly one report.
    const test::CapturedDiagnostics diagnostics;
    // The central server still narrows the search after the report, so b on cms2 is not returned.
    EXPECT_THAT(found(spec(u"", u"", u"cms1")), ElementsAre(u"a"));
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("either name or kind must be specified")));
}

TEST_F(QueryTest, CentralServersMatchWithoutPortOrDomain) {
    cache(cachedBag(u"a", u"Box"));
    cache(cachedBag(u"b", u"box:6401"));
    cache(cachedBag(u"c", u"other"));
    // Letter case and domain are ignored and the missing port means 6400, so this matches `Box`
    // but not `box:6401`.
    EXPECT_THAT(found(spec(u"", u"pageserver", u"BOX.example.com")), ElementsAre(u"a"));
    EXPECT_THAT(found(spec(u"", u"pageserver", u"box:6401")), ElementsAre(u"b"));
    // An empty central server sets no condition, which leaves kind and cluster to decide.
    EXPECT_THAT(found(spec(u"", u"pageserver", u"", u"@c")), ElementsAre(u"a", u"b", u"c"));
    EXPECT_THAT(found(spec(u"", u"pageserver", u"", u"@other")), ElementsAre());
}

TEST_F(QueryTest, AnUnpreferredServerIsAvoidedUnlessItIsTheOnlyOne) {
    const test::Spec avoiding = spec(u"a");
    // With this setting the spec's name says which server to avoid instead of which to find.
    avoiding->getAdditionalConfig()->SetPropShort(WP_SI_SERVER_PREF_N, ServerSpec::SERVER_UNPREFERRED);
    cache(cachedBag(u"a"));
    // Must run before b and c are cached: with a as the sole candidate, avoiding it would leave
    // nothing, so it is returned after all.
    EXPECT_THAT(found(avoiding), ElementsAre(u"a"));
    cache(cachedBag(u"b"));
    cache(cachedBag(u"c"));
    EXPECT_THAT(found(avoiding), ElementsAre(u"b", u"c"));
    // The query leaves the caller's spec unchanged, so the same spec can be used again.
    EXPECT_EQ(avoiding->getName(), u"a");

    const test::Spec preferring = spec(u"a");
    preferring->getAdditionalConfig()->SetPropShort(WP_SI_SERVER_PREF_N, ServerSpec::SERVER_PREFERRED);
    EXPECT_THAT(found(preferring), ElementsAre(u"a"));
}

TEST_F(QueryTest, ValidOnlyKeepsTheValidServers) {
    cache(cachedBag(u"a", u"cms1", u"@c", AbstractServerHandler::VALID));
    cache(cachedBag(u"b", u"cms1", u"@c", AbstractServerHandler::INVALID));
    cache(cachedBag(u"c", u"cms1", u"@c", AbstractServerHandler::INVALID_FAILED));
    test::Bag unmarked = cachedBag(u"d");
    // cachedBag always sets a mark, so it is removed here. A bag without one does not count as
    // valid, yet an unrestricted query still finds it.
    unmarked->RemovePropW(AbstractServerHandler::SERVER_VALID);
    cache(unmarked);
    EXPECT_THAT(found(spec(u""), true), ElementsAre(u"a"));
    EXPECT_THAT(found(spec(u""), false), ElementsAre(u"a", u"b", u"c", u"d"));
}

TEST_F(QueryTest, CriteriaAreParsedOnceForTheSpec) {
    for (const char16_t* name : {u"a", u"b", u"c"}) cache(cachedBag(name));
    const test::Spec asked = spec(u"");
    asked->setCriteria(u"SI_NAME = 'b'");
    EXPECT_THAT(found(asked), ElementsAre(u"b"));
    // The first query stores the parsed criteria in the spec, where later queries pick them up.
    ASSERT_TRUE(asked->getOperator());

    // The spec's parsed criteria are what counts from now on, not its text.
    TNLib400::CSmartRefCountPtr<AbstractOperator> other;
    ASSERT_TRUE(QueryParser::parse(u"propertyListContains(SI_NAME, c)", other));
    // The text still asks for b. Finding c shows that the stored operator is used and the text is
    // not parsed again; changing the criteria of a spec already queried therefore takes more than
    // setting new text.
    asked->setOperator(other);
    EXPECT_THAT(found(asked), ElementsAre(u"c"));
}

TEST_F(QueryTest, CriteriaThatDoNotParseAddNothingAndAreParsedAgain) {
    for (const char16_t* name : {u"a", u"b"}) cache(cachedBag(name));
    const test::Spec asked = spec(u"");
    // There is no operator between the property and the value, so parsing fails. The query then
    // runs without the criteria and returns both servers instead of none.
    asked->setCriteria(u"SI_NAME 'b'");
    const test::CapturedDiagnostics diagnostics;
    EXPECT_THAT(found(asked), ElementsAre(u"a", u"b"));
    EXPECT_FALSE(asked->getOperator());
    TNLib400::CSmartRefCountPtr<QBQuery> query = new QBQuery;
    // The failure left no operator in the spec, so this second call parses the text again. It
    // returns false and adds no term to the query.
    EXPECT_FALSE(handler->processCriteria(asked, query));
    EXPECT_TRUE(query->getTerms().empty());
    std::size_t reported = 0;
    for (const std::string& text : diagnostics.assertions()) {
        // Adds 1 for a matching report and 0 for any other. One comes from the query in found()
        // and one from the direct call, which makes 2.
        reported += text.find("Failed to parse the criteria due to syntax error") != std::string::npos;
    }
    EXPECT_EQ(reported, 2U);
}

TEST_F(QueryTest, CriteriaWithoutTextAddNoTerm) {
    TNLib400::CSmartRefCountPtr<QBQuery> query = new QBQuery;
    // True means that nothing went wrong, not that a term was added; false is what criteria that
    // fail to parse give.
    EXPECT_TRUE(handler->processCriteria(spec(u"a"), query));
    EXPECT_TRUE(query->getTerms().empty());
}

TEST_F(QueryTest, InvalidatingAndClearingReachEveryCentralServer) {
    const test::Bag first = cachedBag(u"a", u"cms1");
    const test::Bag second = cachedBag(u"A", u"cms2");
    const test::Bag other = cachedBag(u"b", u"cms1");
    for (const test::Bag& bag : {first, second, other}) cache(bag);

    // The spec names no central server and letter case is ignored, so `a` on cms1 and `A` on cms2
    // are both reached.
    handler->invalidateServer(spec(u"a"));
    // The marks are read through the test's own pointers, which works because the handler keeps
    // these very bags and not copies.
    EXPECT_EQ(test::validity(first), AbstractServerHandler::INVALID_FAILED);
    EXPECT_EQ(test::validity(second), AbstractServerHandler::INVALID_FAILED);
    EXPECT_EQ(test::validity(other), AbstractServerHandler::VALID);
    // Invalidating only marks servers and leaves them cached; clearing, below, is what removes
    // them.
    EXPECT_EQ(handler->getServers()->size(), 3U);

    handler->clearServerInfo(spec(u"a"));
    BagSet left;
    handler->getServers()->bags(left);
    EXPECT_THAT(names(left), ElementsAre(u"b"));
}

TEST_F(QueryTest, ClearingKeepsToTheSpecsCentralServer) {
    cache(cachedBag(u"a", u"cms1"));
    cache(cachedBag(u"a", u"cms2"));
    // `cms2:6400` is the same central server as `cms2`, so the bag there goes and the one of the
    // same name on cms1 stays.
    handler->clearServerInfo(spec(u"a", u"pageserver", u"cms2:6400"));
    BagSet left;
    handler->getServers()->bags(left);
    // Stops the test if the count is wrong, since the next line dereferences the first bag.
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(test::text(*left.begin(), AbstractServerHandler::DMR_NAME), u"cms1");
}

TEST_F(QueryTest, QueryClusterFindsEveryServerOfTheKind) {
    for (const char16_t* name : {u"a", u"b"}) cache(cachedBag(name));
    BagSet bags;
    // The spec names a, but a cluster query disregards the name and also returns b.
    EXPECT_TRUE(handler->queryCluster(spec(u"a", u"pageserver", u"", u"@c"), false, bags));
    EXPECT_THAT(names(bags), ElementsAre(u"a", u"b"));
}

TEST_F(QueryTest, FillServerSpecCompletesFromTheBag) {
    const test::Bag bag = cachedBag(u"a", u"cms1:6401", u"@c", AbstractServerHandler::VALID, u"jobserver");
    test::Spec unkinded = spec(u"", u"");
    // An empty kind is filled in from the bag, along with name, central server and cluster.
    handler->fillServerSpec(bag, unkinded);
    EXPECT_EQ(unkinded->getName(), u"a");
    EXPECT_EQ(unkinded->getKind(), u"jobserver");
    EXPECT_EQ(unkinded->getCMS(), u"cms1:6401");
    EXPECT_EQ(unkinded->getCluster(), u"@c");

    test::Spec kinded = spec(u"", u"pageserver", u"old", u"@old");
    const test::Bag bare = new CPropWireObject;
    // The bag has no properties, yet name, central server and cluster are still overwritten, so
    // `old` and `@old` become empty. The kind already in the spec survives.
    handler->fillServerSpec(bare, kinded);
    EXPECT_EQ(kinded->getKind(), u"pageserver");
    EXPECT_EQ(kinded->getName(), u"");
    EXPECT_EQ(kinded->getCMS(), u"");
    EXPECT_EQ(kinded->getCluster(), u"");
}

TEST_F(QueryTest, QueryTakesExactlyTheGivenTerms) {
    cache(cachedBag(u"a", u"cms1"));
    cache(cachedBag(u"b", u"cms2"));
    BagSet bags;
    // query() works on raw terms and adds no condition of its own for kind, name or validity.
    EXPECT_TRUE(handler->query({{AbstractServerHandler::DMR_NAME, u"cms2"}}, bags));
    EXPECT_THAT(names(bags), ElementsAre(u"b"));
    // No terms means no restriction, so every cached bag matches. The set still held b from the
    // query before, and b is not counted twice.
    EXPECT_TRUE(handler->query({}, bags));
    EXPECT_EQ(bags.size(), 2U);
}

TEST(HandlerSetUpTest, RefusesEmptyNamesAndUnknownIds) {
    const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
    const test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(handler->addQueryProperty(u""));
    // An id that belongs to no known property. The message gives it in decimal: 0x0FFFFFF0 is
    // 268435440.
    EXPECT_FALSE(handler->addQueryProperty(0x0FFFFFF0));
    EXPECT_FALSE(handler->addIndexProperty(u""));
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre(HasSubstr("addQueryProperty - the property name is empty"),
                            HasSubstr("Failed to find the property name for property id: 268435440"),
                            HasSubstr("addIndexProperty - the property name is empty")));
}

TEST(HandlerSetUpTest, UnequalIndexListsAreReportedAndUsed) {
    // Created before the handler because the constructor itself makes the report.
    const test::CapturedDiagnostics diagnostics;
    const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler =
        new AbstractServerHandler({WP_SI_NAME_N, WP_SI_CUID_N}, {defaultComparator});
    EXPECT_THAT(diagnostics.assertions(),
                Contains(HasSubstr("indexes.GetSize() == comparators.GetSize(): Length should be equal")));
    handler->addServer(cachedBag(u"a"));
    BagSet bags;
    // Two properties came with one comparator, and the name index still works: `A` finds the
    // server cached as `a`, as the default comparator ignores case.
    EXPECT_TRUE(handler->query({{WP_SI_NAME_N, u"A"}}, bags));
}

TEST(HandlerSetUpTest, AnIndexAddedByNameServesQueries) {
    const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
    // The property name is recognised in lower case too. The value asked for below differs from
    // the cached `IOR:not-a-reference` in case alone, and the new index still finds it.
    EXPECT_TRUE(handler->addIndexProperty(u"si_server_ior"));
    handler->addServer(cachedBag(u"a"));
    BagSet bags;
    EXPECT_TRUE(handler->query({{WP_SI_SERVER_IOR_N, u"ior:NOT-A-REFERENCE"}}, bags));
}

}  // namespace
