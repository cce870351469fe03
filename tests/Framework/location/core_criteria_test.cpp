/*
 * Follows a criterion from its text to the bags it selects. QueryParser turns the text into an
 * operator, QueryEngine writes that operator into a QBQuery as a term of property id and value,
 * and a QBSet gives the bags that match the terms. Bad input is mostly reported through assertions
 * and a false result, so the tests capture the diagnostics before they parse or execute it and
 * compare the texts.
 */
#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "kepframework/criteria.h"
#include "kepframework/server_spec.h"
#include "support/diagnostics.h"

namespace Keplibhelper400 {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using TNLib400::CSmartRefCountPtr;
using TNLib400::makeRef;
using TNLib400::SWCharString;

using Operator = CSmartRefCountPtr<AbstractOperator>;
using Terms = TNLib400::SIMap<std::int32_t, SWCharString>;

struct Outcome {
    bool parsed;
    Terms terms;
};

// Runs parser and engine in one go. A refused text must leave the operator null and gives no
// terms, while a text that parses must also execute, or the test fails here.
Outcome parseAndExecute(std::u16string_view text) {
    Operator op;
    if (!QueryParser::parse(SWCharString(text), op)) {
        EXPECT_FALSE(op);
        return {false, {}};
    }
    auto query = makeRef<QBQuery>();
    EXPECT_TRUE(QueryEngine::execute(op, query));
    return {true, query->getTerms()};
}

struct Example {
    std::u16string_view text;
    // Absent when the text must be refused; only then is `report` compared.
    std::optional<std::pair<std::int32_t, std::u16string_view>> term;
    /// A part of the report of a refusal.
    const char* report = "";
};

TEST(Criteria, ParseTheWorkedExamples) {
    // The accepted rows show that quotes are optional, that the function's name and the property's
    // name ignore case, and that a comma or an equals sign inside quotes belongs to the value.
    // Among the refused ones, 'f(x)' shows that a bracket makes the text a function call even
    // inside quotes: the report quotes "SI_NAME = 'f", the part before the bracket, as the faulty
    // name. With "==", the text is split at the first sign, so "= 'abc'" is left as the value.
    const Example examples[] = {
        {u"SI_SERVER_KIND = 'pageserver'", {{WP_SI_SERVER_KIND_N, u"pageserver"}}},
        {u"  SI_SERVER_KIND=pageserver  ", {{WP_SI_SERVER_KIND_N, u"pageserver"}}},
        {u"propertyListContains(SI_GROUP_MEMBERS, 'abc')", {{WP_SI_GROUP_MEMBERS_N, u"abc"}}},
        {u"PROPERTYLISTCONTAINS ( SI_GROUP_MEMBERS , abc )", {{WP_SI_GROUP_MEMBERS_N, u"abc"}}},
        {u"propertyListContains(SI_NAME, 'a,b')", {{WP_SI_NAME_N, u"a,b"}}},
        {u"SI_NAME = 'a=b'", {{WP_SI_NAME_N, u"a=b"}}},
        {u"SI_NAME = ''", {{WP_SI_NAME_N, u""}}},
        {u"si_name = x y", {{WP_SI_NAME_N, u"x y"}}},
        {u"'propertyListContains'(SI_NAME, abc)", {{WP_SI_NAME_N, u"abc"}}},
        {u"SI_NAME =", {}, "removeQuote the string is empty"},
        {u"SI_NAME = 'abc", {}, "syntax error, quote doesn't in pair 'abc"},
        {u"SI_NAME = ab'c", {}, "syntax error, quote doesn't in pair ab'c"},
        {u"SI_NAME = 'f(x)'", {}, "syntax error, quote doesn't in pair SI_NAME = 'f"},
        {u"SI_NAME == 'abc'", {}, "syntax error, quote doesn't in pair = 'abc'"},
        {u"contains(SI_NAME, abc)", {}, "Syntax not supported: contains(SI_NAME, abc)"},
        {u"propertyListContains(SI_NAME)", {}, "failed to get parameters for function call: propertyListContains("},
        {u"propertyListContains(SI_NAME, abc) x", {}, "bracket doesn't in pair (SI_NAME, abc) x"},
        {u"SI_NAME abc", {}, "Syntax error or not syntax not supported"},
        {u"", {}, "Syntax error or not syntax not supported"},
        {u"= abc", {}, "removeQuote the string is empty"},
    };
    for (const Example& example : examples) {
        // New for each row, so that a report from one example cannot satisfy the next.
        const test::CapturedDiagnostics diagnostics;
        const Outcome outcome = parseAndExecute(example.text);
        const std::string shown = testing::PrintToString(SWCharString(example.text));
        EXPECT_EQ(outcome.parsed, example.term.has_value()) << shown;
        if (example.term) {
            // Compares the whole map, so an extra term fails the test as well as a wrong value.
            EXPECT_EQ(outcome.terms, (Terms{{example.term->first, SWCharString(example.term->second)}})) << shown;
            EXPECT_THAT(diagnostics.assertions(), IsEmpty()) << shown;
        } else {
            EXPECT_THAT(diagnostics.assertions(), testing::Contains(HasSubstr(example.report))) << shown;
        }
    }
}

TEST(Criteria, ReportsALoneBracketAndALoneQuote) {
    {
        const test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(parseAndExecute(u"propertyListContains(").parsed);
        // The bracket is reported twice, first as too short and then as unpaired, and the text is
        // refused.
        EXPECT_THAT(diagnostics.assertions(),
                    ElementsAre("len >=2: removeBrackets find one bracket, string must longer than 2",
                                "false: syntax error, bracket doesn't in pair ("));
    }
    const test::CapturedDiagnostics diagnostics;
    const Outcome lone = parseAndExecute(u"SI_NAME = '");
    // Unlike the lone bracket, a lone quote is reported but still accepted, and the value becomes
    // empty.
    EXPECT_TRUE(lone.parsed);
    EXPECT_EQ(lone.terms, (Terms{{WP_SI_NAME_N, u""}}));
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("len >=2: removeQuote find one quote, string must longer than 2"));
}

