// Copies, merges and deltas. Each takes a snapshot of its source first, and does not look at the source again.
#include "holders.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

/// Null for a holder of another kind.
CSmartRefCountPtr<const CWireObject> nestedBagOf(const TypeHolder& holder) {
    // The callers test the kind first and then dereference the result directly. That is why a bag
    // holder without a bag throws here instead of returning null, which would look like a holder
    // of another kind.
    const auto* nested = holder.as<WireObjectHolder>();
    if (!nested) return nullptr;
    CSmartRefCountPtr<const CWireObject> bag = nested->value();
    if (!bag) throw std::bad_alloc();
    return bag;
}

/// Only a subclass can store such a holder.
bool onlyClaimsToBeBag(const TypeHolder& holder) {
    return holder.isPropBitSet(CWireObject::ePropBag) && holder.getKind() != tcPropBag;
}

// False for any other kind: a number or a bag is never an empty text.
bool isEmptyText(const TypeHolder& holder) {
    const auto* text = holder.as<SWCharStringHolder>();
    return text && text->value().empty();
}

std::vector<std::int32_t> idsOf(const detail::PropertyTable& properties) {
    std::vector<std::int32_t> ids;
    ids.reserve(properties.size());
    for (const auto entry : properties) ids.push_back(entry.id);
    return ids;
}

/// What a nested bag held before it was deleted must not come back with the new one.
bool canMergeBags(const TypeHolder& source, const TypeHolder* target, std::int32_t id) {
    // A holder with the bag bit but another kind is reported, yet the merge goes on: the kind test
    // below gives false, and mergeTo() stores the holder as a plain value.
    if (onlyClaimsToBeBag(source)) {
        TN_FAIL("pDelta != NULL",
                "ApplyDelta(): Unexpected error: Unable to retrieve property bag (id=%1) from delta propery bag, "
                "despite ePropBag being set.",
                id);
    }
    return source.getKind() == tcPropBag && target && target->getKind() == tcPropBag && !isDeleted(*target);
}

}  // namespace

void CWireObject::replaceBy(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask) {
    // Taken before RemoveAll(), so a bag can be filtered into itself; clearing first would leave
    // nothing to copy.
    const detail::PropertyTable properties = source.snapshot(m_version);
    RemoveAll();
    m_properties.reserve(properties.size());
    for (const auto [id, holder] : properties) {
        const std::uint32_t flags = holder->getFlag();
        // An excluded bit always wins. Of the required bits one is enough, and a mask of 0
        // requires nothing: with requireMask 3, flags 1 pass, unless excludeMask also contains 1.
        if (!(flags & excludeMask) && (!requireMask || (flags & requireMask))) SetPropW(id, shareRef(holder));
    }
}

/// Leaving out those in which `bit` equals `exclude` is requiring it, or excluding it.
void CWireObject::Set(const CWireObject& source, EnumPropOptions bit, bool exclude) {
    // Without a filter both masks become 0 and every property is copied, whatever `exclude` says.
    const auto mask = bit == ePropNoFilter ? 0U : static_cast<std::uint32_t>(flagOf(bit));
    replaceBy(source, exclude ? 0 : mask, exclude ? mask : 0);
}

void CWireObject::Set(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask) {
    replaceBy(source, requireMask, excludeMask);
}

int CWireObject::Append(const CWireObject& source) {
    const detail::PropertyTable properties = source.snapshot();
    const IdList ids = idsOf(properties);
    takeIn(
        [&] {
            for (const auto [id, holder] : properties) {
                // An empty text doesn't overwrite a property that is already here, but it is added
                // where the id is absent.
                if (!isEmptyText(*holder) || !isExistingPropName(id)) SetPropW(id, shareRef(holder));
            }
        },
        false, &ids);
    return 1;
}

// Runs the change at once and ignores the other arguments. Callers nevertheless pass the ids that
// the change may touch, so a new caller should list them completely and make its changes inside
// `change`.
void CWireObject::takeIn(const std::function<void()>& change, bool, const IdList*) {
    change();
}

