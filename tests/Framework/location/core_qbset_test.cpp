/*
 * Checks how QBSet stores property bags, refuses duplicates and answers queries that pair property
 * ids with texts. Helpers build the input: bagOf() and setList() fill bags through setValue(),
 * withAny() adds a value that has no text, and queryOf() collects terms. The bags go into a set
 * with or without indexes, and run() sends the query and checks the returned flag against the
 * result. An index has to answer as its comparator does, so two tests repeat their rows with and
 * without one. Tests share no state, and a CapturedDiagnostics must exist before the calls whose
 * reports it collects.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "kepframework/qbset.h"
#include "keplibhelper/wireobjhelper.h"
#include "support/any.h"
#include "support/diagnostics.h"
#include "tnlib/date_time.h"

namespace Keplibhelper400 {
namespace {

using testing::IsEmpty;
using TNLib400::CSmartRefCountPtr;
using TNLib400::makeRef;
using TNLib400::SIArray;
using TNLib400::SWCharString;
using Bag = CPropWireObject::Ptr;

constexpr std::int32_t kName = WP_SI_NAME_N;
constexpr std::int32_t kKind = WP_SI_SERVER_KIND_N;
constexpr std::int32_t kId = WP_SI_ID_N;
constexpr std::int32_t kDisabled = WP_SI_DISABLED_N;
constexpr std::int32_t kMembers = WP_SI_GROUP_MEMBERS_N;
// The test on unreadable values expects reports that spell this id as 1924, so another id here
// means other texts there.
constexpr std::int32_t kLoad = WP_SI_VALUE_N;
constexpr std::int32_t kStamp = WP_SI_TIMESTAMP_N;
constexpr std::int32_t kPort = WP_SI_PORT_N;

using Value = std::variant<const char16_t*, std::int32_t, bool, double, std::int16_t, TNLib400::SDateTime>;

/// 2026-12-29 08:30:00 UTC and `milliseconds`.
TNLib400::SDateTime stampAt(int milliseconds) {
    return {TNLib400::SDate(2026, 12, 29), TNLib400::STime(8, 30, 0, milliseconds)};
}

void setValue(CPropWireObject& bag, std::int32_t id, const Value& value) {
    std::visit([&](auto v) { bag.SetProperty(id, v); }, value);
}

Bag bagOf(std::initializer_list<std::pair<std::int32_t, Value>> properties) {
    Bag bag = makeRef<CPropWireObject>();
    for (const auto& [id, value] : properties) setValue(*bag, id, value);
    return bag;
}

/// A list of `elements` under `id`; an element that is a list itself is given by a nested initializer.
struct Element {
    Element(const char16_t* text) : value(text) {}
    Element(std::initializer_list<const char16_t*> texts) : nested(texts) {}
    Value value = u"";
    std::vector<const char16_t*> nested;
};

// Writes the count, then the elements under ids from listElementId(1) upward. A nested element
// recurses and numbers its own elements from 1 again: for a, {x, y}, c the outer total is 3 and
// the inner one 2. An empty list gets the total 0 and nothing else.
void setList(CPropWireObject& bag, std::int32_t id, const std::vector<Element>& elements) {
    bag.AddPropertyBag(id);
    Bag list;
    // The writes below go through this pointer and have to land in the bag just added. A failed
    // ASSERT_EQ leaves setList() but not the calling test.
    ASSERT_EQ(bag.GetPropertyBag(id, list), CPropWireObject::eNoError);
    list->SetProperty(WP_SI_TOTAL_N, static_cast<std::int32_t>(elements.size()));
    std::int32_t number = 0;
    for (const Element& element : elements) {
        const std::int32_t elementId = listElementId(++number);
        if (element.nested.empty()) {
            setValue(*list, elementId, element.value);
            continue;
        }
        std::vector<Element> inner(element.nested.begin(), element.nested.end());
        setList(*list, elementId, inner);
    }
}

Bag server(const char16_t* name, const char16_t* kind) {
    return bagOf({{kName, name}, {kKind, kind}});
}

/// A bag with a property that has no text: an Any that holds a narrow string.
Bag withAny(Bag bag, std::int32_t id) {
    bag->SetPropAny(id, test::anyOf("narrow"));
    return bag;
}

CSmartRefCountPtr<QBQuery> queryOf(std::initializer_list<std::pair<std::int32_t, const char16_t*>> terms) {
    auto query = makeRef<QBQuery>();
    for (const auto& [id, value] : terms) query->addTerm(id, value);
    return query;
}

// Holds the flag against the result: true goes with at least one bag, false with none. EXPECT_EQ
// lets the test continue, so the caller's own comparison still runs.
QBBagSet run(QBSet& set, const CSmartRefCountPtr<QBQuery>& query) {
    QBBagSet results;
    const bool found = set.query(query, results);
    EXPECT_EQ(found, !results.empty());
    return results;
}

TEST(QBSet, EmptyQueryMatchesEveryBagOfANonEmptySet) {
    QBSet empty(SIArray<std::int32_t>{kName});
    EXPECT_THAT(run(empty, makeRef<QBQuery>()), IsEmpty());
    EXPECT_THAT(run(empty, queryOf({{kName, u"a"}})), IsEmpty());

    QBSet set(SIArray<std::int32_t>{kName});
    const Bag a = server(u"a", u"pageserver");
    const Bag b = server(u"b", u"pageserver");
    EXPECT_TRUE(set.add(a));
    EXPECT_TRUE(set.add(b));
    EXPECT_EQ(run(set, makeRef<QBQuery>()), (QBBagSet{a, b}));
    EXPECT_EQ(set.size(), 2U);
}

struct TermCase {
    std::int32_t id;
    SWCharString value;
    bool matches;
};

/// Every case is run on a set with an index on the term's property and on one without.
TEST(QBSet, MatchesTermsOnTextsOfEachSupportedType) {
    const test::CapturedDiagnostics diagnostics;
    const Bag bag = bagOf({{kKind, u"pageserver"},
                           {kId, 7},
                           {kDisabled, true},
                           {kLoad, 0.5},
                           {kPort, std::int16_t{-6401}},
                           {kStamp, stampAt(5)}});
    setList(*bag, kMembers, {u"a", {u"x", u"y"}, u"c"});
    withAny(bag, kName);
    // Takes part in each run beside the filled bag. No row may find it, so a list of no elements
    // matches no member text.
    const Bag emptyList = server(u"empty", u"k");
    setList(*emptyList, kMembers, {});

    // Letter case is ignored, but otherwise the text has to agree in full: 7 is not found as 07,
    // true is found as 1, and a time stamp needs its three digits of milliseconds. A list matches
    // if one of its elements does, nested ones included, so y is found inside the second element.
    // The Any has no text at all, so even the empty text does not find it.
    const TermCase cases[] = {
        {kKind, u"PAGESERVER", true},
        {kKind, u"pageserver ", false},
        {kId, u"7", true},
        {kId, u"07", false},
        {kDisabled, u"1", true},
        {kDisabled, u"true", false},
        {kMembers, u"a", true},
        {kMembers, u"y", true},
        {kMembers, u"C", true},
        {kMembers, u"b", false},
        {kLoad, u"0.5", true},
        {kLoad, u"0.50", false},
        {kPort, u"-6401", true},
        {kStamp, u"2026-12-29 08:30:00.005", true},
        {kStamp, u"2026-12-29 08:30:00", false},
        {kName, u"", false},
        {kName, u"narrow", false},
    };
    for (const bool indexed : {true, false}) {
        for (const TermCase& term : cases) {
            QBSet set;
            if (indexed) set.addIndex(term.id, defaultComparator);
            set.add(bag);
            set.add(emptyList);
            auto query = makeRef<QBQuery>();
            query->addTerm(term.id, term.value);
            EXPECT_EQ(run(set, query), term.matches ? QBBagSet{bag} : QBBagSet{})
                << testing::PrintToString(term.value) << (indexed ? " indexed" : " unindexed");
        }
    }
}

TEST(QBSet, TypedTermsGiveTheTextsOfTheValues) {
    QBSet set(SIArray<std::int32_t>{kId});
    const Bag bag = bagOf({{kId, 7}, {kDisabled, true}});
    set.add(bag);
    auto query = makeRef<QBQuery>();
    query->addTerm(kId, std::int32_t{7});
    query->addTerm(kDisabled, true);
    EXPECT_EQ(run(set, query), QBBagSet{bag});
    // Replaces the term for true, since a query holds one value for each property. It now asks for
    // the text 0, the bag gives 1, and nothing is left.
    query->addTerm(kDisabled, false);
    EXPECT_THAT(run(set, query), IsEmpty());
}

TEST(QBSet, AnIndexedValueThatNoBagHasEndsTheQuery) {
    QBSet set(SIArray<std::int32_t>{kKind});
    {
        // Takes whatever add() reports and ends with this block, so the emptiness check below sees
        // reports of the query alone.
        const test::CapturedDiagnostics adding;
        set.add(withAny(bagOf({{kKind, u"pageserver"}}), kLoad));
    }
    const test::CapturedDiagnostics diagnostics;
    EXPECT_THAT(run(set, queryOf({{kKind, u"jobserver"}, {kLoad, u"0.5"}})), IsEmpty());
    // The term on the unreadable property would have been reported, had it been looked at.
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
    // This kind is in the index, so the bag stays a candidate and its kLoad is read. That reports
    // the Any, which matches no term.
    EXPECT_THAT(run(set, queryOf({{kKind, u"pageserver"}, {kLoad, u"0.5"}})), IsEmpty());
    EXPECT_THAT(diagnostics.assertions(), testing::Contains(testing::HasSubstr("an Any is not supported")));
}

TEST(QBSet, IntersectsSeveralIndexesAndFiltersTheRest) {
    QBSet set(SIArray<std::int32_t>{kName, kKind});
    std::vector<Bag> bags;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
        for (const char16_t* kind : {u"pageserver", u"jobserver"}) {
            // The size is read before the push, so bags 0, 2 and 4 get true and the others false.
            // The kind alternates in step, which makes the even bags the page servers.
            bags.push_back(bagOf({{kName, name}, {kKind, kind}, {kId, bags.size() % 2 == 0}}));
            set.add(bags.back());
        }
    }
    // The name b gives bags 2 and 3, the kind jobserver gives 1, 3 and 5, and bag 3 is the one in
    // both.
    EXPECT_EQ(run(set, queryOf({{kName, u"b"}, {kKind, u"jobserver"}})), QBBagSet{bags[3]});
    EXPECT_EQ(run(set, queryOf({{kKind, u"pageserver"}, {kId, u"1"}})), (QBBagSet{bags[0], bags[2], bags[4]}));
    EXPECT_EQ(run(set, queryOf({{kName, u"c"}, {kId, u"0"}})), QBBagSet{bags[5]});
}

// Equality covers the whole content, nested lists included, and ignores letter case in texts. The
// order of list elements counts, and so does a missing property.
TEST(QBSet, RefusesTheSameBagOrOneOfEqualContent) {
    QBSet set(SIArray<std::int32_t>{kName});
    const Bag bag = server(u"a", u"pageserver");
    setList(*bag, kMembers, {u"x", u"y"});
    ASSERT_TRUE(set.add(bag));
    EXPECT_FALSE(set.add(bag));

    const Bag sameContent = server(u"A", u"PageServer");
    setList(*sameContent, kMembers, {u"X", u"y"});
    EXPECT_FALSE(set.add(sameContent));
    EXPECT_TRUE(set.contains(sameContent));

    const Bag otherOrder = server(u"a", u"pageserver");
    setList(*otherOrder, kMembers, {u"y", u"x"});
    EXPECT_TRUE(set.add(otherOrder));
    // What this bag has also stands in the first one, so a comparison that walked the new bag's
    // properties alone would refuse it.
    const Bag fewer = server(u"a", u"pageserver");
    EXPECT_TRUE(set.add(fewer));
    EXPECT_EQ(set.size(), 3U);
}

/// Servers as the handlers cache them carry a time stamp and numbers of other kinds; those compare by value too.
TEST(QBSet, ComparesDateTimesAndOtherNumbersByValue) {
    const test::CapturedDiagnostics diagnostics;
    const auto stamped = [](int milliseconds, double load, std::int16_t port) {
        return bagOf({{kName, u"a"}, {kStamp, stampAt(milliseconds)}, {kLoad, load}, {kPort, port}});
    };
    struct Case {
        Bag bag;
        bool added;
    };
    QBSet set(SIArray<std::int32_t>{kName, kStamp});
    // Counted from 0, row 1 repeats row 0 and row 5 repeats row 3, so both are refused. Rows 2, 3
    // and 4 differ from row 0 in one value each, which leaves four bags.
    const Case cases[] = {
        {stamped(250, 0.5, 6401), true},  {stamped(250, 0.5, 6401), false}, {stamped(251, 0.5, 6401), true},
        {stamped(250, 0.25, 6401), true}, {stamped(250, 0.5, 6402), true},  {stamped(250, 0.25, 6401), false},
    };
    for (const Case& row : cases) EXPECT_EQ(set.add(row.bag), row.added);
    EXPECT_EQ(set.size(), 4U);
    EXPECT_EQ(run(set, queryOf({{kStamp, u"2026-12-29 08:30:00.251"}})), QBBagSet{cases[2].bag});
    set.remove(stamped(251, 0.5, 6401));
    EXPECT_EQ(set.size(), 3U);
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
}

// A value that cannot be compared makes its bag unequal to the other, so add() takes both although
// they are built alike. The index lies on the unreadable property itself, and the bags enter the
// set all the same.
TEST(QBSet, BagsWithAnUnreadableValueAreNeverEqual) {
    const test::CapturedDiagnostics diagnostics;
    QBSet set(SIArray<std::int32_t>{kLoad});
    EXPECT_TRUE(set.add(withAny(bagOf({{kName, u"a"}}), kLoad)));
    EXPECT_TRUE(set.add(withAny(bagOf({{kName, u"a"}}), kLoad)));
    EXPECT_EQ(set.size(), 2U);
    EXPECT_THAT(diagnostics.assertions(),
                testing::Contains("false: property with id 1924 should exist in the passing property bag"));
    EXPECT_THAT(diagnostics.assertions(), testing::Contains("bFound: The property should exist: 1924"));
}

TEST(QBSet, RemovesTheBagItselfOrTheOneOfEqualContent) {
    QBSet set(SIArray<std::int32_t>{kName});
    const Bag a = server(u"a", u"pageserver");
    const Bag b = server(u"b", u"pageserver");
    set.add(a);
    set.add(b);

    set.remove(server(u"x", u"pageserver"));
    EXPECT_EQ(set.size(), 2U);
    set.remove(server(u"A", u"pageserver"));
    EXPECT_EQ(set.size(), 1U);
    EXPECT_THAT(run(set, queryOf({{kName, u"a"}})), IsEmpty());
    set.remove(b);
    EXPECT_EQ(set.size(), 0U);
    // The one reference left is the local variable's, so neither the set nor its index still holds
    // the bag.
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(b->refCount(), 1);

    // Taken out of the index too: a bag of the same name comes back alone.
    const Bag again = server(u"a", u"jobserver");
    set.add(again);
    EXPECT_EQ(run(set, queryOf({{kName, u"a"}})), QBBagSet{again});
}

TEST(QBSet, ContainsAllNeedsNoMoreBagsThanItHolds) {
    QBSet set;
    set.add(server(u"a", u"k"));
    EXPECT_TRUE(set.containsAll({server(u"a", u"k")}));
    // Both bags asked for equal the single one held, as k and K are the same text here, yet two
    // are more than the set has.
    EXPECT_FALSE(set.containsAll({server(u"a", u"k"), server(u"a", u"K")}));
    EXPECT_FALSE(set.containsAll({server(u"b", u"k")}));
}

TEST(QBSet, GetGivesOneMatchOrNull) {
    QBSet set(SIArray<std::int32_t>{kKind});
    const Bag a = server(u"a", u"pageserver");
    const Bag b = server(u"b", u"pageserver");
    set.addAll({a, b});
    const Bag found = set.get(kKind, u"PageServer");
    // Two bags match, and which one get() picks is left open. A value that no bag has gives null,
    // with an index as for kKind or without one as for kName.
    EXPECT_TRUE(found == a || found == b);
    EXPECT_FALSE(set.get(kKind, u"jobserver"));
    EXPECT_FALSE(set.get(kName, u"c"));
    EXPECT_EQ(set.get(kName, u"b"), b);
}

TEST(QBSet, BagsAndQueryReplaceTheirOutput) {
    QBSet set;
    const Bag a = server(u"a", u"k");
    set.add(a);
    QBBagSet out{server(u"stale", u"k")};
    set.bags(out);
    EXPECT_EQ(out, QBBagSet{a});
    out.insert(server(u"stale", u"k"));
    EXPECT_FALSE(set.query(queryOf({{kName, u"none"}}), out));
    EXPECT_THAT(out, IsEmpty());
}

// Compares the part before the first colon, so box:6401 equals BOX. Without a colon find() gives
// npos and substr() takes the whole text.
int sameHost(const SWCharString& a, const SWCharString& b) {
    return TNLib400::compareNoCase(a.substr(0, a.find(u':')), b.substr(0, b.find(u':')));
}

// Calls any two texts equal, so an index that uses it finds its bags whatever is asked, which
// shows the comparator in force.
int allEqual(const SWCharString&, const SWCharString&) {
    return 0;
}

TEST(QBSet, AnIndexDecidesByItsOwnComparator) {
    QBSet set(SIArray<std::int32_t>{kName}, SIArray<QBComparator>{sameHost});
    const Bag bag = server(u"box:6401", u"dmr");
    set.add(bag);
    EXPECT_EQ(run(set, queryOf({{kName, u"BOX"}})), QBBagSet{bag});
    EXPECT_EQ(run(set, queryOf({{kName, u"box:7000"}})), QBBagSet{bag});
    set.remove(bag);
    EXPECT_THAT(run(set, queryOf({{kName, u"box"}})), IsEmpty());

    // A second index for the same id changes nothing.
    QBSet kept;
    kept.addIndex(kKind, allEqual);
    kept.addIndex(kKind, defaultComparator);
    kept.add(bag);
    // The bag's kind is dmr, so this text finds it through allEqual and would miss it with the
    // default comparator.
    EXPECT_EQ(run(kept, queryOf({{kKind, u"anything"}})), QBBagSet{bag});
}

int caseSensitive(const SWCharString& a, const SWCharString& b) {
    return a.compare(b);
}

struct FoldingCase {
    const char16_t* held;
    const char16_t* asked;
    /// Whether the name is a list of one element, as propertyListContains() asks it.
    bool list;
    QBComparator comparator;
    bool same;
};

Bag named(const char16_t* name, bool list) {
    if (!list) return bagOf({{kName, name}});
    Bag bag = makeRef<CPropWireObject>();
    setList(*bag, kName, {name});
    return bag;
}

/// A set that indexes the name with the row's comparator answers as that comparator finds; with the default one it
/// answers as a set without an index does. U+212A is the Kelvin sign.
TEST(QBSet, AnIndexFindsWhatItsComparatorFindsEqual) {
    // The pairs reach beyond ASCII: accented letters, sigma with its final form, and U+10400 with
    // U+10428, which take two UTF-16 units each, so folding single units would not join them. The
    // last two rows show a case-sensitive index separating what the default one joins.
    const FoldingCase cases[] = {
        {u"\u00C9", u"\u00E9", false, defaultComparator, true},
        {u"caf\u00C9", u"caf\u00E9", true, defaultComparator, true},
        {u"\u03A3", u"\u03C3", false, defaultComparator, true},
        {u"\u03C2", u"\u03A3", false, CaseInsensComparator, true},
        {u"k", u"\u212A", false, defaultComparator, true},
        {u"\U00010400", u"\U00010428", false, defaultComparator, true},
        {u"\u00C9", u"\u00E9", false, caseSensitive, false},
        {u"\u00C9", u"\u00C9", false, caseSensitive, true},
    };
    for (const FoldingCase& row : cases) {
        for (const bool indexed : {true, false}) {
            // Without an index the default folding applies, and the row with U+00C9 against U+00E9
            // would give the opposite answer.
            if (!indexed && row.comparator == caseSensitive) continue;
            const std::string shown = testing::PrintToString(SWCharString(row.held)) + " against " +
                                      testing::PrintToString(SWCharString(row.asked)) +
                                      (indexed ? " indexed" : " unindexed");
            QBSet set = indexed ? QBSet(SIArray<std::int32_t>{kName}, SIArray<QBComparator>{row.comparator}) : QBSet();
            const Bag held = named(row.held, row.list);
            set.add(held);
            const Bag asked = named(row.asked, row.list);

            EXPECT_EQ(run(set, queryOf({{kName, row.asked}})), row.same ? QBBagSet{held} : QBBagSet{}) << shown;
            EXPECT_EQ(set.get(kName, row.asked), row.same ? held : Bag()) << shown;
            EXPECT_EQ(set.contains(asked), row.same) << shown;
            EXPECT_EQ(set.containsAll({asked}), row.same) << shown;
            // Removal works on a copy so that the set still holds its bag for the add() below,
            // which comes last because it may change the set.
            QBSet removing(set);
            removing.remove(asked);
            EXPECT_EQ(removing.size(), row.same ? 0U : 1U) << shown;
            EXPECT_EQ(set.add(asked), !row.same) << shown;
            EXPECT_EQ(set.size(), row.same ? 1U : 2U) << shown;
        }
    }
}

TEST(QBSet, ReportsComparatorsThatDoNotPairWithTheIds) {
    const test::CapturedDiagnostics diagnostics;
    // Two ids come with one comparator. The mismatch is reported once, and the comparator still
    // goes to the first id, so zzz finds the bag by name. The second id does not get allEqual, so
    // zzz finds nothing by kind.
    QBSet set(SIArray<std::int32_t>{kName, kKind}, SIArray<QBComparator>{allEqual});
    EXPECT_THAT(
        diagnostics.assertions(),
        testing::ElementsAre("size == comparatorSize: The size of id list and comparator list should be equal"));
    const Bag bag = server(u"a", u"pageserver");
    set.add(bag);
    EXPECT_EQ(run(set, queryOf({{kName, u"zzz"}})), QBBagSet{bag});
    EXPECT_THAT(run(set, queryOf({{kKind, u"zzz"}})), IsEmpty());
}

TEST(QBSet, CopiesAreIndependent) {
    QBSet set(SIArray<std::int32_t>{kName});
    const Bag a = server(u"a", u"k");
    set.add(a);
    QBSet copy(set);
    const Bag b = server(u"b", u"k");
    // The copy gains b and loses a. Storage or an index shared with the original would show in the
    // queries on it below.
    copy.add(b);
    copy.remove(a);
    EXPECT_EQ(run(set, queryOf({{kName, u"a"}})), QBBagSet{a});
    EXPECT_THAT(run(set, queryOf({{kName, u"b"}})), IsEmpty());
    EXPECT_EQ(run(copy, queryOf({{kName, u"b"}})), QBBagSet{b});
    set = copy;
    EXPECT_EQ(run(set, queryOf({{kName, u"b"}})), QBBagSet{b});
}

// Adding, querying and comparing all read the bag's lists, and a list knows its parent. A
// reference kept by that work would hold the bag's count above 1, and the bag would outlive the
// inner scope while the list still had a parent.
TEST(QBSet, ReadingListsLeavesNoCycleBehind) {
    Bag list;
    {
        const Bag bag = server(u"a", u"k");
        setList(*bag, kMembers, {u"x", {u"y", u"z"}});
        {
            QBSet set(SIArray<std::int32_t>{kMembers});
            set.add(bag);
            EXPECT_EQ(run(set, queryOf({{kMembers, u"z"}})), QBBagSet{bag});
            EXPECT_FALSE(set.contains(server(u"a", u"k")));
        }
        EXPECT_EQ(bag->refCount(), 1);
        ASSERT_EQ(bag->GetPropertyBag(kMembers, list), CPropWireObject::eNoError);
        EXPECT_TRUE(list->getParent());
    }
    // The bag went with its last reference, so the list that was read from it is on its own.
    EXPECT_FALSE(list->getParent());
    EXPECT_EQ(list->refCount(), 1);
}

// A second addTerm() for an id overwrites the first, removing an absent id does nothing, and a
// number is kept as its text. The copy keeps its two terms when the source is cleared.
TEST(QBQuery, KeepsOneValueForEachProperty) {
    QBQuery query;
    query.addTerm(kName, u"a");
    query.addTerm(kName, u"b");
    query.removeTerm(kKind);
    query.addTerm(kId, std::int32_t{-12});
    EXPECT_EQ(query.getTerms(), (TNLib400::SIMap<std::int32_t, SWCharString>{{kName, u"b"}, {kId, u"-12"}}));
    const QBQuery copy(query);
    query.clear();
    EXPECT_THAT(query.getTerms(), IsEmpty());
    EXPECT_EQ(copy.getTerms().size(), 2U);
}

TEST(QueryTerm, KeepsItsValueAsText) {
    const QueryTerm number(kId, std::int32_t{42});
    EXPECT_EQ(number.getID(), kId);
    std::int32_t value = 5;
    EXPECT_TRUE(number.getValue(value));
    EXPECT_EQ(value, 5);
    bool flag = false;
    EXPECT_FALSE(number.getValue(flag));
    EXPECT_TRUE(QueryTerm(kDisabled, true).getValue(flag));
    EXPECT_FALSE(QueryTerm(kName, u"x").getValue(value));
    SWCharString text = u"kept";
    EXPECT_TRUE(QueryTerm(kName, u"x").getValue(text));
    EXPECT_EQ(text, u"kept");
}

}  // namespace
}  // namespace Keplibhelper400
