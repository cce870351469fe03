// What a peer that takes the deltas of a change-tracking bag holds.
//
// The peer merges a nested bag that it is sent into the one that it holds, so one that takes the place of another gets
// deletion marks for what only the other held, at every depth. While no live nested bag is in its place, the one that
// the peer may hold is kept. A mark too many does no harm: the peer removes no more than the new bag lacks.
//
// Below the top, the marks are bookkeeping for the peer alone. So they are kept aside, where no reader sees them, and
// only the delta puts them in place. They go once the peer has them.
#include <algorithm>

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

bool passes(std::uint32_t flags, std::uint32_t excludeFlags, std::uint32_t requireFlags) {
    return !(flags & excludeFlags) && !(requireFlags & ~flags);
}

/// Whether a peer that may hold `held` holds `holder` too: not when `held` is dirty, so the peer may lack it. A nested
/// bag may hold marks, so it is never the same.
bool isSameForPeer(const TypeHolder& holder, const TypeHolder& held) {
    if (&holder == &held) return true;
    constexpr std::int32_t kMarks = kDirtyFlag | kDeleteFlag;
    if ((held.getFlag() & kMarks) || holder.getKind() == tcPropBag || holder.getKind() != held.getKind()) return false;
    return (holder.getFlag() & ~kMarks) == held.getFlag() && holder.compare(&held) == 0;
}

/// Whether `holder` is a nested bag that holds a deletion mark, at any depth.
bool holdsMarks(const TypeHolder& holder) {
    const auto* const nested = holder.as<WireObjectHolder>();
    const CSmartRefCountPtr<const CWireObject> bag = nested ? std::as_const(*nested).value() : nullptr;
    if (!bag) return false;
    for (auto property = bag->GetPropertyIterator(); !property.atEnd(); property.advance()) {
        if (isDeleted(*property.holder()) || holdsMarks(*property.holder())) return true;
    }
    return false;
}

/// Calls `visit(id, holder)` for each property of `table`, or for those under `ids` alone when they are given.
void forEachIn(const detail::PropertyTable& table, const std::vector<std::int32_t>* ids, const auto& visit) {
    if (!ids) {
        for (const auto [id, holder] : table) visit(id, holder);
        return;
    }
    for (const std::int32_t id : *ids) {
        if (TypeHolder* const holder = table.find(keyOf(id))) visit(keyOf(id), holder);
    }
}

/// Calls `visit(id, value)` for each entry of `map`, or for those under `ids` alone when they are given.
template <class Map>
void forEachIn(const Map& map, const std::vector<std::int32_t>* ids, const auto& visit) {
    if (!ids) {
        for (const auto& [id, value] : map) visit(id, value);
        return;
    }
    for (const std::int32_t id : *ids) {
        if (const auto found = map.find(keyOf(id)); found != map.end()) visit(found->first, found->second);
    }
}

/// What a bag keeps of a property that it removes.
TypeHolder::Ptr removalMark(const TypeHolder& removed) {
    TypeHolder::Ptr mark = cloneHolder(removed);
    mark->setFlag(mark->getFlag() | kDeleteFlag | kDirtyFlag);
    return mark;
}

}  // namespace

/// Only what the delta writes is looked at, so its cost grows with what changed, not with the tree.
SAsciiString CPropWireObject::MakeURLADelta(std::uint32_t excludeFlags, std::uint32_t requireFlags) const {
    const auto lock = lockTree();
    const std::uint32_t required = requireFlags | kDirtyFlag;
    if (!keepsForPeer(excludeFlags, required)) return CWireObject::MakeURLADelta(excludeFlags, requireFlags);
    return peerView(*this, false, excludeFlags, required)->MakeURLADelta(excludeFlags, requireFlags);
}

/// The source is copied first, under its own lock: the copy takes along what it keeps for the peer, and the source
/// may lie inside this bag. What the source's own cleanup served is still news to this bag's delta.
void CPropWireObject::replaceBy(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask) {
    const auto* const tracked = dynamic_cast<const CPropWireObject*>(&source);
    const Ptr copy = tracked ? makeRef<CPropWireObject>(tracked, TypeHolder::kSameVersion) : nullptr;
    const auto lock = lockTree();
    const BagView before = peerView(*this);
    CWireObject::replaceBy(copy ? *copy : source, requireMask, excludeMask);
    if (copy) takeMarksOf(*copy);
    m_cleanMarks.clear();
    setMarksAside(*before, m_parent.bag != nullptr);
    markChangesSince(*before);
}

/// What a change took in before it threw is news too. With `ids`, only what is under them is looked at, so the cost
/// grows with the change, not with the bag.
void CPropWireObject::takeIn(const std::function<void()>& change, bool isMerge, const IdList* ids) {
    const auto lock = lockTree();
    const BagView before = peerView(*this, true, 0, 0, ids);
    try {
        change();
    } catch (...) {
        tookIn(*before, isMerge, ids);
        throw;
    }
    tookIn(*before, isMerge, ids);
}