/// A NUL inside a criterion is shown as an escape, and the report goes on to the end of the text.
TEST(Criteria, ReportsQuoteTheWholeText) {
    using namespace std::literals;
    // The suffix s is needed: it takes the length from the literal, whereas a string built from a
    // bare pointer would end at the NUL and the rest of the criterion would be lost.
    const std::pair<std::u16string, const char*> cases[] = {
        {u"contains(SI_NAME, a\0b)"s, "false: Syntax not supported: contains(SI_NAME, a\\0b)"},
        {u"SI_NAME = a\0'b"s, "false: syntax error, quote doesn't in pair a\\0'b"},
        {u"propertyListContains(SI_NAME, a\0b) x"s, "false: syntax error, bracket doesn't in pair (SI_NAME, a\\0b) x"},
    };
    for (const auto& [text, report] : cases) {
        const test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(parseAndExecute(text).parsed);
        EXPECT_THAT(diagnostics.assertions(), ElementsAre(report));
    }
}

TEST(Criteria, ParseGivesTheOperatorsByTheirForm) {
    Operator relation;
    ASSERT_TRUE(QueryParser::parse(u"SI_NAME = abc", relation));
    // Type 2 stands for a relation and type 1, further down, for a function call.
    EXPECT_EQ(relation->getType(), 2);
    EXPECT_EQ(relation->getName(), u"=");
    // A comma follows each argument, the last one included.
    EXPECT_EQ(relation->toString(), u"=(SI_NAME,abc,)");
    auto* typed = dynamic_cast<RelationalOperator*>(relation.get());
    // An ASSERT, since the lines below use the pointer.
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getLeftArgument(), u"SI_NAME");
    EXPECT_EQ(typed->getRightArgument(), u"abc");

    Operator call;
    ASSERT_TRUE(QueryParser::parse(u"'PropertyListContains' (SI_NAME, x)", call));
    EXPECT_EQ(call->getType(), 1);
    // The quotes around the name are removed, but its capitals stay as they were typed.
    EXPECT_EQ(call->getName(), u"PropertyListContains");
    EXPECT_THAT(call->getArguments(), ElementsAre(u"SI_NAME", u"x"));
}

TEST(Criteria, ParseReplacesAnOperatorItWasGivenAndKeepsItOnFailure) {
    const test::CapturedDiagnostics diagnostics;
    Operator op = makeRef<FunctionCall>(u"old");
    // Kept only to compare addresses. The reference belongs to `op`, so this pointer must not be
    // followed once `op` has been replaced.
    AbstractOperator* const old = op.get();
    EXPECT_FALSE(QueryParser::parse(u"nonsense", op));
    EXPECT_EQ(op.get(), old);
    // An operator that is already set is reported by an assertion, but the parse goes on and
    // replaces it.
    EXPECT_TRUE(QueryParser::parse(u"SI_ID = 16", op));
    EXPECT_NE(op.get(), old);
    EXPECT_THAT(diagnostics.assertions(), testing::Contains("op == NULL: The AbstractOperator should be null"));
}

