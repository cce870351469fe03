// The single properties of a change-tracking bag.
#include "keplibhelper/propwireob.h"

#include <mutex>

#include "holders.h"
#include "ids.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

constexpr std::uint32_t kUserDefaultLocale = 0x400;

/// The plain bag's writer for a type.
template <class T>
bool store(CWireObject& bag, std::int32_t id, const T& value, std::int32_t flags) {
    if constexpr (std::same_as<T, SWCharString>) return bag.SetPropString(id, value, flags);
    if constexpr (std::same_as<T, std::int32_t>) return bag.SetPropLong(id, value, flags);
    if constexpr (std::same_as<T, bool>) return bag.SetPropBoolean(id, value, flags);
    if constexpr (std::same_as<T, std::int16_t>) return bag.SetPropShort(id, value, flags);
    if constexpr (std::same_as<T, double>) return bag.SetPropDouble(id, value, flags);
    if constexpr (std::same_as<T, SDateTime>) return bag.SetPropDateTime(id, value, flags);
}

// Storing a value brings a removed property back, so the deleted mark goes as the dirty one is
// raised. The other flags are kept.
std::int32_t asChanged(std::int32_t flags) {
    return (flags & ~kDeleteFlag) | kDirtyFlag;
}

}  // namespace

// The typed readers do not sort out deleted properties themselves. The mark reaches the caller in
// `flags`, where set() looks for it; the VARIANT overload returns false for such a property
// instead.
bool CPropWireObject::GetProperty(std::int32_t id, SWCharString& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    return GetPropString(id, value, &flags);
}

bool CPropWireObject::GetProperty(std::int32_t id, std::int32_t& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    return GetPropLong(id, value, &flags);
}

bool CPropWireObject::GetProperty(std::int32_t id, bool& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    int stored = 0;
    const bool isRead = GetPropBoolean(id, stored, &flags);
    // `value` is written even when nothing could be read, and is then false unless the read left
    // something in `stored`.
    value = stored != 0;
    return isRead;
}

bool CPropWireObject::GetProperty(std::int32_t id, std::int16_t& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    return GetPropShort(id, value, &flags);
}

bool CPropWireObject::GetProperty(std::int32_t id, double& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    return GetPropDouble(id, value, &flags);
}

bool CPropWireObject::GetProperty(std::int32_t id, SDateTime& value, std::int32_t& flags) const {
    const auto lock = lockTree();
    return GetPropDateTime(id, value, &flags);
}

// The mapped bag belongs to another tree, so these two ask it without holding their own lock.

bool CPropWireObject::GetProperty(PropKey id, VARIANT& value, std::int32_t& flags) const {
    // The lock lives as long as the if statement, so it is gone before the mapped bag is asked. A
    // property that is marked as deleted here answers false at once and hides the one of the
    // mapped bag.
    if (const auto lock = lockTree(); GetPropVARIANT(id, value, &flags, &m_timeZone)) return !(flags & kDeleteFlag);
    const Ptr mapped = GetMappedProperties();
    return mapped && mapped->GetProperty(id, value, flags);
}

bool CPropWireObject::GetPropertyFlags(std::int32_t id, std::int32_t& flags) const {
    {
        // The inner block ends the lock before the mapped bag is asked. A property found here
        // settles the answer even when it is deleted, and `flags` is then left as it was.
        const auto lock = lockTree();
        if (TypeHolder::ConstPtr holder; GetPropW(id, holder)) {
            if (!isDeleted(*holder)) flags = holder->getFlag();
            return !isDeleted(*holder);
        }
    }
    const Ptr mapped = GetMappedProperties();
    return mapped && mapped->GetPropertyFlags(id, flags);
}

CPropWireObject::Ptr CPropWireObject::GetMappedProperties() const {
    const auto lock = lockTree();
    // The caller gets a counted pointer, so the bag stays alive after the lock is gone, even if
    // another thread replaces it.
    return m_mappedProperties;
}

void CPropWireObject::SetMappedProperties(Ptr bag) {
    const auto lock = lockTree();
    // The swap leaves the old bag in the parameter, which is destroyed after the lock. Its
    // reference is therefore released outside the lock of this tree.
    std::swap(m_mappedProperties, bag);
}

