/*
 * Keeps an operator as a name with an ordered list of text arguments and writes both out as
 * call-like text. The relational form treats position 0 as its left side and position 1 as its
 * right. Its getters and setters go through hasArgument first, so on a list that is too short a
 * getter returns an empty string and a setter resizes the list before it assigns.
 */
#include "kepframework/criteria.h"

#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

AbstractOperator::AbstractOperator(SWCharString name) : m_name(std::move(name)) {}

AbstractOperator::AbstractOperator(SWCharString name, int count) : m_name(std::move(name)) {
    for (int i = 0; i < count; ++i) m_arguments.Add(SWCharString());
}

SWCharString AbstractOperator::toString() {
    SWCharString text = m_name + u"(";
    // A comma follows each argument, the last included: name f with a and b gives "f(a,b,)".
    for (const SWCharString& argument : m_arguments) text += argument + u",";
    return text + u")";
}

void AbstractOperator::setArguments(SWCharString first, SWCharString second) {
    m_arguments.RemoveAll();
    m_arguments.Add(std::move(first));
    m_arguments.Add(std::move(second));
}

bool RelationalOperator::hasArgument(std::uint32_t index) {
    if (index == 0 && m_arguments.GetSize() == 0) {
        TN_FAIL("(m_arguments.GetSize() >0)", "argument list size should be greater than 1");
        return false;
    }
    if (index == 1 && m_arguments.GetSize() < 2) {
        TN_FAIL("(m_arguments.GetSize() >1)", "argument list size should be greater than 2");
        return false;
    }
    return true;
}

SWCharString RelationalOperator::getLeftArgument() {
    return hasArgument(0) ? m_arguments[0] : SWCharString();
}

SWCharString RelationalOperator::getRightArgument() {
    return hasArgument(1) ? m_arguments[1] : SWCharString();
}

void RelationalOperator::setLeftArgument(SWCharString text) {
    if (!hasArgument(0)) m_arguments.SetSize(1);
    m_arguments[0] = std::move(text);
}

void RelationalOperator::setRightArgument(SWCharString text) {
    // On an empty list this makes slot 0 too, so the right side can be set before the left.
    if (!hasArgument(1)) m_arguments.SetSize(2);
    m_arguments[1] = std::move(text);
}

}  // namespace Keplibhelper400
