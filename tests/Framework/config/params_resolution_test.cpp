/*
 * Checks how a parameter's value in effect is chosen from a desired set, a last good set and a
 * default, and how the choice is recorded. The tests pair the two sets in a SIConfigParamSetUnion
 * and either ask it directly or pass it to GetParam and GetPathParam, which run a validator and
 * write the outcome to a set owned by a builder. The recorded() helper turns that set back into a
 * bag so the tests can see what was stored. Validators return 0 to accept and an error id to
 * refuse, and may edit the value.
 */
#include "params_fixtures.h"

namespace test {
namespace {

using namespace SIConfigHelper;

CSmartRefCountPtr<SICRParamSet> desiredSet(std::initializer_list<CWireObject> params) {
    return makeRef<SICRParamSet>(shared(numbered(params)), u"Cache", eServiceEdges);
}

CSmartRefCountPtr<SICARParamSet> lastGoodSet(std::initializer_list<CWireObject> params) {
    return makeRef<SICARParamSet>(shared(numbered(params)), u"Cache", eServiceEdges);
}

/// Refuses the values listed in the context with their error ids.
std::int32_t refuseListed(std::int32_t& value, void* context) {
    // The context is an untyped pointer, so callers must pass exactly this map type. With {{3, 7}}
    // the value 3 is refused with id 7, while 2 is not listed and gives 0, which accepts it.
    const auto& refused = *static_cast<std::map<std::int32_t, std::int32_t>*>(context);
    const auto found = refused.find(value);
    return found != refused.end() ? found->second : 0;
}

/// The actual parameter bag that a set writes for `name`, or an empty one.
CWireObject recorded(const SICABParamSet& set, const SWCharString& name) {
    CWireObject bag;
    set.toPropertyBag(bag);
    const CWireObject* found = FindParamBagByName(bag, name);
    // The pointer leads into the local bag, so the entry is copied out before that bag is
    // destroyed.
    return found ? *found : CWireObject();
}

class Actual : public testing::Test {
protected:
    // The order of these members matters: the builder is made from the names, and the set is a
    // reference obtained from the builder, so each must be initialized after the one it depends
    // on.
    FixedNames names;
    StackSIConfigActualBuilder builder{names, eServiceEdges};
    SICABParamSet& actual = builder.setParamSet(u"Cache");
};

TEST_F(Actual, TheDesiredValueThenTheLastGoodOneThenTheDefault) {
    const struct {
        const char* name;
        std::optional<std::int32_t> desired;
        std::optional<std::int32_t> lastGood;
        std::optional<std::int32_t> fallback;
        std::map<std::int32_t, std::int32_t> refused;
        // What GetParam returns. A refusal can still be recorded when this is false, which is why
        // the two are separate columns.
        bool chosen;
        std::optional<std::int32_t> value;  // recorded in effect
        std::optional<std::int32_t> bad;    // recorded as refused
        std::int32_t errorId;
        bool recorded;
    } cases[] = {
        {"desired valid", 3, 2, {}, {}, true, 3, {}, 0, true},
        {"desired refused", 3, 2, {}, {{3, 7}}, true, 2, 3, 7, true},
        {"last good refused, default", {}, 2, 9, {{2, 5}}, true, 9, 2, 5, true},
        {"both refused", 3, 2, {}, {{3, 7}, {2, 5}}, false, {}, 3, 7, true},
        {"desired refused, nothing else", 3, {}, {}, {{3, 7}}, false, {}, {}, 0, false},
        {"desired refused, default refused", 3, {}, 9, {{3, 7}, {9, 1}}, false, {}, {}, 0, false},
        {"only a default", {}, {}, 9, {}, true, 9, {}, 0, true},
    };
    // A refused value leaves a record in the rows that have a last good value. In "both refused"
    // the entry holds no value and the desired side's error, 3 with id 7, not the last good side's
    // 2 with id 5. Without a last good value a refused desired one leaves no entry, whether a
    // default is missing or refused too.
    for (const auto& row : cases) {
        // Every row gets its own builder, because all rows use the name N and an entry left by one
        // would hide that the next wrote none.
        FixedNames rowNames;
        StackSIConfigActualBuilder rowBuilder{rowNames, eServiceEdges};
        SICABParamSet& target = rowBuilder.setParamSet(u"Cache");
        // The sides are left out in different ways: a missing desired value is an empty set, a
        // missing last good value is a null set.
        const SIConfigParamSetUnion sets(row.desired ? desiredSet({withValue(u"N", *row.desired)}) : desiredSet({}),
                                         row.lastGood ? lastGoodSet({withValue(u"N", *row.lastGood)}) : nullptr);
        // The validator context is a non-const pointer and the row is const, so the map is copied
        // first.
        auto refused = row.refused;
        std::int32_t value = -1;
        // Having no default is a different overload, not a special number, so the call has to
        // branch here.
        const bool chosen = row.fallback
                                ? GetParam(u"N", sets, target, refuseListed, true, *row.fallback, &refused, value)
                                : GetParam(u"N", sets, target, refuseListed, true, &refused, value);
        EXPECT_EQ(chosen, row.chosen) << row.name;
        // The -1 must survive a failed call: GetParam writes its output just when it has chosen a
        // value.
        EXPECT_EQ(value, row.chosen ? *row.value : -1) << row.name;
        const CWireObject entry = recorded(target, u"N");
        EXPECT_EQ(entry.GetCount() > 0, row.recorded) << row.name;
        if (!row.recorded) continue;
        EXPECT_EQ(longIn(entry, WP_SI_VALUE_N), row.value) << row.name;
        // The restart flag passed in as true is stored even in the entry that records a double
        // refusal.
        EXPECT_TRUE(entry.isBoolProp(WP_SI_REQUIRES_RESTART_N)) << row.name;
        EXPECT_EQ(entry.isExistingPropName(WP_SI_ERROR_DESCRIPTION_N) != 0, row.errorId != 0) << row.name;
        if (row.errorId == 0) continue;
        const CWireObject& error = entry.GetPropBag(WP_SI_ERROR_DESCRIPTION_N);
        EXPECT_EQ(longIn(error, WP_SI_BAD_VALUE_N), row.bad) << row.name;
        EXPECT_EQ(longIn(error, WP_SI_ERROR_ID_N), row.errorId) << row.name;
    }
}

std::int32_t refuseAboveTwo(double& value, void*) {
    return value > 2.0 ? 4 : 0;
}

std::int32_t trimValue(SWCharString& value, void*) {
    value.trim();
    return value.empty() ? 3 : 0;
}

TEST_F(Actual, DoubleDefaultsAndValidatorEditsCount) {
    const SIConfigParamSetUnion none(nullptr, nullptr);
    double value = 0;
    EXPECT_TRUE(GetParam(u"Accepted", none, actual, refuseAboveTwo, false, 1.5, nullptr, value));
    // With neither set present the default is the one candidate, and it is validated like any
    // other value: 1.5 passes, and 2.5 is above 2.0 and refused with id 4.
    EXPECT_EQ(value, 1.5);
    EXPECT_FALSE(GetParam(u"Refused", none, actual, refuseAboveTwo, false, 2.5, nullptr, value));
    // The cast gives the null pointer the validator type for doubles. With no validator, the 2.5
    // refused just above is taken.
    EXPECT_TRUE(GetParam(u"NoCheck", none, actual, static_cast<DoubleValidator>(nullptr), false, 2.5, nullptr, value));
    EXPECT_EQ(value, 2.5);

    const SIConfigParamSetUnion sets(desiredSet({withValue(u"S", u"  x  ")}), nullptr);
    SWCharString text;
    EXPECT_TRUE(GetParam(u"S", sets, actual, trimValue, false, nullptr, text));
    // Qualified because the local variable named text hides the helper function.
    EXPECT_EQ(test::text(text), "x");
    // An edit made by the validator reaches both the caller and the record: "  x  " comes back and
    // is stored as "x".
    EXPECT_EQ(textIn(recorded(actual, u"S"), WP_SI_VALUE_N), "x");
}

// Accepts everything and copies what it is given to the context, which shows the form a path has
// when the validator sees it.
std::int32_t seePath(SWCharString& value, void* context) {
    *static_cast<SWCharString*>(context) = value;
    return 0;
}

TEST_F(Actual, APathIsCheckedExpandedInItsOwnFormAndRecordedAsStored) {
    // One placeholder expands to a drive path and the other to a rooted slash path, so the
    // separators are settled by the expanded text: "%ROOT%/bin" ends with backslashes throughout,
    // "%OPT%/x" keeps its slashes. A relative path gets slashes, and an unknown placeholder stays
    // in the text.
    const SIPlaceholderMap placeholders{{u"ROOT", u"C:\\x"}, {u"OPT", u"/opt"}};
    const struct {
        const char16_t* stored;
        const char* seen;
    } cases[] = {
        {u"%ROOT%/bin", "C:\\x\\bin"}, {u"%OPT%/x", "/opt/x"},          {u"\\\\host/share", "\\\\host\\share"},
        {u"rel\\dir", "rel/dir"},      {u"%MISSING%/x", "%MISSING%/x"},
    };
    for (const auto& row : cases) {
        const SIConfigParamSetUnion sets(desiredSet({withValue(u"P", row.stored)}), nullptr);
        SWCharString seen;
        SWCharString value;
        EXPECT_TRUE(GetPathParam(u"P", sets, actual, placeholders, seePath, false, &seen, value));
        EXPECT_EQ(text(seen), row.seen);
        EXPECT_EQ(text(value), row.seen);
        // The record keeps the stored text with its placeholders, not the expanded path. All rows
        // write P to the same set, so a later call has to replace the earlier entry.
        EXPECT_EQ(textIn(recorded(actual, u"P"), WP_SI_VALUE_N), text(row.stored));
    }
}

TEST(Union, ValuesComeFromTheDesiredSideThenTheLastGoodOne) {
    CWireObject desiredOnlyDefault = withValue(u"D", std::int32_t{4}, WP_SI_DEFAULT_VALUE_N);
    const SIConfigParamSetUnion sets(
        desiredSet({withValue(u"L", std::int32_t{3}), withValue(u"S", std::int32_t{1}), desiredOnlyDefault}),
        lastGoodSet({withValue(u"L", std::int32_t{2}), withValue(u"S", u"text"), withValue(u"D", std::int32_t{8}),
                     withValue(u"Only", u"lg")}));
    std::int32_t number = 0;
    SWCharString text;
    EXPECT_TRUE(sets.getParamValue(u"L", number));
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(sets.getParamLastGoodValue(u"L", number));
    EXPECT_EQ(number, 2);
    // S is a long on the desired side and a string on the last good side. The desired parameter
    // decides the kind, so asking for text fails instead of falling back to the last good text.
    EXPECT_FALSE(sets.getParamValue(u"S", text));
    // The desired side of D has a default but no value, so the value comes from the last good
    // side, 8. The default 4 is reached through its own getter.
    EXPECT_TRUE(sets.getParamValue(u"D", number));
    EXPECT_EQ(number, 8);
    EXPECT_TRUE(sets.getParamDefaultValue(u"D", number));
    EXPECT_EQ(number, 4);
    EXPECT_FALSE(sets.getParamDesiredValue(u"D", number));
    EXPECT_TRUE(sets.getParamValue(u"Only", text));
    EXPECT_TRUE(sets.paramIsString(u"Only") && sets.paramIsLong(u"S") && !sets.paramIsDouble(u"L"));
    EXPECT_FALSE(sets.paramIsLong(u"Nobody") || sets.paramHasDesiredValue(u"D"));
    EXPECT_TRUE(sets.paramHasLastGoodValue(u"D"));
    SIArray<SWCharString> names;
    sets.getParamNames(names);
    // The names are those of the desired side: L, S and D. "Only", known just to the last good
    // side, is left out even though its value can be read.
    EXPECT_EQ(names.GetSize(), 3U);
}

// The answer leans towards "differ". Text is compared with case, 3 and 3.0 are of different kinds,
// a missing side differs, and so do two parameters that both lack a value.
TEST(Union, DesiredAndLastGoodDifferUnlessEqualValuesOfOneKind) {
    const struct {
        CWireObject desired;
        std::optional<CWireObject> lastGood;
        bool differ;
    } cases[] = {
        {withValue(u"P", 1.0), withValue(u"P", 1.0), false},
        {withValue(u"P", u"a"), withValue(u"P", u"A"), true},
        {withValue(u"P", u"a"), withValue(u"P", u"a"), false},
        {withValue(u"P", std::int32_t{3}), withValue(u"P", 3.0), true},
        {withValue(u"P", std::int32_t{3}), std::nullopt, true},
        {named(u"P"), named(u"P"), true},
    };
    for (const auto& row : cases) {
        const SIConfigParamSetUnion sets(desiredSet({row.desired}),
                                         row.lastGood ? lastGoodSet({*row.lastGood}) : lastGoodSet({}));
        EXPECT_EQ(sets.paramLastGoodAndDesiredDiffer(u"P"), row.differ);
    }
    EXPECT_TRUE(SIConfigParamSetUnion(nullptr, lastGoodSet({})).paramLastGoodAndDesiredDiffer(u"P"));
}

TEST_F(Actual, BuildingFromDesiredValuesStopsAtOneWithoutValue) {
    CWireObject pool = named(u"Pool");
    pool.SetPropBag(WP_SI_VALUE_N) = numbered({withValue(u"Size", std::int32_t{4})});
    const SIConfigParamSetUnion sets(
        desiredSet({withValue(u"A", 1.5), pool, named(u"NoValue"), withValue(u"Z", std::int32_t{1})}), nullptr);
    EXPECT_FALSE(sets.buildParamSetFromDesired(actual));
    CWireObject bag;
    actual.toPropertyBag(bag);
    // A and Pool were copied before NoValue ended the work, and they stay in the target after the
    // false result. Z comes later and is not reached.
    EXPECT_EQ(longIn(bag, WP_SI_TOTAL_N), 2);
    const CWireObject* nested = FindParamBagByName(bag, u"Pool");
    ASSERT_NE(nested, nullptr);
    // The nested set is copied with its contents, so Size is found as element 1 inside Pool.
    EXPECT_EQ(longIn(nested->GetPropBag(WP_SI_VALUE_N).GetPropBag(listElementId(1)), WP_SI_VALUE_N), 4);
}

TEST_F(Actual, BuildingFromLastGoodValuesFollowsTheDesiredNames) {
    CWireObject restart = withValue(u"B", std::int32_t{20});
    restart.SetPropBoolean(WP_SI_REQUIRES_RESTART_N, 1);
    const SIConfigParamSetUnion sets(
        desiredSet({withValue(u"A", std::int32_t{1}), withValue(u"B", std::int32_t{2}), withValue(u"C", 1.0)}),
        lastGoodSet({withValue(u"A", std::int32_t{10}), restart, withValue(u"Extra", std::int32_t{5})}));
    EXPECT_TRUE(sets.buildParamSetFromLastGood(actual));
    CWireObject bag;
    actual.toPropertyBag(bag);
    // The desired set supplies the names and the last good set the values. C has no last good
    // value and is skipped without failing the call; Extra is not a desired name and is not
    // copied.
    EXPECT_EQ(longIn(bag, WP_SI_TOTAL_N), 2);
    EXPECT_EQ(longIn(*FindParamBagByName(bag, u"A"), WP_SI_VALUE_N), 10);
    // The restart flag travels with the last good parameter instead of being set by the caller.
    EXPECT_TRUE(FindParamBagByName(bag, u"B")->isBoolProp(WP_SI_REQUIRES_RESTART_N));
    EXPECT_EQ(FindParamBagByName(bag, u"Extra"), nullptr);
}

TEST(Union, TheTestVariantPutsInTheKnownNames) {
    const CapturedDiagnostics diagnostics;
    const SIConfigParamSetUnion sets(desiredSet({withValue(u"A", std::int32_t{1})}), nullptr);
    FixedNames names;
    SIConfigBuilder builder(names, eServiceEdges);
    SICBParamSet& target = builder.newParamSet(u"Cache");
    // The text "1" is inserted as the number 1, so the kind comes from the known name, not from
    // the argument.
    EXPECT_TRUE(sets.buildParamSetFromDesiredAndInsertValue(u"Cache", u"Status", u"1", true, target));
    EXPECT_FALSE(sets.buildParamSetFromDesiredAndInsertValue(u"Cache", u"Other", u"1", true, target));
    CWireObject edges;
    builder.toPropertyBag(edges);
    const CWireObject& set = edges.GetPropBag(listElementId(1)).GetPropBag(WP_SI_CONFIG_N);
    // Both calls wrote to the same target, yet it holds two parameters: A once and Status.
    EXPECT_EQ(longIn(set, WP_SI_TOTAL_N), 2);
    EXPECT_EQ(longIn(*FindParamBagByName(const_cast<CWireObject&>(set), u"Status"), WP_SI_VALUE_N), 1);
    EXPECT_EQ(diagnostics.assertions().size(), 2U);
}

}  // namespace
}  // namespace test
