/*
 * Checks how typed parameters are read out of nested property bags. A test builds a bag by hand,
 * wraps it in a declared set (SICRParamSet) or an actual one (SICARParamSet), looks a parameter up
 * by name and reads it through the getter of its kind. Two tests give the same bag to both set
 * types to show where they disagree. The reader tests work one level higher, where bags of edges
 * become ids, names and whole sets. List elements are numbered from one and a separate total
 * bounds the look-up, so a list filled by hand must set both.
 */
#include "params_fixtures.h"

namespace test {
namespace {

using testing::ElementsAre;

// Converts the names to plain strings so that gmock can compare them and print them when a test
// fails.
std::vector<std::string> textsOf(const SIArray<SWCharString>& names) {
    std::vector<std::string> texts;
    for (const SWCharString& name : names) texts.push_back(text(name));
    return texts;
}

TEST(ReadParams, TheKindOfAParameterComesFromItsValue) {
    // The number sits under the default key and there is no value key. The declared set takes the
    // kind from the default and says long; the actual set ignores the default and says unknown.
    CWireObject defaultOnly = withValue(u"DefaultOnly", std::int32_t{3}, WP_SI_DEFAULT_VALUE_N);
    CWireObject refused = named(u"Refused");
    // The refused value is the one typed item here. The actual set takes its kind from it, a
    // string, while the declared set finds nothing to go by.
    refused.SetPropBag(WP_SI_ERROR_DESCRIPTION_N).SetPropString(WP_SI_BAD_VALUE_N, u"x");
    CWireObject nested = named(u"Nested");
    nested.SetPropBag(WP_SI_VALUE_N) = numbered({});
    const CWireObject params =
        numbered({withValue(u"Long", std::int32_t{1}), withValue(u"Double", 1.5), withValue(u"Text", u"a"),
                  withValue(u"Flag", true), nested, defaultOnly, refused, named(u"Bare")});
    const SICRParamSet declared(shared(params), u"Cache", SIConfigHelper::eServiceEdges);
    const SICARParamSet actual(shared(params), u"Cache", SIConfigHelper::eServiceEdges);
    // Each test pairs the kind predicate with its getter, so a parameter that claims to be long
    // but hands out no long object does not count as "long". It ends as "?", which matches no row.
    const auto kindOf = [](const auto& param) -> std::string {
        if (!param) return "none";
        if (param->isLong() && param->getLong()) return "long";
        if (param->isDouble() && param->getDouble()) return "double";
        if (param->isString() && param->getString()) return "string";
        if (param->isParamSet() && param->getParamSet()) return "set";
        return param->isUnknownType() ? "unknown" : "?";
    };
    const struct {
        const char16_t* name;
        const char* declaredKind;
        const char* actualKind;
    } cases[] = {
        {u"Long", "long", "long"},         {u"Double", "double", "double"}, {u"Text", "string", "string"},
        {u"Flag", "unknown", "unknown"},   {u"Nested", "set", "set"},       {u"DefaultOnly", "long", "unknown"},
        {u"Refused", "unknown", "string"}, {u"Bare", "unknown", "unknown"}, {u"long", "none", "none"},
    };
    // The last row asks for "long" where the bag holds "Long": names are matched with case, so
    // both sets return no parameter at all, which differs from one of unknown kind.
    for (const auto& row : cases) {
        EXPECT_EQ(kindOf(declared.getParam(row.name)), row.declaredKind) << text(row.name);
        EXPECT_EQ(kindOf(actual.getParam(row.name)), row.actualKind) << text(row.name);
    }
}

TEST(ReadParams, ALookUpFindsTheFirstOfTwoNamesAndSkipsGaps) {
    CWireObject params;
    // Element 2 is left out on purpose while the total says 3. The look-up and the listing must
    // step over the hole and go on to element 3.
    params.SetPropBag(listElementId(1)) = withValue(u"A", std::int32_t{1});
    params.SetPropBag(listElementId(3)) = withValue(u"A", std::int32_t{3});
    params.SetPropLong(WP_SI_TOTAL_N, 3);
    const SICRParamSet set(shared(params), u"Cache", SIConfigHelper::eServiceEdges);
    std::int32_t value = 0;
    const auto param = set.getParam(u"A");
    ASSERT_TRUE(param && param->getLong()->getValue(value));
    EXPECT_EQ(value, 1);
    // The array starts with an entry to show that getParamList appends. Both parameters called A
    // are listed, although getParam can reach just the first.
    SIArray<SWCharString> names{u"earlier"};
    EXPECT_TRUE(set.getParamList(names));
    EXPECT_THAT(textsOf(names), ElementsAre("earlier", "A", "A"));

    // A total of zero or below makes the list count as empty even though its elements are still
    // there. With the largest 32-bit total, the search still ends at element 1, where A is found.
    for (const std::int32_t total : {0, -1, 2147483647}) {
        params.SetPropLong(WP_SI_TOTAL_N, total);
        const SICRParamSet other(shared(params), u"Cache", SIConfigHelper::eServiceEdges);
        EXPECT_EQ(static_cast<bool>(other.getParam(u"A")), total > 0) << total;
    }
}

TEST(ReadParams, OnlyTheActualSetReadsAParameterHeldAsText) {
    CWireObject params = numbered({withValue(u"Bag", std::int32_t{1})});
    // This element holds the whole parameter bag serialized into a string instead of a nested bag.
    // The actual set parses it back and finds a long; the declared set passes over it.
    params.SetPropString(listElementId(2), SWCharStringFromAscii(withValue(u"Text", std::int32_t{2}).MakeURLA()));
    // Element 2 was added after numbered() ran, so the total has to be raised by hand for the
    // look-up to get that far.
    params.SetPropLong(WP_SI_TOTAL_N, 2);
    const SICRParamSet declared(shared(params), u"S", SIConfigHelper::eServiceEdges);
    const SICARParamSet actual(shared(params), u"S", SIConfigHelper::eServiceEdges);
    std::int32_t value = 0;
    EXPECT_FALSE(declared.getParam(u"Text"));
    const auto param = actual.getParam(u"Text");
    ASSERT_TRUE(param && param->isLong());
    EXPECT_TRUE(param->getLong()->getValue(value));
    EXPECT_EQ(value, 2);
}

TEST(ReadParams, AParameterIsAPrivateCopy) {
    // The bag is held by reference so that the test can change it after the set has been made from
    // it.
    auto params = makeRef<CWireObject>(numbered({withValue(u"A", std::int32_t{1})}));
    const SICRParamSet set(params, u"Cache", SIConfigHelper::eServiceEdges);
    const auto param = set.getParam(u"A");
    // The change must come after getParam: the parameter already handed out still reads 1 although
    // its source now holds 2.
    params->SetPropBag(listElementId(1)).SetPropLong(WP_SI_VALUE_N, 2);
    std::int32_t value = 0;
    EXPECT_TRUE(param->getLong()->getValue(value));
    EXPECT_EQ(value, 1);
}

TEST(ReadParams, DeclaredGettersReadLimitsAndNumbers) {
    CWireObject bag = withValue(u"Ratio", 2.0);
    bag.SetPropDouble(WP_SI_DEFAULT_VALUE_N, 1.75);
    bag.SetPropLong(WP_SI_ORDER_N, 7);
    CWireObject range;
    range.SetPropDouble(WP_SI_MIN_N, 1.5);
    range.SetPropDouble(WP_SI_MAX_N, 2.5);
    bag.SetPropBag(WP_SI_VALID_RANGES_N) = numbered({range});
    CWireObject values;
    values.SetPropDouble(listElementId(1), 2.0);
    values.SetPropLong(WP_SI_TOTAL_N, 1);
    bag.SetPropBag(WP_SI_VALID_VALUES_N) = values;
    // The set is a temporary that is gone after this statement, so the parameter has to remain
    // usable without the set it came from.
    const auto param = SICRParamSet(shared(numbered({bag})), u"S", SIConfigHelper::eServiceEdges).getParam(u"Ratio");
    ASSERT_TRUE(param && param->isDouble());
    const SICRDoubleParam& ratio = *param->getDouble();
    double value = 0;
    double fallback = 0;
    double min = 0;
    double max = 0;
    EXPECT_TRUE(ratio.getValue(value) && ratio.getDefaultValue(fallback));
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(fallback, 1.75);
    EXPECT_EQ(ratio.getNRanges(), 1U);
    EXPECT_TRUE(ratio.getNthRange(0, min, max));
    EXPECT_EQ(min, 1.5);
    EXPECT_EQ(max, 2.5);
    // Getter indexes start at zero while list elements start at one, so index 0 reads element 1,
    // and index 1 is already past the single range.
    EXPECT_FALSE(ratio.getNthRange(1, min, max));
    // The largest index is the one whose element number, index plus one, would wrap round to 0 in
    // 32-bit arithmetic. It must be refused like any other index out of range.
    EXPECT_FALSE(ratio.getNthRange(0xFFFFFFFFU, min, max));
    EXPECT_EQ(ratio.getNValidValues(), 1U);
    // Cleared because the earlier getValue also gave 2.0; without this the check below would pass
    // on the old number.
    value = 0;
    EXPECT_TRUE(ratio.getNthValidValue(0, value));
    EXPECT_EQ(value, 2.0);

    std::int32_t order = 0;
    // An unlikely start value shows that a getter which fails leaves its output alone.
    std::int32_t group = -3;
    EXPECT_TRUE(ratio.getOrderNumber(order));
    EXPECT_EQ(order, 7);
    EXPECT_FALSE(ratio.getGroupNumber(group));
    EXPECT_EQ(group, -3);
    EXPECT_TRUE(ratio.hasValue());
}

TEST(ReadParams, ActualGettersReadRestartAndError) {
    CWireObject on = withValue(u"On", std::int32_t{1});
    on.SetPropBoolean(WP_SI_REQUIRES_RESTART_N, 1);
    CWireObject off = withValue(u"Off", std::int32_t{1});
    off.SetPropBoolean(WP_SI_REQUIRES_RESTART_N, 0);
    CWireObject refused = withValue(u"Refused", std::int32_t{1});
    CWireObject& error = refused.SetPropBag(WP_SI_ERROR_DESCRIPTION_N);
    error.SetPropLong(WP_SI_BAD_VALUE_N, 9);
    error.SetPropLong(WP_SI_ERROR_ID_N, 5);
    const SICARParamSet set(shared(numbered({on, off, refused, withValue(u"Plain", std::int32_t{2})})), u"S",
                            SIConfigHelper::eServiceEdges);
    EXPECT_TRUE(set.getParam(u"On")->getRequiresRestart());
    EXPECT_FALSE(set.getParam(u"Off")->getRequiresRestart());
    EXPECT_FALSE(set.getParam(u"Plain")->getRequiresRestart());
    // No restart flag in the bag means false, as for Plain above, but no bag at all means true.
    EXPECT_TRUE(SICARUnknownTypeParam(u"Nothing", nullptr).getRequiresRestart());

    std::int32_t errorId = -1;
    std::int32_t bad = 0;
    const auto param = set.getParam(u"Refused");
    // Refused carries a value and an error side by side: its bag holds 1 in effect and 9 as the
    // value turned down.
    EXPECT_TRUE(param->hasErrorInfo() && param->getErrorId(errorId) && param->getLong()->getErroneousValue(bad));
    EXPECT_EQ(errorId, 5);
    EXPECT_EQ(bad, 9);
    // A bag without an error description still answers, with error id 0. With a null bag the call
    // fails and the output keeps its -1.
    EXPECT_TRUE(set.getParam(u"Plain")->getErrorId(errorId));
    EXPECT_EQ(errorId, 0);
    EXPECT_FALSE(set.getParam(u"Plain")->getLong()->getErroneousValue(bad));
    errorId = -1;
    EXPECT_FALSE(SICARUnknownTypeParam(u"Nothing", nullptr).getErrorId(errorId));
    EXPECT_EQ(errorId, -1);
}

TEST(ReadParams, ANestedSetIsNamedLikeItsParameter) {
    CWireObject pool = named(u"Pool");
    pool.SetPropBag(WP_SI_VALUE_N) = numbered({withValue(u"Size", std::int32_t{4})});
    const SICRParamSet set(shared(numbered({pool, withValue(u"Name", u"x")})), u"S", SIConfigHelper::eServiceEdges);
    const auto nested = set.getParam(u"Pool")->getParamSet()->getValue();
    ASSERT_TRUE(nested);
    EXPECT_EQ(text(nested->getSetName()), "Pool");
    // The edge type does not pass down: the outer set is of service edges, the inner one reports
    // itself as nested.
    EXPECT_EQ(nested->getEdgeType(), SIConfigHelper::eNestedSet);
    EXPECT_TRUE(nested->getParam(u"Size"));
    // The bag's value is a string, so asking for it as a set gives null instead of an empty set.
    EXPECT_FALSE(SICRParamSetParam(u"Name", shared(withValue(u"Name", u"x"))).getValue());
}

/// Edges bags of two services and the container, named as FixedNames names them.
struct Edges {
    CWireObject services = numbered({edgeOf(101, numbered({withValue(u"A", std::int32_t{1})})),
                                     edgeOf(102, numbered({withValue(u"B", std::int32_t{2})}))});
    CWireObject containers = numbered({edgeOf(201, numbered({}))});
};

TEST(Readers, AReaderFromBagsListsIdsButNamesNothing) {
    const Edges edges;
    SIConfigReader reader(shared(edges.services), shared(edges.containers));
    // The vector starts with 7 to show that ids are appended, so one vector can gather services
    // and containers in turn.
    std::vector<std::int32_t> ids{7};
    EXPECT_TRUE(reader.getServiceIds(ids) && reader.getContainerIds(ids));
    EXPECT_THAT(ids, ElementsAre(7, 101, 102, 201));
    SIArray<SWCharString> names;
    // Having no names is not a failure: the call returns true and adds nothing. Look-ups give null
    // even for id 101, which the same reader has just listed.
    EXPECT_TRUE(reader.getServiceNames(names));
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_FALSE(reader.getServiceParams(u"Cache") || reader.getServiceParams(101) || reader.getContainerParams(201));
    EXPECT_FALSE(reader.isConfigStale());
    EXPECT_EQ(reader.getUpdatedConfigInfo(), nullptr);

    // Null bags count as empty lists, so listing succeeds and the four ids gathered above stay as
    // they are.
    const SIConfigReader empty(nullptr, nullptr);
    EXPECT_TRUE(empty.getServiceIds(ids));
    EXPECT_EQ(ids.size(), 4U);
}

TEST(Readers, AnActualReaderNamesEdgesByTheirParentName) {
    // The parameters go under the actual key, and the parent name set on the edge is what
    // getServiceParams matches.
    CWireObject first = edgeOf(101, numbered({withValue(u"A", std::int32_t{1})}), WP_SI_CONFIG_ACTUAL_N);
    first.SetPropString(WP_SI_PARENT_NAME_N, u"Cache");
    CWireObject second = edgeOf(102, numbered({withValue(u"B", std::int32_t{2})}), WP_SI_CONFIG_ACTUAL_N);
    second.SetPropString(WP_SI_PARENT_NAME_N, u"Report");
    const SIConfigActualReader reader(shared(numbered({first, second})), nullptr);
    const auto set = reader.getServiceParams(u"Report");
    ASSERT_TRUE(set);
    EXPECT_EQ(text(set->getSetName()), "Report");
    EXPECT_EQ(set->getEdgeType(), SIConfigHelper::eServiceEdges);
    EXPECT_TRUE(set->getParam(u"B"));

    // An edge that has no name ends the look-up, even before the wanted one.
    const SIConfigActualReader unnamedFirst(
        shared(numbered({edgeOf(101, numbered({}), WP_SI_CONFIG_ACTUAL_N), second})), nullptr);
    EXPECT_FALSE(unnamedFirst.getServiceParams(u"Report"));
}

TEST(Readers, ListingIdsReportsGapsButNeverWalksTheTotal) {
    CWireObject edges = numbered({edgeOf(101, numbered({}))});
    // Element 2 is a number where a bag is expected and the later elements do not exist, yet the
    // total claims 2147483647 of them.
    edges.SetPropLong(listElementId(2), 5);
    edges.SetPropLong(WP_SI_TOTAL_N, 2147483647);
    const CapturedDiagnostics diagnostics;
    const SIConfigReader reader(shared(edges), nullptr);
    std::vector<std::int32_t> ids;
    EXPECT_TRUE(reader.getServiceIds(ids));
    EXPECT_THAT(ids, ElementsAre(101));
    // Two assertions in all, not one for each missing element: the listing has to stop early
    // instead of counting up to the total.
    EXPECT_EQ(diagnostics.assertions().size(), 2U);
}

}  // namespace
}  // namespace test
