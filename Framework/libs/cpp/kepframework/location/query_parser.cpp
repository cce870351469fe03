#include "kepframework/criteria.h"

#include "kepframework/framework_exception.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::u16string_view kListContains = u"propertyListContains";

/// `text` as a report quotes it: whole, each NUL written as \0, since a report would end at the first one.
SWCharString shown(std::u16string_view text) {
    SWCharString quoted;
    quoted.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit == u'\0') {
            quoted += u"\\0";
        } else {
            quoted += unit;
        }
    }
    return quoted;
}

SWCharString trimmedPart(std::u16string_view text) {
    return SWCharString(trimmed(text));
}

/// Trims and unquotes both parts, the first before the second.
bool readParts(std::u16string_view text, std::size_t separator, SWCharString& first, SWCharString& second) {
    first = trimmedPart(text.substr(0, separator));
    if (!QueryParser::removeQuote(first)) return false;
    second = trimmedPart(text.substr(separator + 1));
    return QueryParser::removeQuote(second);
}

template <class Operator>
CSmartRefCountPtr<Operator> newOperator(SWCharString name) {
    return withFrameworkMemory([&] { return makeRef<Operator>(std::move(name)); });
}

bool parseFunctionCall(const SWCharString& text, std::size_t bracket, CSmartRefCountPtr<AbstractOperator>& op) {
    SWCharString name = trimmedPart(std::u16string_view(text).substr(0, bracket));
    if (!QueryParser::removeQuote(name)) return false;
    SWCharString rest = trimmedPart(std::u16string_view(text).substr(bracket));
    if (compareNoCase(name, kListContains) != 0) {
        TN_FAIL("false", "Syntax not supported: %1", shown(text));
        return false;
    }
    if (!QueryParser::removeBrackets(rest)) return false;
    const auto comma = rest.find(u',');
    if (comma == SWCharString::npos) {
        TN_FAIL("false", "Syntax error, failed to get parameters for function call: %1", shown(text));
        return false;
    }
    SWCharString property;
    SWCharString value;
    if (!readParts(rest, comma, property, value)) return false;
    auto call = newOperator<FunctionCall>(std::move(name));
    call->setArguments(std::move(property), std::move(value));
    op = std::move(call);
    return true;
}

bool parseRelation(const SWCharString& text, std::size_t equals, CSmartRefCountPtr<AbstractOperator>& op) {
    SWCharString property;
    SWCharString value;
    if (!readParts(text, equals, property, value)) return false;
    auto relation = newOperator<RelationalOperator>(u"=");
    relation->setLeftArgument(std::move(property));
    relation->setRightArgument(std::move(value));
    op = std::move(relation);
    return true;
}

/// Strips `open` and `close` from the two ends of `text`. A text of the one character `open` counts as both ends.
bool stripPair(SWCharString& text, char16_t close) {
    if (text.back() != close) return false;
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : SWCharString();
    return true;
}

}  // namespace

bool QueryParser::parse(const SWCharString& text, CSmartRefCountPtr<AbstractOperator>& op) {
    if (op) TN_FAIL("op == NULL", "The AbstractOperator should be null");
    if (const auto bracket = text.find(u'('); bracket != SWCharString::npos)
        return parseFunctionCall(text, bracket, op);
    if (const auto equals = text.find(u'='); equals != SWCharString::npos) return parseRelation(text, equals, op);
    TN_FAIL("false", "Syntax error or not syntax not supported");
    return false;
}

bool QueryParser::removeQuote(SWCharString& text) {
    if (text.empty()) {
        TN_FAIL("false", "removeQuote the string is empty");
        return false;
    }
    if (text.front() != u'\'') {
        if (text.find(u'\'') == SWCharString::npos) return true;
        TN_FAIL("false", "syntax error, quote doesn't in pair %1", shown(text));
        return false;
    }
    if (text.size() < 2) TN_FAIL("len >=2", "removeQuote find one quote, string must longer than 2");
    if (stripPair(text, u'\'')) return true;
    TN_FAIL("false", "syntax error, quote doesn't in pair %1", shown(text));
    return false;
}

bool QueryParser::removeBrackets(SWCharString& text) {
    if (text.empty()) {
        TN_FAIL("false", "removeBrackets the string is empty");
        return false;
    }
    if (text.front() != u'(') {
        TN_FAIL("false", "removeBrackets the first char in the string is not bracket, %1", shown(text));
        return false;
    }
    if (text.size() < 2) TN_FAIL("len >=2", "removeBrackets find one bracket, string must longer than 2");
    if (stripPair(text, u')')) return true;
    TN_FAIL("false", "syntax error, bracket doesn't in pair %1", shown(text));
    return false;
}

}  // namespace Keplibhelper400