/// A top sends nothing of what it merges, so it marks nothing for it.
void CPropWireObject::tookIn(const CWireObject& before, bool isMerge, const IdList* ids) {
    setMarksAside(before, m_parent.bag != nullptr, ids);
    if (!m_parent.bag && isMerge) return;
    markRemovedSince(before);
    if (m_parent.bag && hasChangedSince(before, ids)) MarkParentDirty(0);
}

/// A nested bag counts as changed, as it may hold marks.
bool CPropWireObject::hasChangedSince(const CWireObject& before, const IdList* ids) const {
    if (!m_removed.empty() || !m_replacedBags.empty()) return true;
    const auto differs = [&](std::int32_t id) {
        const TypeHolder* const held = before.m_properties.find(id);
        const TypeHolder* const holder = m_properties.find(id);
        return !held || !holder || !isSameForPeer(*holder, *held);
    };
    if (ids)
        return std::any_of(ids->begin(), ids->end(), [&](std::int32_t id) {
            const std::int32_t key = keyOf(id);
            return (before.m_properties.find(key) || m_properties.find(key)) && differs(key);
        });
    if (before.m_properties.size() != m_properties.size()) return true;
    for (const auto [id, holder] : m_properties) {
        if (differs(id)) return true;
    }
    return false;
}

/// Only what came in is looked at: what this tree lends keeps its marks aside already.
void CPropWireObject::setMarksAside(const CWireObject& before, bool isBelowTop, const IdList* ids) {
    std::vector<std::int32_t> marked;
    std::vector<std::int32_t> holding;
    forEachIn(m_properties, ids, [&](std::int32_t id, TypeHolder* holder) {
        if (before.m_properties.find(id) == holder || lentBagOf(holder)) return;
        if (isDeleted(*holder)) {
            if (isBelowTop) marked.push_back(id);
        } else if (holdsMarks(*holder)) {
            holding.push_back(id);
        }
    });
    for (const std::int32_t id : marked) setAside(id);
    for (const std::int32_t id : holding) {
        writableChild(id)->setMarksAside(CWireObject(), true);
        noteKeptBelow(id);
    }
}

/// Inside a nested bag that has changed, the peer takes the whole bag, so a mark for what is gone is all it needs. The
/// marks that the bag keeps, its own or taken along, reach the peer with it.
void CPropWireObject::markChangesSince(const CWireObject& before) {
    std::vector<std::int32_t> changed;
    for (const auto [id, holder] : m_properties) {
        const TypeHolder* const held = before.m_properties.find(id);
        if (!held || !isSameForPeer(*holder, *held)) changed.push_back(id);
    }
    for (const std::int32_t id : changed) changeFlags(id, kDirtyFlag, 0);
    markRemovedSince(before);
    const bool keeps = !m_removed.empty() || !m_replacedBags.empty() || !m_keptBelow.empty();
    if (keeps || !changed.empty()) MarkParentDirty(0);
}

void CPropWireObject::setAside(std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return;
    m_removed.try_emplace(keyOf(id), std::move(holder));
    m_cleanMarks.erase(keyOf(id));
    RemovePropW(id);
    noteKeeping();
}

const TypeHolder* CPropWireObject::heldForPeer(std::int32_t id) const {
    if (const TypeHolder* const live = m_properties.find(keyOf(id))) return live;
    const auto removed = m_removed.find(keyOf(id));
    return removed == m_removed.end() ? nullptr : removed->second.get();
}

