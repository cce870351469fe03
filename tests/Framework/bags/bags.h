#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "keplibhelper/keplibhelper.h"
#include "support/any.h"
#include "support/diagnostics.h"

namespace test {

using namespace Keplibhelper400;
using namespace TNLib400;

using Tracked = CPropWireObject::Ptr;

inline constexpr auto kV1 = TypeHolder::kVersion1;
inline constexpr auto kV2 = TypeHolder::kVersion2;
inline constexpr auto kV3 = TypeHolder::kVersion3;

inline constexpr std::int32_t kReadOnly = CWireObject::flagOf(CWireObject::ePropReadOnly);
inline constexpr std::int32_t kDirty = CWireObject::flagOf(CWireObject::ePropDirty);
inline constexpr std::int32_t kBag = CWireObject::flagOf(CWireObject::ePropBag);
inline constexpr std::int32_t kDelete = CWireObject::flagOf(CWireObject::ePropDelete);

// The tests write bags as texts. Their flag digits start with 0 for none, 1 deleted, 2 a nested bag, 8 dirty and U
// read-only, or a sum of these, and end with the kind: 3 long, 7 double, 8 boolean, P text, z nested bag.

inline std::string textOf(const CWireObject& bag) {
    return bag.MakeURLA();
}

inline Tracked tracked(const SAsciiString& text) {
    Tracked bag = new CPropWireObject;
    bag->Set(text);
    return bag;
}

inline Tracked childOf(const Tracked& parent, std::int32_t id) {
    Tracked child;
    EXPECT_EQ(parent->GetPropertyBag(id, child), CPropWireObject::eNoError);
    return child;
}

/// What a reader sees: every property that is not marked as deleted, with its value and the flags other than the
/// marks, at every depth.
inline std::string liveView(const CWireObject& bag) {
    constexpr std::int32_t kMarks = kDirty | kDelete;
    std::string view;
    for (auto property = bag.GetPropertyIteratorNoDeletes(); !property.atEnd(); property.advance()) {
        const TypeHolder& holder = *property.holder();
        view += std::to_string(property.id()) + ',' + std::to_string(holder.getFlag() & ~kMarks) + '=';
        if (holder.getKind() == tcPropBag) {
            view += '{' + liveView(bag.GetPropBag(property.id())) + '}';
        } else {
            SWCharString text;
            holder.ToString(text);
            view += SAsciiStringFromWide(text);
        }
        view += ';';
    }
    return view;
}

/// A tracked source, and a peer that takes its deltas.
struct Peer {
    Peer(const char* start, Tracked tracked) : bag(start), source(std::move(tracked)) {}
    explicit Peer(const char* start) : Peer(start, tracked(start)) {}

    /// Takes the source's delta into the peer, and starts the next round. Returns the delta.
    std::string sync() {
        std::string delta = source->MakeURLADelta();
        CWireObject::ApplyDelta(bag, CWireObject(delta));
        source->CleanupDirtyProperties();
        return delta;
    }

    CWireObject bag;
    Tracked source;
};

/// A tree with the same shape at depth 1 (bag 7) and at depth 2 (bag 3 inside it): plain properties, a nested bag and
/// a list.
inline const std::string kRemovalTree =
    "3&7={3&1=1,03&2=2,03&3={3&1=1,03&2=2,03&3={3&1=1,03},2z&U=2,03&.1=a,0P&.2=b,0P},2z&U=2,03&.1=a,0P&.2=b,0P},2z&8="
    "8,03";

/// The ways in which a bag of that tree loses a property.
struct Removal {
    const char* name;
    std::function<bool(CPropWireObject&)> apply;
};

inline const std::vector<Removal>& removals() {
    static const std::vector<Removal> all{
        {"a removal", [](CPropWireObject& bag) { return bag.RemoveProperty(2); }},
        {"a rename away", [](CPropWireObject& bag) { return bag.RenameProperty(u"#2#", u"#9#"); }},
        {"a removed member", [](CPropWireObject& bag) { return bag.RemoveMember(1); }},
        {"a bag put back in place of a removed one",
         [](CPropWireObject& bag) {
             return bag.RemoveProperty(3) && bag.AddPropertyBag(3) && childOf(shareRef(&bag), 3);
         }},
    };
    return all;
}

inline VARIANT longVariant(std::int32_t value) {
    VARIANT variant;
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

}  // namespace test
