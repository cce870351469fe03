#include "params_fixtures.h"

namespace test {
namespace {

/// The parameter bag that a set writes for its one parameter.
template <class Set>
CWireObject writtenParam(const Set& set) {
    CWireObject bag;
    EXPECT_TRUE(set.toPropertyBag(bag));
    return bag.isBagProp(listElementId(1)) ? CWireObject(bag.GetPropBag(listElementId(1))) : CWireObject();
}

/// The first parameter of the first set that a declared builder writes.
CWireObject firstDeclared(const SIConfigBuilder& builder) {
    CWireObject edges;
    EXPECT_TRUE(builder.toPropertyBag(edges));
    return edges.GetPropBag(listElementId(1)).GetPropBag(WP_SI_CONFIG_N).GetPropBag(listElementId(1));
}

class Builders : public testing::Test {
protected:
    FixedNames names;
    SIConfigBuilder declared{names, SIConfigHelper::eServiceEdges};
    StackSIConfigActualBuilder actual{names, SIConfigHelper::eServiceEdges};
};

TEST_F(Builders, ADeclaredParameterWritesWhatWasGiven) {
    SICBParamSet& set = declared.newParamSet(u"Cache");
    SICBDoubleParam& param = set.setDoubleParam(u"Ratio", 2.0, 1.5);
    param.addRange(1.5, 2.5);
    param.addValidValue(2.0);
    param.setOrder(7);
    param.setDescription(u"how much");
    param.setFinal(true);
    double value = 0;
    double fallback = 0;
    EXPECT_TRUE(param.getValue(value) && param.getDefaultValue(fallback));
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(fallback, 1.5);

    CWireObject edges;
    ASSERT_TRUE(declared.toPropertyBag(edges));
    const CWireObject& edge = edges.GetPropBag(listElementId(1));
    EXPECT_EQ(longIn(edge, WP_SI_ID_N), 101);
    const CWireObject& written = edge.GetPropBag(WP_SI_CONFIG_N).GetPropBag(listElementId(1));
    EXPECT_EQ(textIn(written, WP_SI_NAME_N), "Ratio");
    EXPECT_EQ(longIn(written, WP_SI_ORDER_N), 7);
    EXPECT_EQ(textIn(written, WP_SI_DESCRIPTION_N), "how much");
    EXPECT_TRUE(written.isBoolProp(WP_SI_FINAL_N));
    EXPECT_FALSE(written.isExistingPropName(WP_SI_OVERRIDDEN_N) || written.isExistingPropName(WP_SI_GROUP_N) ||
                 written.isExistingPropName(WP_SI_DISPLAY_NAME_N));
    const CWireObject& range = written.GetPropBag(WP_SI_VALID_RANGES_N).GetPropBag(listElementId(1));
    double min = 0;
    double max = 0;
    EXPECT_TRUE(range.GetPropDouble(WP_SI_MIN_N, min) && range.GetPropDouble(WP_SI_MAX_N, max));
    EXPECT_EQ(min, 1.5);
    EXPECT_EQ(max, 2.5);
    EXPECT_EQ(longIn(written.GetPropBag(WP_SI_VALID_VALUES_N), WP_SI_TOTAL_N), 1);
}

TEST_F(Builders, AStringParameterWritesLengthLimitsAsLongs) {
    SICBStringParam& param = declared.newParamSet(u"Cache").setStringParam(u"Path", u"/x");
    param.addStringLengthLimits(1, 80);
    param.addValidValue(u"/x");
    SICBStringParam unset(u"Empty");
    SWCharString value = u"kept";
    EXPECT_FALSE(unset.getValue(value) || unset.getDefaultValue(value));
    EXPECT_EQ(text(value), "kept");
    CWireObject entry;
    ASSERT_TRUE(param.addToPropertyBag(entry));
    const CWireObject& limit = entry.GetPropBag(WP_SI_VALID_RANGES_N).GetPropBag(listElementId(1));
    EXPECT_EQ(longIn(limit, WP_SI_MIN_N), 1);
    EXPECT_EQ(longIn(limit, WP_SI_MAX_N), 80);
    EXPECT_EQ(textIn(entry.GetPropBag(WP_SI_VALID_VALUES_N), listElementId(1)), "/x");
    EXPECT_FALSE(entry.isExistingPropName(WP_SI_DEFAULT_VALUE_N));
}

TEST_F(Builders, ANameOfAnotherKindIsRefusedAndLeftAlone) {
    SICBParamSet& set = declared.newParamSet(u"Cache");
    set.setLongParam(u"A", 1);
    EXPECT_THROW(set.setStringParam(u"A", u"x"), SICIncompatibleTypeException);
    EXPECT_THROW(set.setParamSetParam(u"A"), SICIncompatibleTypeException);
    EXPECT_EQ(longIn(firstDeclared(declared), WP_SI_VALUE_N), 1);

    SICABParamSet& actualSet = actual.setParamSet(u"Cache");
    actualSet.setDoubleParam(u"D", 1.0);
    EXPECT_EQ(&actualSet.setDoubleParam(u"D"), &actualSet.setDoubleParam(u"D", 2.0));
    EXPECT_THROW(actualSet.setLongParam(u"D", 1), SICIncompatibleTypeException);
    EXPECT_THROW(actualSet.setParamSetParam(u"D"), SICIncompatibleTypeException);
    EXPECT_EQ(&declared.newParamSet(u"Cache"), &set);
    EXPECT_EQ(declared.numParamSets(), 1U);
}

TEST_F(Builders, AnActualParameterCarriesItsErrorOnlyWhileItHasOne) {
    SICABParamSet& set = actual.setParamSet(u"Cache");
    set.setStringParam(u"S", u"bad", 5);
    CWireObject entry = writtenParam(set);
    EXPECT_FALSE(entry.isExistingPropName(WP_SI_VALUE_N));
    EXPECT_TRUE(entry.isBoolProp(WP_SI_REQUIRES_RESTART_N));
    const CWireObject& error = entry.GetPropBag(WP_SI_ERROR_DESCRIPTION_N);
    EXPECT_EQ(textIn(error, WP_SI_BAD_VALUE_N), "bad");
    EXPECT_EQ(longIn(error, WP_SI_ERROR_ID_N), 5);

    // Written again over its old entry with error id 0: the error goes, the old value stays.
    entry.SetPropString(WP_SI_VALUE_N, u"old");
    SICABStringParam& param = set.setStringParam(u"S", u"good", u"", 0);
    ASSERT_TRUE(param.addToPropertyBag(entry));
    EXPECT_FALSE(entry.isExistingPropName(WP_SI_ERROR_DESCRIPTION_N));
    EXPECT_EQ(textIn(entry, WP_SI_VALUE_N), "good");
    SICABStringParam withoutValue(u"W");
    ASSERT_TRUE(withoutValue.addToPropertyBag(entry));
    EXPECT_EQ(textIn(entry, WP_SI_VALUE_N), "good");
}

TEST_F(Builders, ANestedActualSetHasNoRestartFlagButItsParametersDo) {
    SICABParamSetParam& nested = actual.setParamSet(u"Cache").setParamSetParam(u"Pool");
    nested.getValue().setLongParam(u"Size", 4);
    EXPECT_EQ(&actual.setParamSet(u"Cache").setParamSetParam(u"Pool"), &nested);
    const CWireObject entry = writtenParam(actual.setParamSet(u"Cache"));
    EXPECT_FALSE(entry.isExistingPropName(WP_SI_REQUIRES_RESTART_N));
    const CWireObject& inner = entry.GetPropBag(WP_SI_VALUE_N).GetPropBag(listElementId(1));
    EXPECT_EQ(longIn(inner, WP_SI_VALUE_N), 4);
    EXPECT_TRUE(inner.isBoolProp(WP_SI_REQUIRES_RESTART_N));
}

TEST_F(Builders, WritingASetRewritesItsNamesAndAppendsTheOthers) {
    CWireObject params = numbered({named(u"X"), named(u"B"), named(u"Y")});
    SICABParamSet& set = actual.setParamSet(u"Cache");
    set.setLongParam(u"A", 1);
    set.setLongParam(u"B", 2);
    set.setLongParam(u"C", 3);
    ASSERT_TRUE(set.toPropertyBag(params));
    EXPECT_EQ(longIn(params, WP_SI_TOTAL_N), 5);
    EXPECT_EQ(longIn(params.GetPropBag(listElementId(2)), WP_SI_VALUE_N), 2);
    EXPECT_EQ(textIn(params.GetPropBag(listElementId(4)), WP_SI_NAME_N), "A");
    EXPECT_EQ(textIn(params.GetPropBag(listElementId(5)), WP_SI_NAME_N), "C");

    CWireObject empty;
    EXPECT_TRUE(actual.setParamSet(u"Report").toPropertyBag(empty));
    EXPECT_EQ(longIn(empty, WP_SI_TOTAL_N), 0);
    EXPECT_EQ(empty.GetCount(), 1U);
}

TEST_F(Builders, UnmappedSetsArePassedOverByTheDeclaredBuilderAndFailTheActualOne) {
    declared.newParamSet(u"Unknown").setLongParam(u"A", 1);
    declared.newParamSet(u"Report").setLongParam(u"A", 1);
    CWireObject edges;
    EXPECT_TRUE(declared.toPropertyBag(edges));
    EXPECT_EQ(longIn(edges, WP_SI_TOTAL_N), 1);
    EXPECT_EQ(longIn(edges.GetPropBag(listElementId(1)), WP_SI_ID_N), 102);

    actual.setParamSet(u"Unknown");
    CWireObject actualEdges;
    EXPECT_FALSE(actual.toPropertyBag(actualEdges));
    EXPECT_FALSE(actualEdges.isExistingPropName(WP_SI_TOTAL_N));

    SIConfigBuilder nestedKind(names, SIConfigHelper::eNestedSet);
    nestedKind.newParamSet(u"Cache");
    CWireObject onlyTotal;
    EXPECT_TRUE(nestedKind.toPropertyBag(onlyTotal));
    EXPECT_EQ(longIn(onlyTotal, WP_SI_TOTAL_N), 0);
    SIConfigActualBuilder nestedActual(names, SIConfigHelper::eNestedSet);
    nestedActual.setParamSet(u"Cache");
    EXPECT_FALSE(nestedActual.toPropertyBag(onlyTotal));
}

TEST_F(Builders, SuccessivePublicationsMatchEdgesById) {
    CWireObject update;
    SIConfigActualBuilder first(names, SIConfigHelper::eServiceEdges);
    first.setParamSet(u"Cache").setLongParam(u"A", 1);
    ASSERT_TRUE(first.toPropertyBag(update));
    SIConfigActualBuilder second(names, SIConfigHelper::eServiceEdges);
    second.setParamSet(u"Report").setLongParam(u"B", 2);
    second.setParamSet(u"Cache").setLongParam(u"A", 3);
    ASSERT_TRUE(second.toPropertyBag(update));

    EXPECT_EQ(longIn(update, WP_SI_TOTAL_N), 2);
    const CWireObject& cache = update.GetPropBag(listElementId(1));
    const CWireObject& report = update.GetPropBag(listElementId(2));
    EXPECT_EQ(longIn(cache, WP_SI_ID_N), 101);
    EXPECT_EQ(longIn(cache.GetPropBag(WP_SI_CONFIG_ACTUAL_N).GetPropBag(listElementId(1)), WP_SI_VALUE_N), 3);
    EXPECT_EQ(longIn(report, WP_SI_ID_N), 102);
    EXPECT_EQ(textIn(report.GetPropBag(WP_SI_CONFIG_ACTUAL_N).GetPropBag(listElementId(1)), WP_SI_NAME_N), "B");
}

/// A last good parameter as a reader hands it out.
CSmartRefCountPtr<SICARParam> lastGood(const CWireObject& param) {
    const SICARParamSet set(shared(numbered({param})), u"Cache", SIConfigHelper::eServiceEdges);
    SWCharString name;
    param.GetPropString(WP_SI_NAME_N, name);
    return set.getParam(name);
}

TEST_F(Builders, CopyingALastGoodValueKeepsAParameterThatNeedsARestart) {
    SICABParamSet& set = actual.setParamSet(u"Cache");
    CWireObject source = withValue(u"Port", std::int32_t{80});
    source.SetPropBoolean(WP_SI_REQUIRES_RESTART_N, 1);
    const auto copied = set.setParam(lastGood(source));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->getNeedsRestartToChange() && copied->hasValidValue());