/// Runs `storeNew()` with the id vacant, unless a live property has it. A failure puts the deleted one back.
bool CPropWireObject::addWith(std::int32_t id, const auto& storeNew) {
    TypeHolder::ConstPtr deleted;
    // From here on, a holder in `deleted` is one that is marked as deleted, and null means that
    // the id is vacant.
    if (GetPropW(id, deleted) && !isDeleted(*deleted)) return false;
    return replacing(id, [&] {
        // The old holder is taken out first, so the writer starts from a vacant id and not from
        // the kind and flags of the removed property.
        if (deleted) RemovePropW(id);
        if (storeNew()) return true;
        if (deleted) SetPropW(id, deleted);
        return false;
    });
}

// Runs `change()` and, if it succeeds, passes replaced() what the peer's view at this id was
// before. The view has to be taken first, because the change overwrites the property. A failed
// change reports nothing.
bool CPropWireObject::replacing(std::int32_t id, const auto& change) {
    BagView before = peerViewAt(id);
    if (!change()) return false;
    replaced(id, std::move(before));
    return true;
}

template <class T>
bool CPropWireObject::add(std::int32_t id, const T& value, std::int32_t flags) {
    const auto lock = lockTree();
    // A new property counts as a change, so it is stored dirty. The parent is told only after the
    // store has succeeded.
    if (!addWith(id, [&] { return store(*this, id, value, flags | kDirtyFlag); })) return false;
    MarkParentDirty(id);
    return true;
}

