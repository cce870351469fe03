#pragma once

#include <cstdlib>
#include <sstream>

#include "keplibhelper/keplibhelper.h"
#include "tnlib/log.h"

namespace test {

using namespace Keplibhelper400;

/// One input's run: its assertions go nowhere, and the names that it registers are forgotten afterwards.
struct FuzzRun {
    FuzzRun() {
        TNLib400::SLogger::setSink([](const TNLib400::Report&) {});
        CWireObject::InitializeStaticPropertyMap();
    }
    ~FuzzRun() { CWireObject::TerminateStaticPropertyMap(); }
};

inline void require(bool condition) {
    if (!condition) std::abort();
}

/// Opens every nested bag.
inline std::string dumpOf(const CWireObject& bag) {
    std::ostringstream out;
    bag.Dump(out);
    return out.str();
}

/// Writes, opens, merges and dumps a bag that came from outside.
inline void exercise(const CWireObject& input) {
    // While nested texts are still raw, nothing in them may reach the level around them.
    CWireObject bag(input, TypeHolder::kVersion3);
    std::uint32_t withText = 0;
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        withText += property.holder()->getKind() != CORBA_tk_any;
    }
    require(CWireObject(bag.MakeURLA()).GetCount() == withText);

    const std::string dump = dumpOf(input);
    input.MakeURLW();
    OBVarSeq<KEP_property> properties;
    input.Get(properties);
    dumpOf(CWireObject(properties));

    CPropWireObject tracking;
    tracking = input;
    for (const auto& element : ListElements(input)) tracking.AddPropertyBag(element.id());
    tracking.RemoveMember(1);
    try {
        CWireObject::ApplyDelta(tracking, input);
        CWireObject::UpdateDelta(tracking, bag);
        CWireObject::DeltaSubtract(bag, input);
    } catch (const CWireObject::ReadOnlyProperty&) {
    }
    tracking.MakeFullURLA();
    require(dumpOf(input) == dump);
}

}  // namespace test