    const CapturedDiagnostics diagnostics;
    const auto kept = set.setParam(lastGood(withValue(u"Port", std::int32_t{81})));
    EXPECT_EQ(kept.get(), copied.get());
    EXPECT_EQ(longIn(writtenParam(set), WP_SI_VALUE_N), 80);
    ASSERT_EQ(diagnostics.traces().size(), 1U);
    EXPECT_THAT(diagnostics.traces()[0], testing::HasSubstr("previously set parameter Port, which is marked"));
}

TEST_F(Builders, CopyingReadParametersChecksWhatTheyHold) {
    SICABParamSet& set = actual.setParamSet(u"Cache");
    EXPECT_FALSE(set.setParam(CSmartRefCountPtr<SICARParam>()));
    EXPECT_THROW(set.setParam(lastGood(named(u"Bare"))), SICIncompatibleTypeException);
    CWireObject refusedOnly = named(u"Refused");
    CWireObject& error = refusedOnly.SetPropBag(WP_SI_ERROR_DESCRIPTION_N);
    error.SetPropString(WP_SI_BAD_VALUE_N, u"bad");
    error.SetPropLong(WP_SI_ERROR_ID_N, 9);
    const auto refused = set.setParam(lastGood(refusedOnly));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->hasValidValue());
    EXPECT_EQ(refused->getErrorId(), 9);

    EXPECT_THROW(set.setParam(CSmartRefCountPtr<SICRParam>(), false, false, 0), SICNotFoundException);
    const SICRParamSet declaredSet(shared(numbered({withValue(u"Limit", 2.5)})), u"Cache",
                                   SIConfigHelper::eServiceEdges);
    const auto asError = set.setParam(declaredSet.getParam(u"Limit"), true, true, 4);
    ASSERT_TRUE(asError && asError->isDouble());
    EXPECT_FALSE(asError->hasValidValue());
    EXPECT_EQ(asError->getErrorId(), 4);
    EXPECT_TRUE(asError->getNeedsRestartToChange());
}

}  // namespace
}  // namespace test