// Brings one property over from `source`. Returns 0, with nothing changed, when there is no source
// or the source doesn't yield the property.
int CWireObject::MergeWireProp(std::int32_t id, const CSmartRefCountPtr<const CWireObject>& source, bool bEnactDeletes,
                               bool bRestoreDeletes) {
    // The two modes answer a deletion in opposite ways, so a caller may ask for one of them at
    // most.
    TN_ASSERT(!(bEnactDeletes && bRestoreDeletes));
    TypeHolder::ConstPtr holder;
    if (!source || !source->GetPropWireProp(id, holder, bRestoreDeletes)) return 0;
    // Holders are shared between bags of one version; for a bag of another version a converted
    // clone is needed.
    if (source->m_version != m_version) holder = cloneHolder(*holder, m_version);
    const IdList ids{id};
    takeIn(
        [&] {
            if (bEnactDeletes && isDeleted(*holder)) {
                RemovePropW(id);
            } else if (bRestoreDeletes && holder->isPropBitSet(ePropWasDeleted)) {
                // The qualified call goes to this class's own SetPropW, past any override, and
                // stores a clone rather than the holder shared with the source.
                CWireObject::SetPropW(id, cloneHolder(*holder));
            } else {
                SetPropW(id, holder);
            }
        },
        false, &ids);
    return 1;
}

int CWireObject::CopyProp(std::int32_t id, const CSmartRefCountPtr<const CWireObject>& source, bool bRestoreDeletes) {
    // Deletes aren't enacted, so a property marked as deleted is copied together with its mark.
    return MergeWireProp(id, source, false, bRestoreDeletes);
}

int CWireObject::UpdateProp(std::int32_t id, const CWireObject& source) {
    // Here a deletion mark in the source removes the property from this bag instead of being
    // stored.
    return MergeWireProp(id, shareRef(&source), true, false);
}

bool CWireObject::PropertyMergeShouldFail(std::int32_t, const TypeHolder::ConstPtr&, std::uint32_t) const {
    // By default nothing is refused. mergeTo() asks the target before each property, and a true
    // answer makes that id a failed one.
    return false;
}

void CWireObject::MergeObjectTo(CWireObject* target, const IdSet& excludedIds, bool bEnactDeletes, bool bMergeBags,
                                std::uint32_t mergeFlags, IdSet& failedIds, bool stopOnFailure) const {
    mergeTo(*target, excludedIds, bEnactDeletes, bMergeBags, mergeFlags, failedIds, stopOnFailure, false);
}

/// A peer that takes deltas would otherwise keep a mark for each property that a nested bag of the source added and
/// removed between two deltas, and grow without end. At the top the source keeps such marks too, so they are kept.
void CWireObject::mergeTo(CWireObject& target, const IdSet& excludedIds, bool bEnactDeletes, bool bMergeBags,
                          std::uint32_t mergeFlags, IdSet& failedIds, bool stopOnFailure, bool nested) const {
    const auto merge = [&](std::int32_t id, const TypeHolder::ConstPtr& holder) {
        if (target.PropertyMergeShouldFail(id, holder, mergeFlags)) return false;
        const TypeHolder* const existing = target.m_properties.find(id);
        IdSet failedInside;
        // A deletion removes what the target has. If the target has nothing, the mark is dropped
        // inside a nested bag, while at the top it falls through to SetPropW and is stored.
        if (bEnactDeletes && isDeleted(*holder) && (existing || nested)) {
            if (existing) target.RemovePropW(id);
        } else if (bMergeBags && canMergeBags(*holder, existing, id)) {
            // The exclusions aren't passed down, since ids in a nested bag are separate from those
            // at the top. For the same reason failures inside are collected apart and reported as
            // a failure of the bag's own id.
            nestedBagOf(*holder)->mergeTo(target.SetPropBag(id, 0), {}, bEnactDeletes, bMergeBags, mergeFlags,
                                          failedInside, stopOnFailure, true);
        } else {
            target.SetPropW(id, holder);
        }
        return failedInside.empty();
    };
    for (const auto [id, holder] : snapshot()) {
        // An excluded id is skipped and doesn't count as failed.
        if (excludedIds.contains(id) || merge(id, shareRef(holder))) continue;
        failedIds.insert(id);
        // Properties merged before the failure stay in the target.
        if (stopOnFailure) return;
    }
}

