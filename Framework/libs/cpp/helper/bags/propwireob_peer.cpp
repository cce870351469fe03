// What a peer that takes the deltas of a change-tracking bag holds.
//
// The peer merges a nested bag that it is sent into the one that it holds, so one that takes the place of another gets
// deletion marks for what only the other held, at every depth. While no live nested bag is in its place, the one that
// the peer may hold is kept. A mark too many does no harm: the peer removes no more than the new bag lacks.
#include "holders.h"
#include "ids.h"
#include "keplibhelper/propwireob.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

bool isLiveBag(const TypeHolder* holder) {
    return holder && holder->getKind() == tcPropBag && !isDeleted(*holder);
}

TypeHolder::Ptr bagHolder(const CWireObject& bag, std::int32_t flags) {
    TypeHolder::Ptr holder = new WireObjectHolder(bag);
    holder->setFlag(flags);
    return holder;
}

/// What a bag keeps of a property that it removes.
TypeHolder::Ptr removalMark(const TypeHolder& removed) {
    TypeHolder::Ptr mark = cloneHolder(removed);
    mark->setFlag(mark->getFlag() | kDeleteFlag | kDirtyFlag);
    return mark;
}

}  // namespace

CPropWireObject::BagView CPropWireObject::peerViewAt(std::int32_t id) const {
    const auto* const nested = m_properties.find(keyOf(id));
    const auto* const holder = nested ? nested->as<WireObjectHolder>() : nullptr;
    const CWireObject* const bag = holder ? holder->open() : nullptr;
    return bag ? peerView(*bag) : nullptr;
}

/// A snapshot of `bag` as a peer that took every delta may hold it: with the bags that it replaced in the places where
/// it has no live bag now.
CPropWireObject::BagView CPropWireObject::peerView(const CWireObject& bag) {
    const auto* const tracked = dynamic_cast<const CPropWireObject*>(&bag);
    auto view = makeRef<CWireObject>(bag);
    if (!tracked) return view;
    for (const auto [id, holder] : tracked->m_properties) {
        if (const CPropWireObject* const lent = tracked->lentBagOf(holder)) {
            view->SetPropW(id, bagHolder(*peerView(*lent), holder->getFlag()));
        }
    }
    for (const auto& [id, replaced] : tracked->m_replacedBags) {
        if (!isLiveBag(view->m_properties.find(id))) view->SetPropW(id, bagHolder(*replaced, kBagFlag));
    }
    return view;
}

/// `wasElsewhere` when this bag has taken the place of the one that held `before`: then that tells best what the peer
/// holds. Else the first that this bag replaced does.
void CPropWireObject::replaced(std::int32_t id, BagView before, bool wasElsewhere) {
    if (!isLiveBag(m_properties.find(keyOf(id)))) {
        if (before && wasElsewhere) {
            m_replacedBags.insert_or_assign(keyOf(id), std::move(before));
        } else if (before) {
            m_replacedBags.try_emplace(keyOf(id), std::move(before));
        }
        return;
    }
    CPropWireObject* const bag = writableChild(id);
    if (!bag) return;
    // What was kept is older, so it has the last word.
    const auto kept = m_replacedBags.extract(keyOf(id));
    if (before) bag->markRemovedSince(*before);
    if (kept) bag->markRemovedSince(*kept.mapped());
}

/// The peer has all by now, at every depth.
void CPropWireObject::forgetReplacedBags() {
    m_replacedBags.clear();
    for (const auto entry : m_properties) {
        if (CPropWireObject* const bag = lentBagOf(entry.holder)) bag->forgetReplacedBags();
    }
}

void CPropWireObject::markRemovedSince(const CWireObject& old) {
    for (const auto [id, holder] : old.m_properties) {
        const TypeHolder* const now = m_properties.find(id);
        if (!now) {
            SetPropW(id, removalMark(*holder));
        } else if (now != holder) {
            const auto* const nested = holder->as<WireObjectHolder>();
            replaced(id, nested ? shareRef(nested->open()) : nullptr, true);
        }
    }
}

}  // namespace Keplibhelper400