bool CPropWireObject::keepsForPeer(std::uint32_t excludeFlags, std::uint32_t requireFlags) const {
    if (!m_removed.empty() || !m_replacedBags.empty()) return true;
    for (const auto entry : m_properties) {
        if (!passes(entry.holder->getFlag(), excludeFlags, requireFlags)) continue;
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

/// As a peer that took every delta may hold `bag`. The view shares the holders, but for those of the nested bags that
/// this tree has lent, which become views of their own.
CPropWireObject::BagView CPropWireObject::peerView(const CWireObject& bag, bool withReplacedBags,
                                                   std::uint32_t excludeFlags, std::uint32_t requireFlags,
                                                   const IdList* ids) {
    const auto* const tracked = dynamic_cast<const CPropWireObject*>(&bag);
    if (!tracked) return makeRef<CWireObject>(bag);
    auto view = makeRef<CWireObject>(bag.GetUrlVersion());
    forEachIn(tracked->m_properties, ids, [&](std::int32_t id, TypeHolder* holder) {
        if (!passes(holder->getFlag(), excludeFlags, requireFlags)) return;
        const CPropWireObject* const lent = tracked->lentBagOf(holder);
        view->m_properties.put(id, lent ? holding(peerView(*lent, withReplacedBags), *holder) : shareRef(holder));
    });
    forEachIn(tracked->m_removed, ids, [&](std::int32_t id, const TypeHolder::ConstPtr& removed) {
        if (tracked->m_properties.find(id)) return;
        TypeHolder::Ptr mark = removalMark(*removed);
        const std::int32_t clean = tracked->m_cleanMarks.contains(id) ? kDirtyFlag : 0;
        if (passes(mark->getFlag() & ~clean, excludeFlags, requireFlags)) view->m_properties.put(id, std::move(mark));
    });
    forEachIn(tracked->m_replacedBags, ids, [&](std::int32_t id, const BagView& replaced) {
        if (withReplacedBags && !isLiveBag(view->m_properties.find(id))) {
            view->SetPropW(id, bagHolder(*replaced, kBagFlag));
        }
    });
    return view;
}

/// Holds `view` itself, unless it has another version than `holder`.
TypeHolder::Ptr CPropWireObject::holding(BagView view, const TypeHolder& holder) {
    if (view->GetUrlVersion() != holder.getVersion()) return bagHolder(*view, holder.getFlag(), holder.getVersion());
    auto viewHolder = makeHolder<WireObjectHolder>(holder.getVersion());
    viewHolder->replace(CSmartRefCountPtr<CWireObject>(const_cast<CWireObject*>(view.detach())), {});
    viewHolder->setFlag(holder.getFlag());
    return viewHolder;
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
        if (!m_replacedBags.empty()) noteKeeping();
        return;
    }
    CPropWireObject* const bag = writableChild(id);
    if (!bag) return;
    // What was kept is older, so it has the last word.
    const auto kept = m_replacedBags.extract(keyOf(id));
    if (before) bag->markRemovedSince(*before);
    if (kept) bag->markRemovedSince(*kept.mapped());
    if (before || kept) noteKeptBelow(id);
}

/// A lent bag that is no child has no link to its lender, which notes it instead.
void CPropWireObject::noteKeeping() {
    for (CPropWireObject* bag = this; bag->m_parent.bag && bag->m_parent.bag->m_lock == m_lock;
         bag = bag->m_parent.bag) {
        if (!bag->m_parent.bag->m_keptBelow.insert(keyOf(bag->m_parent.propId)).second) return;
    }
}

void CPropWireObject::noteKeptBelow(std::int32_t id) {
    m_keptBelow.insert(keyOf(id));
    noteKeeping();
}

/// Only the bags that were noted are walked, so the cost grows with what was kept, not with the tree.
void CPropWireObject::forgetPeer() {
    m_replacedBags.clear();
    m_removed.clear();
    m_cleanMarks.clear();
    for (const std::int32_t id : std::exchange(m_keptBelow, {})) {
        if (CPropWireObject* const bag = lentBagOf(m_properties.find(id))) bag->forgetPeer();
    }
}

void CPropWireObject::cleanMarks() {
    for (const auto& entry : m_removed) m_cleanMarks.insert(entry.first);
}

void CPropWireObject::cleanMark(std::int32_t id) {
    if (m_removed.contains(keyOf(id))) m_cleanMarks.insert(keyOf(id));
}

void CPropWireObject::forgetPeer(std::int32_t id) {
    m_replacedBags.erase(keyOf(id));
    m_removed.erase(keyOf(id));
    m_cleanMarks.erase(keyOf(id));
    if (!m_keptBelow.erase(keyOf(id))) return;
    if (CPropWireObject* const bag = lentBagOf(m_properties.find(keyOf(id)))) bag->forgetPeer();
}

/// A copy's nested bags are snapshots, so each one that keeps something for the peer is lent again, as a bag that does.
/// Those that this bag has not taken are left out.
void CPropWireObject::takeMarksOf(const CPropWireObject& source) {
    m_replacedBags = source.m_replacedBags;
    m_removed = source.m_removed;
    m_cleanMarks = source.m_cleanMarks;
    if (!m_removed.empty() || !m_replacedBags.empty()) noteKeeping();
    for (const auto [id, holder] : source.m_properties) {
        const CPropWireObject* const bag = source.lentBagOf(holder);
        if (!bag || !m_properties.find(id) || !bag->keepsForPeer()) continue;
        writableChild(id)->takeMarksOf(*bag);
        noteKeptBelow(id);
    }
}

/// The parent holds a snapshot in this bag's place now, which it lends again to keep the marks.
void CPropWireObject::handMarksTo(CPropWireObject& parent, std::int32_t id) const {
    if (!keepsForPeer()) return;
    parent.writableChild(id)->takeMarksOf(*this);
    parent.noteKeptBelow(id);
}

void CPropWireObject::markRemovedSince(const CWireObject& old) {
    for (const auto [id, holder] : old.m_properties) {
        const TypeHolder* const now = heldForPeer(id);
        if (!now) {
            m_removed.emplace(id, shareRef(holder));
            m_cleanMarks.erase(id);
            noteKeeping();
        } else if (now != holder) {
            const auto* const nested = holder->as<WireObjectHolder>();
            replaced(id, nested ? shareRef(nested->open()) : nullptr, true);
        }
    }
}

}  // namespace Keplibhelper400