void CWireObject::ApplyDelta(CWireObject& target, const CWireObject& delta, const IdSet& excludedIds) {
    IdSet failedIds;
    const IdList ids = idsOf(delta.snapshot());
    // Deletes are enacted, nested bags are merged and the first failure ends the work. The failed
    // ids aren't handed to the caller.
    target.takeIn([&] { delta.MergeObjectTo(&target, excludedIds, true, true, 0, failedIds, true); }, true, &ids);
}

void CWireObject::AppendWireObject(CWireObject& target, const CWireObject& source) {
    IdSet failedIds;
    const IdList ids = idsOf(source.snapshot());
    // Unlike ApplyDelta(), deletes aren't enacted: a deletion mark in the source arrives in the
    // target as a marked property.
    target.takeIn([&] { source.MergeObjectTo(&target, {}, false, true, 0, failedIds, true); }, true, &ids);
}

// Refreshes the properties that the delta already lists and adds none. With ids 1 and 2 in the
// delta and 1 and 3 in the source, 1 takes the source's holder, 2 is marked as deleted and 3 is
// ignored.
void CWireObject::UpdateDelta(const CWireObject& source, CWireObject& delta) {
    const auto markDeleted = [&](std::int32_t id, bool deleted) {
        TypeHolder::Ptr holder;
        if (!delta.GetWriteProp(id, holder)) return;
        // Only the deletion bit changes; the other flags of the holder are kept.
        holder->setFlag(deleted ? holder->getFlag() | kDeleteFlag : holder->getFlag() & ~kDeleteFlag);
    };
    // Has to live as long as the loop, which uses plain pointers into it.
    const detail::PropertyTable current = source.snapshot();
    CPropList ids;
    delta.GetPropertyIds(ids);
    for (const std::int32_t id : ids) {
        TypeHolder* const holder = current.find(id);
        if (!holder) {
            markDeleted(id, true);
        } else if (onlyClaimsToBeBag(*holder)) {
            TN_FAIL("false",
                    "UpdateDelta(): Unexpected error: unable to retrieve property bag (id=%1) from source propery bag.",
                    id);
        } else if (holder->getKind() == tcPropBag && delta.isBagProp(id)) {
            // Two bags are refreshed in place, so the nested delta also keeps to the ids it lists.
            // The source's deletion state is then copied, which also clears an old mark when the
            // property is back.
            UpdateDelta(*nestedBagOf(*holder), delta.SetPropBag(id, 0));
            markDeleted(id, isDeleted(*holder));
        } else {
            // Also taken when just one side is a bag: the delta then gets the source's holder
            // whole.
            delta.SetPropW(id, shareRef(holder));
        }
    }
}

// Takes out of `delta` what `delta2` lists, by id and without comparing values. From {1, 2:{5, 6}}
// minus {1, 2:{5}} remains {2:{6}}.
void CWireObject::DeltaSubtract(CWireObject& delta, const CWireObject& delta2) {
    for (const auto [id, holder] : delta2.snapshot()) {
        if (onlyClaimsToBeBag(*holder)) {
            TN_TRACE(
                "DeltaSubtract(): Unexpected error: Unable to retrieve property bag (id=%1) from delta propery bag.",
                id);
        } else if (holder->getKind() == tcPropBag && delta.isBagProp(id)) {
            CWireObject& nested = delta.SetPropBag(id, 0);
            DeltaSubtract(nested, *nestedBagOf(*holder));
            // A nested bag with nothing left goes too; otherwise the delta would still name a
            // property for which it has no change.
            if (nested.GetCount() == 0) delta.RemovePropW(id);
        } else {
            delta.RemovePropW(id);
        }
    }
}

}  // namespace Keplibhelper400
