#include "kepframework/criteria.h"

#include "keplibhelper/wireob.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

bool QueryEngine::execute(CSmartRefCountPtr<AbstractOperator>& op, CSmartRefCountPtr<QBQuery>& query) {
    if (!op) return true;
    switch (const int type = op->getType()) {
    case 1: return addTerm(u"propertyListContains", op, query);
    case 2: return addTerm(u"=", op, query);
    default: TN_FAIL("false", "Unsupported operator type: %1", type); return false;
    }
}

bool QueryEngine::addTerm(const SWCharString& expected, CSmartRefCountPtr<AbstractOperator>& op,
                          CSmartRefCountPtr<QBQuery>& query) {
    const SWCharString name = op->getName();
    if (compareNoCase(name, expected) != 0) {
        TN_FAIL("false", "Unsupported operation %1", name);
        return false;
    }
    const SIArray<SWCharString> arguments = op->getArguments();
    if (arguments.GetSize() != 2) {
        TN_FAIL("false", "Number of parameters is wrong, expecting 2 while getting %1", arguments.GetSize());
        return false;
    }
    query->addTerm(CWireObject::LookupProperty(SWCharStringCI(arguments[0])), arguments[1]);
    return true;
}

}  // namespace Keplibhelper400
