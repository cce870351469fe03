// What a peer that takes the deltas of a change-tracking bag holds.
//
// The peer merges a nested bag that it is sent into the one that it holds, so one that takes the place of another gets
// deletion marks for what only the other held, at every depth. While no live nested bag is in its place, the one that
// the peer may hold is kept. A mark too many does no harm: the peer removes no more than the new bag lacks.
//
// Below the top, the marks are bookkeeping for the peer alone. So they are kept aside, where no reader sees them, and
// only the delta puts them in place. They go once the peer has them.
#include "holders.h"
#include "ids.h"
#include "keplibhelper/propwireob.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

bool isLiveBag(const TypeHolder* holder) {
    return holder && holder->getKind() == tcPropBag && !isDeleted(*holder);
}

TypeHolder::Ptr bagHolder(const CWireObject& bag, std::int32_t flags,
                          TypeHolder::UrlVersion version = TypeHolder::kVersion3) {
    auto holder = makeHolder<WireObjectHolder>(version);
    holder->setValue(bag);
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

SAsciiString CPropWireObject::MakeURLADelta(std::uint32_t excludeFlags, std::uint32_t requireFlags) const {
    const auto lock = lockTree();
    if (!keepsForPeer()) return CWireObject::MakeURLADelta(excludeFlags, requireFlags);
    return peerView(*this, false)->MakeURLADelta(excludeFlags, requireFlags);
}

void CPropWireObject::setAside(std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return;
    m_removed.try_emplace(keyOf(id), std::move(holder));
    RemovePropW(id);
}

const TypeHolder* CPropWireObject::heldForPeer(std::int32_t id) const {
    if (const TypeHolder* const live = m_properties.find(keyOf(id))) return live;
    const auto removed = m_removed.find(keyOf(id));
    return removed == m_removed.end() ? nullptr : removed->second.get();
}

bool CPropWireObject::keepsForPeer() const {
    if (!m_removed.empty() || !m_replacedBags.empty()) return true;
    for (const auto entry : m_properties) {
        if (const CPropWireObject* const bag = lentBagOf(entry.holder); bag && bag->keepsForPeer()) return true;
    }
    return false;
}

CPropWireObject::BagView CPropWireObject::peerViewAt(std::int32_t id) const {
    const TypeHolder* const nested = heldForPeer(id);
    const auto* const holder = nested ? nested->as<WireObjectHolder>() : nullptr;
    const CWireObject* const bag = holder ? holder->open() : nullptr;
    return bag ? peerView(*bag) : nullptr;
}

/// As a peer that took every delta may hold `bag`.
CPropWireObject::BagView CPropWireObject::peerView(const CWireObject& bag, bool withReplacedBags) {
    const auto* const tracked = dynamic_cast<const CPropWireObject*>(&bag);
    auto view = makeRef<CWireObject>(bag);
    if (!tracked) return view;
    for (const auto& [id, removed] : tracked->m_removed) {
        if (!view->m_properties.find(id)) view->SetPropW(id, removalMark(*removed));
    }
    for (const auto [id, holder] : tracked->m_properties) {
        const CPropWireObject* const lent = tracked->lentBagOf(holder);
        if (!lent || !lent->keepsForPeer()) continue;
        view->SetPropW(id, bagHolder(*peerView(*lent, withReplacedBags), holder->getFlag(), holder->getVersion()));
    }
    for (const auto& [id, replaced] : tracked->m_replacedBags) {
        if (withReplacedBags && !isLiveBag(view->m_properties.find(id))) {
            view->SetPropW(id, bagHolder(*replaced, kBagFlag));
        }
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

void CPropWireObject::forgetPeer() {
    m_replacedBags.clear();
    m_removed.clear();
    for (const auto entry : m_properties) {
        if (CPropWireObject* const bag = lentBagOf(entry.holder)) bag->forgetPeer();
    }
}

/// A copy's nested bags are snapshots, so each one that keeps something for the peer is lent again, as a bag that does.
void CPropWireObject::takeMarksOf(const CPropWireObject& source) {
    m_replacedBags = source.m_replacedBags;
    m_removed = source.m_removed;
    for (const auto [id, holder] : source.m_properties) {
        const CPropWireObject* const bag = source.lentBagOf(holder);
        if (bag && bag->keepsForPeer()) writableChild(id)->takeMarksOf(*bag);
    }
}

void CPropWireObject::markRemovedSince(const CWireObject& old) {
    for (const auto [id, holder] : old.m_properties) {
        const TypeHolder* const now = heldForPeer(id);
        if (!now) {
            m_removed.emplace(id, shareRef(holder));
        } else if (now != holder) {
            const auto* const nested = holder->as<WireObjectHolder>();
            replaced(id, nested ? shareRef(nested->open()) : nullptr, true);
        }
    }
}

}  // namespace Keplibhelper400