bool CPropWireObject::AddProperty(std::int32_t id, const SWCharString& value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, const char16_t* value, std::int32_t flags) {
    return add(id, SWCharString(value), flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, std::int32_t value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, bool value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, std::int16_t value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, double value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(std::int32_t id, const SDateTime& value, std::int32_t flags) {
    return add(id, value, flags);
}

bool CPropWireObject::AddProperty(PropKey id, const VARIANT& value, std::int32_t flags, bool markDirty) {
    const auto lock = lockTree();
    // The deleted mark is dropped in both cases. Without `markDirty` the flags are otherwise
    // stored as given and the parent is not told.
    flags = markDirty ? asChanged(flags) : flags & ~kDeleteFlag;
    if (!addWith(id, [&] { return SetPropVARIANT(id, value, flags, &m_timeZone); })) return false;
    if (markDirty) MarkParentDirty(id);
    SetSpecialProperties(id, value);
    return true;
}

template <class T>
bool CPropWireObject::set(std::int32_t id, const T& value) {
    // GetProperty, add and undelete take the lock again inside this one, so lockTree() must let
    // the same thread enter more than once.
    const auto lock = lockTree();
    T current{};
    std::int32_t flags = 0;
    // This covers an absent property and one that does not read as T. add() refuses an id with a
    // live property, so in the second case the call returns false.
    if (!GetProperty(id, current, flags)) return add(id, value, 0);
    const bool wasDeleted = flags & kDeleteFlag;
    // An equal value changes nothing and leaves the dirty mark alone, unless the property was
    // deleted and has to come back.
    if (current == value) return !wasDeleted || undelete(id);
    // Only the text form reads a nested bag, and a removed one is no bag to give a text.
    if (wasDeleted && (flags & kBagFlag)) return add(id, value, flags & ~(kBagFlag | kDeleteFlag));
    // The property keeps its other flags. If the store fails for a deleted property, add() takes
    // the old holder out and stores the value afresh; for a live one the call fails.
    if (!replacing(id, [&] { return store(*this, id, value, asChanged(flags)); }))
        return wasDeleted && add(id, value, 0);
    MarkParentDirty(id);
    return true;
}

bool CPropWireObject::SetProperty(std::int32_t id, const SWCharString& value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(std::int32_t id, const char16_t* value) {
    return set(id, SWCharString(value));
}

bool CPropWireObject::SetProperty(std::int32_t id, std::int32_t value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(std::int32_t id, bool value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(std::int32_t id, std::int16_t value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(std::int32_t id, double value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(std::int32_t id, const SDateTime& value) {
    return set(id, value);
}

bool CPropWireObject::SetProperty(PropKey id, const VARIANT& value) {
    const auto lock = lockTree();
    ScopedVariant current;
    std::int32_t flags = 0;
    // An absent property is added as a dirty one.
    if (!GetPropVARIANT(id, current, &flags, &m_timeZone)) return AddProperty(id, value, 0, true);
    ScopedVariant converted;
    // The new value is converted to the type that the property has, so that it keeps its kind: the
    // text "5" given to a VT_I4 property is compared and stored as the number 5.
    const bool converts = VariantChangeType(&converted, &value, 0, current.vt) == S_OK;
    if (converts && VarCmp(&current, &converted, kUserDefaultLocale, 0) == VARCMP_EQ) {
        return !(flags & kDeleteFlag) || undelete(id);
    }
    // A removed bag does not impose its type on the new value. Without the bag flag the value is
    // added as what it is, and AddProperty clears the deleted mark.
    if ((flags & kDeleteFlag) && (flags & kBagFlag)) return AddProperty(id, value, flags & ~kBagFlag, true);
    // A value that does not convert is not stored, and the call returns false.
    const bool isStored =
        converts && replacing(id, [&] { return SetPropVARIANT(id, converted, asChanged(flags), &m_timeZone); });
    if (isStored) MarkParentDirty(id);
    SetSpecialProperties(id, value);
    return isStored;
}

// Does nothing here. The VARIANT forms of AddProperty and SetProperty call it, as does
// CopyProperty when it is given a special value, in each case with the tree locked.
void CPropWireObject::SetSpecialProperties(std::int32_t, const VARIANT&) {}

// False for an absent property too, so false does not mean that a live one exists.
bool CPropWireObject::isMarkedDeleted(std::int32_t id) const {
    TypeHolder::ConstPtr holder;
    return GetPropW(id, holder) && isDeleted(*holder);
}

bool CPropWireObject::changeFlags(std::int32_t id, std::int32_t raised, std::int32_t cleared) {
    const auto lock = lockTree();
    TypeHolder::Ptr holder;
    if (!GetWriteProp(id, holder)) return false;
    // Clearing comes before raising, so a bit that is in both masks ends up set.
    holder->setFlag((holder->getFlag() & ~cleared) | raised);
    return true;
}

/// The peer may have acted on the deletion already, so this is a change like any other.
bool CPropWireObject::undelete(std::int32_t id) {
    // Both marks change in one step: the property is live again and dirty.
    if (!changeFlags(id, kDirtyFlag, kDeleteFlag)) return false;
    replaced(id, nullptr);
    MarkParentDirty(id);
    return true;
}

bool CPropWireObject::MarkPropertyDirty(std::int32_t id) {
    // Touches the flag alone: unlike undelete(), this neither calls replaced() nor marks the
    // parent.
    return changeFlags(id, kDirtyFlag, 0);
}

/// Below the top, what is kept for the peer waits for the top's delta to have served.
bool CPropWireObject::CleanupDirtyProperty(std::int32_t id) {
    const auto lock = lockTree();
    if (m_parent.bag) {
        cleanMark(id);
    } else {
        forgetPeer(id);
    }
    return changeFlags(id, 0, kDirtyFlag);
}

void CPropWireObject::CleanupDirtyProperties() {
    const auto lock = lockTree();
    if (m_parent.bag) {
        cleanMarks();
    } else {
        forgetPeer();
    }
    for (const auto [id, holder] : m_properties) {
        // Properties that are not dirty are passed over, so no writable holder is requested for
        // them. A deleted mark stays.
        if (holder->isPropBitSet(ePropDirty)) changeFlags(id, 0, kDirtyFlag);
    }
}

bool CPropWireObject::RemoveProperty(const SWCharStringCI& name) {
    // The lookup gives an unknown name a dynamic id. No property has it, so the removal returns
    // false.
    return RemoveProperty(LookupProperty(name));
}

/// A child keeps a mark too, aside: the peer merges the child that it is sent into its own, so only a mark removes
/// there.
bool CPropWireObject::RemoveProperty(std::int32_t id) {
    const auto lock = lockTree();
    // The view for the peer is taken before markRemoved() runs, because that alters or moves the
    // holder.
    return replacing(id, [&] { return markRemoved(id); });
}

bool CPropWireObject::markRemoved(std::int32_t id) {
    // A second removal returns false and so does not mark the parent again. The loan is recalled
    // before any mark is set, and an absent property ends here as well.
    if (isMarkedDeleted(id) || !recallLoan(id)) return false;
    if (m_parent.bag) {
        setAside(id);
    } else {
        // At the top the holder stays in the table with both marks, which is why readers in this
        // class have to test for deleted properties.
        changeFlags(id, kDirtyFlag | kDeleteFlag, 0);
    }
    MarkParentDirty(id);
    return true;
}

/// Puts a snapshot in the place of a lent bag. False for an absent property.
bool CPropWireObject::recallLoan(std::int32_t id) {
    TypeHolder::ConstPtr holder;
    if (GetPropW(id, holder) && isLent(*holder)) SetPropW(id, holder);
    return holder != nullptr;
}

bool CPropWireObject::RenameProperty(const SWCharStringCI& from, const SWCharStringCI& to) {
    const auto lock = lockTree();
    const std::int32_t oldId = LookupProperty(from);
    const std::int32_t newId = LookupProperty(to);
    // A live property under the new name is replaced, while one that is marked as deleted there
    // stops the renaming. An absent source makes moveHolder() fail.
    return !isMarkedDeleted(oldId) && !isMarkedDeleted(newId) && moveProperty(oldId, newId);
}

bool CPropWireObject::moveProperty(std::int32_t from, std::int32_t to) {
    const auto move = [&] { return moveHolder(from, to); };
    // A property that moves onto itself replaces nothing.
    if (keyOf(from) == keyOf(to) ? !move() : !replacing(to, move)) return false;
    // The removal told the parent nothing when the old id was marked as deleted already.
    MarkParentDirty(to);
    return true;
}

bool CPropWireObject::moveHolder(std::int32_t from, std::int32_t to) {
    TypeHolder::Ptr holder;
    if (!GetWriteProp(from, holder)) return false;
    // The child and the view are fetched while the holder is still in its old place, before the
    // removal changes what is found there.
    CPropWireObject* const child = childOf(holder.get());
    BagView before = peerViewAt(from);
    // The old id gets a holder of its own, on which the removal leaves its marks.
    SetPropW(from, cloneHolder(*holder));
    // markRemoved() returns false when the old id was marked as deleted already, and then there is
    // nothing new to report for it.
    if (markRemoved(from)) replaced(from, std::move(before));
    // The mark is raised after the clone was made, so it belongs to the holder that moves.
    holder->setPropBit(ePropDirty);
    // The original holder moves and the clone stays behind, so a nested bag remains the same
    // object under its new id.
    SetPropW(to, holder);
    // The child has to be adopted anew, since its place in this bag is now the new id.
    if (child) adopt(*child, to);
    // What was noted for the old id has to hold for the new one too. The old entry is left in the
    // set.
    if (m_keptBelow.contains(keyOf(from))) m_keptBelow.insert(keyOf(to));
    return true;
}

bool CPropWireObject::CopyProperty(std::int32_t id, const Ptr& source, const VARIANT* special) {
    if (!source) return false;
    // Both locks are taken in one step, and scoped_lock avoids the deadlock that two threads
    // copying in opposite directions could otherwise run into.
    const std::scoped_lock locks(*m_lock, *source->m_lock);
    // The conversion to the base pointer selects the other overload. Passing `source` itself would
    // call this function again without end.
    return CopyProperty(id, CSmartRefCountPtr<CWireObject>(source), special);
}

bool CPropWireObject::CopyProperty(std::int32_t id, const CSmartRefCountPtr<CWireObject>& source,
                                   const VARIANT* special) {
    // Locks this tree alone. The overload above has locked the source as well, and calls this one
    // with both locks held.
    const auto lock = lockTree();
    if (!CopyProp(id, source, false)) return false;
    // The special value is passed on only after the copy has succeeded.
    if (special) SetSpecialProperties(id, *special);
    return true;
}

void CPropWireObject::GetPropertyArray(PropertyArray& elements) const {
    GetPropertyArrayHelper(elements, false);
}

void CPropWireObject::GetHiddenPropertyArray(PropertyArray& elements) const {
    GetPropertyArrayHelper(elements, true);
}

void CPropWireObject::GetPropertyArrayHelper(PropertyArray& elements, bool hidden) const {
    const auto lock = lockTree();
    // Whatever the caller had in the array is dropped, even if no property qualifies.
    elements.RemoveAll();
    for (const auto [id, holder] : m_properties) {
        // Deleted properties appear in neither list. The others go into exactly one of the two,
        // depending on their hidden flag.
        if (isDeleted(*holder) || holder->isPropBitSet(ePropHidden) != hidden) continue;
        PropertyArrayElement element{{}, id};
        LookupProperty(id, element.name);
        elements.Add(std::move(element));
    }
}

}  // namespace Keplibhelper400