TEST(Criteria, ExecuteChecksTheOperator) {
    auto query = makeRef<QBQuery>();
    Operator none;
    // A null operator means no criterion: it succeeds and adds no term, which SelectBagsOfASet
    // uses to get the whole set.
    EXPECT_TRUE(QueryEngine::execute(none, query));
    EXPECT_THAT(query->getTerms(), IsEmpty());

    const test::CapturedDiagnostics diagnostics;
    // The 2 given here does not make this a relation: the report below names type 0.
    Operator plain = makeRef<AbstractOperator>(u"=", 2);
    EXPECT_FALSE(QueryEngine::execute(plain, query));
    Operator wrongName = makeRef<RelationalOperator>(u"<");
    EXPECT_FALSE(QueryEngine::execute(wrongName, query));
    // Made from a name alone, so it holds no arguments at all, and the report counts 0 where 2 are
    // expected.
    Operator oneArgument = makeRef<FunctionCall>(u"propertyListContains");
    EXPECT_FALSE(QueryEngine::execute(oneArgument, query));
    EXPECT_THAT(query->getTerms(), IsEmpty());
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("false: Unsupported operator type: 0", "false: Unsupported operation <",
                            "false: Number of parameters is wrong, expecting 2 while getting 0"));
}

// Terms are kept by property id, so a second criterion on SI_NAME replaces "a" with "b" instead of
// narrowing the query, even though the two criteria have different forms.
TEST(Criteria, TwoCriteriaOnOnePropertyKeepTheSecondValue) {
    auto query = makeRef<QBQuery>();
    for (const char16_t* text : {u"SI_NAME = a", u"propertyListContains(SI_NAME, b)"}) {
        Operator op;
        ASSERT_TRUE(QueryParser::parse(text, op));
        ASSERT_TRUE(QueryEngine::execute(op, query));
    }
    EXPECT_EQ(query->getTerms(), (Terms{{WP_SI_NAME_N, u"b"}}));
}

TEST(Criteria, SelectBagsOfASet) {
    // Built with SI_SERVER_KIND alone, yet the queries on SI_ID below find their bag too.
    QBSet set(TNLib400::SIArray<std::int32_t>{WP_SI_SERVER_KIND_N});
    auto page = makeRef<CPropWireObject>();
    page->SetProperty(WP_SI_SERVER_KIND_N, u"pageserver");
    page->SetProperty(WP_SI_ID_N, std::int32_t{16});
    auto job = makeRef<CPropWireObject>();
    job->SetProperty(WP_SI_SERVER_KIND_N, u"jobserver");
    set.add(page);
    set.add(job);

    // Gives the number of bags that a criterion selects, with a fresh query and result set for
    // each call so that terms do not pile up.
    const auto select = [&](std::u16string_view text) {
        Operator op;
        EXPECT_TRUE(QueryParser::parse(SWCharString(text), op));
        auto query = makeRef<QBQuery>();
        QueryEngine::execute(op, query);
        QBBagSet results;
        set.query(query, results);
        return results.size();
    };
    // Values match without regard to case: 'PageServer' finds "pageserver".
    EXPECT_EQ(select(u"SI_SERVER_KIND = 'PageServer'"), 1U);
    EXPECT_EQ(select(u"SI_ID = 16"), 1U);
    // The number 16 matches the text "16" but not "016", so the criterion is not read as a number.
    EXPECT_EQ(select(u"SI_ID = 016"), 0U);
    // An unknown property still parses; it selects nothing, rather than dropping the condition and
    // selecting both bags.
    EXPECT_EQ(select(u"NO_SUCH_PROPERTY_OF_ANY_SERVER = x"), 0U);
    QBBagSet all;
    Operator none;
    auto query = makeRef<QBQuery>();
    QueryEngine::execute(none, query);
    EXPECT_TRUE(set.query(query, all));
    EXPECT_EQ(all.size(), 2U);
}

TEST(RelationalOperator, ReportsArgumentsThatAreMissing) {
    const test::CapturedDiagnostics diagnostics;
    RelationalOperator op(u"=");
    op.clearArguments();
    EXPECT_EQ(op.getLeftArgument(), u"");
    EXPECT_EQ(op.getRightArgument(), u"");
    // Set on an empty list on purpose, right before left. This gives the third report below but
    // still makes room for both places, so setting the left one afterwards adds no report and the
    // list ends as p, v.
    op.setRightArgument(u"v");
    op.setLeftArgument(u"p");
    EXPECT_THAT(op.getArguments(), ElementsAre(u"p", u"v"));
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("(m_arguments.GetSize() >0): argument list size should be greater than 1",
                            "(m_arguments.GetSize() >1): argument list size should be greater than 2",
                            "(m_arguments.GetSize() >1): argument list size should be greater than 2"));
}

}  // namespace
}  // namespace Keplibhelper400
