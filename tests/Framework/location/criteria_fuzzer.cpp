// Criteria texts from outside: parsing never fails other than by its result, and what it accepts means one term.
#include <cstdint>
#include <cstdlib>

#include "kepframework/criteria.h"
#include "keplibhelper/wireob.h"
#include "tnlib/log.h"

namespace {

using namespace Keplibhelper400;
using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

void require(bool condition) {
    if (!condition) std::abort();
}

/// One input's run: its reports go nowhere, and the names that it registers are forgotten afterwards.
struct FuzzRun {
    FuzzRun() {
        TNLib400::SLogger::setSink([](const TNLib400::Report&) {});
        CWireObject::InitializeStaticPropertyMap();
    }
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;
    ~FuzzRun() { CWireObject::TerminateStaticPropertyMap(); }
};

SWCharString quoted(const SWCharString& text) {
    return u"'" + text + u"'";
}

/// The arguments again, each quoted, so that blanks and quotes inside them are kept.
void requireSameWhenQuoted(const CSmartRefCountPtr<AbstractOperator>& op, const SWCharString& property,
                           const SWCharString& value) {
    const bool relation = op->getType() == 2;
    if (property.find(u'(') != SWCharString::npos || value.find(u'(') != SWCharString::npos) return;
    if (relation && property.find(u'=') != SWCharString::npos) return;
    if (!relation && property.find(u',') != SWCharString::npos) return;
    const SWCharString text = relation ? quoted(property) + u" = " + quoted(value)
                                       : op->getName() + u"(" + quoted(property) + u", " + quoted(value) + u")";
    CSmartRefCountPtr<AbstractOperator> again;
    require(QueryParser::parse(text, again));
    require(again->getType() == op->getType());
    require(again->getArguments() == op->getArguments());
}

void exercise(const SWCharString& text) {
    CSmartRefCountPtr<AbstractOperator> op;
    if (!QueryParser::parse(text, op)) {
        require(!op);
        return;
    }
    require(op->getType() == 1 || op->getType() == 2);
    const auto arguments = op->getArguments();
    require(arguments.GetSize() == 2);
    auto query = TNLib400::makeRef<QBQuery>();
    require(QueryEngine::execute(op, query));
    const auto terms = query->getTerms();
    require(terms.size() == 1 && terms.begin()->second == arguments[1]);
    requireSameWhenQuoted(op, arguments[0], arguments[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzRun run;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    exercise(TNLib400::SWCharStringFromAscii(bytes));
    exercise(TNLib400::readableWide(bytes));
    return 0;
}
