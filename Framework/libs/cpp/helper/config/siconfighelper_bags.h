// Reading and writing the values of parameter bags, for the readers, builders and resolution.
#pragma once

#include <concepts>
#include <cstdint>

#include "keplibhelper/property_ids.h"
#include "keplibhelper/typeholder.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400::config {

/// Through the bag's own accessor, which reports a property of another kind.
inline int readProp(const CWireObject& bag, std::int32_t id, std::int32_t& value) {
    return bag.GetPropLong(id, value);
}
inline int readProp(const CWireObject& bag, std::int32_t id, double& value) {
    return bag.GetPropDouble(id, value);
}
inline int readProp(const CWireObject& bag, std::int32_t id, TNLib400::SWCharString& value) {
    return bag.GetPropString(id, value);
}

inline int writeProp(CWireObject& bag, std::int32_t id, std::int32_t value) {
    return bag.SetPropLong(id, value);
}
inline int writeProp(CWireObject& bag, std::int32_t id, double value) {
    return bag.SetPropDouble(id, value);
}
inline int writeProp(CWireObject& bag, std::int32_t id, const TNLib400::SWCharString& value) {
    return bag.SetPropString(id, value);
}

/// Whether the property is there and holds a `T`: a test that reports nothing.
template <class T>
bool holdsKind(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    return bag.GetPropWireProp(id, holder) && holder->getKind() == kKindOf<T>;
}

/// The text of a wide-string property, or null; good while the bag keeps that property.
inline const TNLib400::SWCharString* textOf(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (!bag.GetPropWireProp(id, holder)) return nullptr;
    const auto* text = holder->as<ValueHolder<TNLib400::SWCharString>>();
    return text ? &text->value() : nullptr;
}

inline bool nameIs(const CWireObject& bag, const TNLib400::SWCharString& name) {
    const TNLib400::SWCharString* own = textOf(bag, WP_SI_NAME_N);
    return own && *own == name;
}

/// A nested bag as its holder keeps it, shared; null when `id` holds none.
inline TNLib400::CSmartRefCountPtr<const CWireObject> sharedNested(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (!bag.GetPropWireProp(id, holder)) return nullptr;
    const auto* nested = holder->as<WireObjectHolder>();
    return nested ? nested->value() : nullptr;
}

/// A private copy of a bag, in text version 3; its holders are shared until either side writes.
inline TNLib400::CSmartRefCountPtr<const CWireObject> privateCopy(const CWireObject& bag) {
    return TNLib400::makeRef<CWireObject>(bag, TypeHolder::kVersion3);
}

/// A private copy of the bag that a property holds, nested or as text. Null when it is missing or is not text.
inline TNLib400::CSmartRefCountPtr<const CWireObject> copyOfNested(const CWireObject& bag, std::int32_t id) {
    if (const auto nested = sharedNested(bag, id)) return privateCopy(*nested);
    TNLib400::SWCharString text;
    TypeHolder::ConstPtr holder;
    if (!bag.GetPropWireProp(id, holder) || !holder->ToString(text)) return nullptr;
    return TNLib400::makeRef<CWireObject>(text, TypeHolder::kVersion3);
}

}  // namespace Keplibhelper400::config
