// The criteria of a server specification. A criterion is one of
//
//     property = value
//     propertyListContains(property, value)
//
// and becomes one term of a QBQuery: the property's texts must contain the value, letter case ignored. The parts are
// trimmed, and each may be written in single quotes; '' is the empty value. There is no escape: an unquoted part may
// hold no quote, and the first "(" anywhere makes the text a function call.
#pragma once

#include <cstdint>
#include <utility>

#include "kepframework/qbset.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A parsed criterion: a name and its arguments, the property first and the value second. Not changed after parsing,
/// so any number of threads may read one.
class KEP_API AbstractOperator : public TNLib400::CRefCount {
public:
    explicit AbstractOperator(TNLib400::SWCharString name);
    /// With `count` empty arguments.
    AbstractOperator(TNLib400::SWCharString name, int count);
    ~AbstractOperator() override = default;

    /// 0 here, 1 for a FunctionCall, 2 for a RelationalOperator.
    virtual int getType() { return 0; }
    virtual TNLib400::SWCharString getName() { return m_name; }
    virtual TNLib400::SIArray<TNLib400::SWCharString> getArguments() { return m_arguments; }
    /// The name, "(", each argument followed by ",", and ")": =(SI_NAME,abc,).
    virtual TNLib400::SWCharString toString();

    void setName(TNLib400::SWCharString name) { m_name = std::move(name); }
    void clearArguments() { m_arguments.RemoveAll(); }
    /// Makes the arguments exactly these two.
    void setArguments(TNLib400::SWCharString first, TNLib400::SWCharString second);

protected:
    TNLib400::SWCharString m_name;
    TNLib400::SIArray<TNLib400::SWCharString> m_arguments;
};

/// propertyListContains(property, value).
class KEP_API FunctionCall : public AbstractOperator {
public:
    explicit FunctionCall(TNLib400::SWCharString name) : AbstractOperator(std::move(name)) {}
    ~FunctionCall() override = default;

    int getType() override { return 1; }
};

/// property = value. Made with two empty arguments. The accessors report a list that clearArguments() has made too
/// short; a getter then gives the empty text and a setter adds the missing arguments.
class KEP_API RelationalOperator : public AbstractOperator {
public:
    explicit RelationalOperator(TNLib400::SWCharString name) : AbstractOperator(std::move(name), 2) {}
    ~RelationalOperator() override = default;

    int getType() override { return 2; }

    TNLib400::SWCharString getLeftArgument();
    TNLib400::SWCharString getRightArgument();
    void setLeftArgument(TNLib400::SWCharString text);
    void setRightArgument(TNLib400::SWCharString text);

private:
    bool hasArgument(std::uint32_t index);
};

/// Turns a criteria text into an operator. Keeps no state; safe from any thread.
class KEP_API QueryParser {
public:
    /// True with a new operator in `op`, which releases what it held. A syntax error is reported, and gives false
    /// with `op` unchanged. `op` should be null on entry (that is reported too). Throws KEPFrameworkException code 13
    /// when the operator cannot be allocated.
    static bool parse(const TNLib400::SWCharString& text, TNLib400::CSmartRefCountPtr<AbstractOperator>& op);
    /// Strips one pair of single quotes around a trimmed text. False, reported, for an empty text, an unpaired quote
    /// or a quote inside an unquoted text. A lone quote is reported and becomes the empty text.
    static bool removeQuote(TNLib400::SWCharString& text);
    /// Strips one pair of parentheses around a text. False, reported, for an empty text, a first character that is not
    /// "(" or a last one that is not ")".
    static bool removeBrackets(TNLib400::SWCharString& text);
};

/// Turns an operator into a term of a query. Keeps no state; safe from any thread.
class KEP_API QueryEngine {
public:
    /// Adds the operator's term to `query`, which is not null. A null operator adds nothing and gives true; an
    /// operator of another type, name or number of arguments is reported, adds nothing and gives false.
    static bool execute(TNLib400::CSmartRefCountPtr<AbstractOperator>& op, TNLib400::CSmartRefCountPtr<QBQuery>& query);
    /// The term of the property named by argument 0 (a name the registry does not know gets a new id, which no bag
    /// carries) becomes argument 1, when the operator's name is `expected` (case ignored) and it has two arguments.
    static bool addTerm(const TNLib400::SWCharString& expected, TNLib400::CSmartRefCountPtr<AbstractOperator>& op,
                        TNLib400::CSmartRefCountPtr<QBQuery>& query);
};

}  // namespace Keplibhelper400
