#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "keplibhelper/wireob.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/time_zone.h"

namespace Keplibhelper400 {

/// A bag that marks what changes as dirty, so that MakeURLADelta() carries the edits. A property that is removed from a
/// top-level bag stays, marked as deleted; a change inside a child marks the property that holds it, up to the top. A
/// peer merges a nested bag that it is sent into its own, so a child keeps a deletion mark for each property that it
/// removes, and a nested bag that takes the place of another keeps one for what only the other held. Those marks are
/// kept aside: no reader and no form but MakeURLADelta() sees them. They go once the top's delta has served: at the
/// top's CleanupDirtyProperties(), at its CleanupDirtyProperty() of the id that holds them, or when the bag that keeps
/// them is removed or replaced. A full text, a child's own cleanup, an assignment and RemoveChildReferences() keep
/// them.
///
/// A child is a lent nested bag (see wireob.h), so it is a child for just as long as its parent's property holds it.
/// It does not keep its parent alive, and a tree needs no help to be freed: when the property or the parent goes, the
/// child becomes a top-level bag.
///
/// The operations declared here are safe from any thread, under one lock for each tree. Those of CWireObject take none.
/// The lock is not held from a MakeURLADelta() to the cleanup after it, so an edit from another thread in between is
/// cleared unsent: callers that share a tree between threads hold a lock of their own across the two, and their edits.
class KEP_API CPropWireObject : public CWireObject {
public:
    using Ptr = TNLib400::CSmartRefCountPtr<CPropWireObject>;

    enum PropWireObError { eNoError, eCannotCreateBag, ePropertyNotFound, eNotPropertyBag };

    struct PropertyArrayElement {
        TNLib400::SWCharStringCI name;
        std::int32_t id = 0;
    };
    using PropertyArray = TNLib400::SIArray<PropertyArrayElement>;

    /// In the local time zone.
    CPropWireObject();
    CPropWireObject(const TNLib400::STimeZone& zone, UrlVersion version);
    /// A bag that reports its changes to `parent`, and holds a reference to it, but is not stored in it.
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const TNLib400::STimeZone& zone,
                    const TNLib400::SWCharString& text, UrlVersion version);
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const TNLib400::STimeZone& zone,
                    const TNLib400::SAsciiString& text, UrlVersion version);
    CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const TNLib400::STimeZone& zone,
                    const CWireObject& bag, UrlVersion version);
    /// A copy has children and a lock of its own, and reports to the parent of its source. Only the second form takes
    /// over the mapped properties.
    CPropWireObject(const CPropWireObject* source, UrlVersion version);
    CPropWireObject(const CPropWireObject& other);
    /// Takes only the properties, as a change that the next delta carries. So does a Set() of another bag.
    CPropWireObject& operator=(const CPropWireObject& other);
    using CWireObject::operator=;
    ~CPropWireObject() override;

    /// Leaves no marks, and keeps the parent.
    void RemoveAll() override;
    /// With the deletion marks that the nested bags keep aside.
    TNLib400::SAsciiString MakeURLADelta(std::uint32_t excludeFlags = 0, std::uint32_t requireFlags = 0) const override;

    /// The properties that are not marked as deleted: those that are not hidden, or those that are.
    virtual void GetPropertyArray(PropertyArray& elements) const;
    virtual void GetHiddenPropertyArray(PropertyArray& elements) const;
    virtual void GetPropertyArrayHelper(PropertyArray& elements, bool hidden) const;
    /// Opens a nested bag as a child, the same one at every call. This revives a bag that is marked as deleted.
    virtual PropWireObError GetPropertyBag(std::int32_t id, Ptr& bag);
    virtual PropWireObError GetPropertyBag(const TNLib400::SWCharStringCI& name, Ptr& bag);
    virtual bool RemoveProperty(const TNLib400::SWCharStringCI& name);
    virtual bool RemoveProperty(std::int32_t id);
    /// Neither tells the parent. In a top-level bag, the cleanup also drops the marks that the bags under `id` keep.
    virtual bool MarkPropertyDirty(std::int32_t id);
    virtual bool CleanupDirtyProperty(std::int32_t id);
    /// Makes this bag, and every child below it, a top-level bag. Each parent keeps what its child held, and the marks
    /// that the child keeps for the peer.
    virtual void RemoveChildReferences();
    /// In a top-level bag, also drops the marks that the bags below keep.
    virtual void CleanupDirtyProperties();
    virtual void MarkParentDirty(std::int32_t id);

    /// These also read a property that is marked as deleted. A boolean that is not read becomes false.
    bool GetProperty(std::int32_t id, TNLib400::SWCharString& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, std::int32_t& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, bool& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, std::int16_t& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, double& value, std::int32_t& flags) const;
    bool GetProperty(std::int32_t id, TNLib400::SDateTime& value, std::int32_t& flags) const;
    /// These two are false for a deleted property, and ask the mapped properties for an absent one.
    bool GetProperty(PropKey id, VARIANT& value, std::int32_t& flags) const;
    bool GetPropertyFlags(std::int32_t id, std::int32_t& flags) const;

    /// False for a live property. One that is marked as deleted is replaced, whatever its type.
    bool AddProperty(std::int32_t id, const TNLib400::SWCharString& value, std::int32_t flags);
    bool AddProperty(std::int32_t id, const char16_t* value, std::int32_t flags);
    bool AddProperty(std::int32_t id, std::int32_t value, std::int32_t flags);
    bool AddProperty(std::int32_t id, bool value, std::int32_t flags);
    bool AddProperty(std::int32_t id, std::int16_t value, std::int32_t flags);
    bool AddProperty(std::int32_t id, double value, std::int32_t flags);
    bool AddProperty(std::int32_t id, const TNLib400::SDateTime& value, std::int32_t flags);
    bool AddProperty(PropKey id, const VARIANT& value, std::int32_t flags, bool markDirty);
    /// True also when the nested bag is there already.
    bool AddPropertyBag(std::int32_t id);

    /// Adds the property, or changes its value and keeps its flags. The value that it has already is no change.
    bool SetProperty(std::int32_t id, const TNLib400::SWCharString& value);
    bool SetProperty(std::int32_t id, const char16_t* value);
    bool SetProperty(std::int32_t id, std::int32_t value);
    bool SetProperty(std::int32_t id, bool value);
    bool SetProperty(std::int32_t id, std::int16_t value);
    bool SetProperty(std::int32_t id, double value);
    bool SetProperty(std::int32_t id, const TNLib400::SDateTime& value);
    /// Converts the value to the type that the property has.
    bool SetProperty(PropKey id, const VARIANT& value);

    /// A child moves with its property. False when `from` is absent or `to` is marked as deleted.
    bool RenameProperty(const TNLib400::SWCharStringCI& from, const TNLib400::SWCharStringCI& to);
    /// Takes the property with its own flags, as CopyProp(), UpdateProp(), Append(), Set() of a text, SetPropWireProp()
    /// and the merges do: at the top they mark nothing, below it the change reaches the peer with its bag. `special`,
    /// unless null, goes to SetSpecialProperties().
    bool CopyProperty(std::int32_t id, const Ptr& source, const VARIANT* special);
    bool CopyProperty(std::int32_t id, const TNLib400::CSmartRefCountPtr<CWireObject>& source, const VARIANT* special);

    /// The whole text, after clearing the dirty marks inside the children that are dirty as a whole.
    TNLib400::SAsciiString MakeFullURLA();
    TNLib400::SWCharString MakeFullURLW();

    /// Gives the child if it is open, and opens nothing.
    bool IsPropertyBagCreated(PropKey id, Ptr& bag);
    TNLib400::CSmartRefCountPtr<const CPropWireObject> getParent() const { return parent(); }
    std::int32_t getParentPropId() const;
    /// The zone of the dates in VARIANTs.
    const TNLib400::STimeZone& GetTimeZone() const { return m_timeZone; }
    Ptr GetMappedProperties() const;
    void SetMappedProperties(Ptr bag);

    /// Declares a list of members, named `prefix` and a number from 1, and makes sure that its count is a long. Until
    /// the count exists, which by default is SI_TOTAL, the operations on members fail.
    bool SetMemberManagedProperties(std::int32_t countPropId, TNLib400::SWCharStringCI prefix);
    bool GetMemberCount(std::int32_t& count) const;
    bool SetMemberCount(std::int32_t count);
    TNLib400::SWCharStringCI GetMemberProp(std::int32_t number) const;
    bool GetMember(std::int32_t number, TNLib400::SWCharString& value, std::int32_t& flags) const;
    bool GetMember(std::int32_t number, std::int32_t& value, std::int32_t& flags) const;
    bool GetMember(std::int32_t number, VARIANT& value, std::int32_t& flags) const;
    bool GetMemberBag(std::int32_t number, Ptr& bag);
    bool AddMember(const TNLib400::SWCharString& value);
    bool AddMember(std::int32_t value);
    bool AddMember(const VARIANT& value);
    bool AddMemberBag();
    /// Replaces the member, whatever its type.
    bool SetMember(std::int32_t number, const TNLib400::SWCharString& value);
    bool SetMember(std::int32_t number, std::int32_t value);
    bool SetMember(std::int32_t number, const VARIANT& value);
    /// The later members move down.
    bool RemoveMember(std::int32_t number);

protected:
    /// Tells a subclass of a VARIANT that was written, or offered for a change.
    virtual void SetSpecialProperties(std::int32_t id, const VARIANT& value);
    virtual void UpdateUrlProps();

private:
    struct ParentLink {
        CPropWireObject* bag = nullptr;
        std::int32_t propId = 0;
        /// Null in a child, where it would close a cycle. There the parent clears the link before it goes.
        Ptr reference;
    };

    CPropWireObject(const CPropWireObject& source, UrlVersion version, const TNLib400::CS_WrapperLock& sourceLock);

    CWireObject* lend(WireObjectHolder& holder) override;
    void leaveParent() override;
    /// An assignment is a change like any other: what differs from what the peer may hold is dirty, and what the bag no
    /// longer holds is marked. The marks of a tracked source come along.
    void replaceBy(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask) override;
    /// At the top, what comes in keeps the flags that it brings, as a delta that is applied does; a nested bag that
    /// takes the place of another gets marks for what only the other held. Below the top, whatever changes is news to
    /// the peer: the parent is told, what went is marked, and the marks that came in go aside.
    void takeIn(const std::function<void()>& change, bool isMerge, const IdList* ids) override;

    [[nodiscard]] TNLib400::CS_WrapperLock lockTree() const { return TNLib400::CS_WrapperLock(*m_lock); }
    Ptr parent() const;
    /// The bag of this tree that `holder` has lent, be it open as a child or not.
    CPropWireObject* lentBagOf(const TypeHolder* holder) const;
    CPropWireObject* childOf(const TypeHolder* holder) const;
    /// Null when memory runs out.
    Ptr copyIntoTree(const WireObjectHolder& holder, UrlVersion version);
    /// The nested bag under `id`, lent for writing; null when another class lent it. Throws std::bad_alloc.
    CPropWireObject* writableChild(std::int32_t id);
    void adopt(CPropWireObject& child, std::int32_t id);
    bool recallLoan(std::int32_t id);

    bool isMarkedDeleted(std::int32_t id) const;
    bool changeFlags(std::int32_t id, std::int32_t raised, std::int32_t cleared);
    bool undelete(std::int32_t id);
    /// Leaves the property marked as deleted and dirty: in place in a top-level bag, else aside.
    bool markRemoved(std::int32_t id);
    bool moveProperty(std::int32_t from, std::int32_t to);
    bool moveHolder(std::int32_t from, std::int32_t to);
    bool addWith(std::int32_t id, const auto& storeNew);
    template <class T>
    bool add(std::int32_t id, const T& value, std::int32_t flags);
    template <class T>
    bool set(std::int32_t id, const T& value);

    using BagView = TNLib400::CSmartRefCountPtr<const CWireObject>;
    /// Runs `change()`, which may put another holder under `id`, and then calls replaced().
    bool replacing(std::int32_t id, const auto& change);
    /// Null unless `id` holds a nested bag.
    BagView peerViewAt(std::int32_t id) const;
    /// A snapshot of `bag` with the marks that it and the bags below it keep aside in place, and, `withReplacedBags`,
    /// the bags that they replaced where they have no live bag now. At the level of `bag` alone, it holds only what
    /// passes the filter, and only what is under `ids` when they are given.
    static BagView peerView(const CWireObject& bag, bool withReplacedBags = true, std::uint32_t excludeFlags = 0,
                            std::uint32_t requireFlags = 0, const IdList* ids = nullptr);
    /// A holder like `holder` for a view of the bag that it holds.
    static TypeHolder::Ptr holding(BagView view, const TypeHolder& holder);
    /// After a change that may have put another holder in the place of `before`, the nested bag under `id` before.
    void replaced(std::int32_t id, BagView before, bool wasElsewhere = false);
    /// For a bag that has taken the place of `old`.
    void markRemovedSince(const CWireObject& old);
    /// For a bag whose content has replaced `before`, a view of what it held.
    void markChangesSince(const CWireObject& before);
    /// After a takeIn() whose change began from `before`, a view of what this bag held, under `ids` when they are
    /// given.
    void tookIn(const CWireObject& before, bool isMerge, const IdList* ids);
    /// Whether this bag holds other than `before`, a view of what it held, under `ids` when they are given.
    bool hasChangedSince(const CWireObject& before, const IdList* ids) const;
    /// The deletion marks that came in since `before` go aside: in the nested bags at every depth, and here
    /// `isBelowTop`. Only the properties under `ids` are looked at, when they are given.
    void setMarksAside(const CWireObject& before, bool isBelowTop, const IdList* ids = nullptr);
    /// Removes the property, and keeps its mark aside.
    void setAside(std::int32_t id);
    /// The live holder under `id`, else the one that a mark kept aside is for; null when there is neither.
    const TypeHolder* heldForPeer(std::int32_t id) const;
    /// Whether this bag, or one below it in a property that passes the filter, keeps marks aside or bags that it
    /// replaced.
    bool keepsForPeer(std::uint32_t excludeFlags = 0, std::uint32_t requireFlags = 0) const;
    /// For a copy of `source`: what `source` keeps for the peer, at every depth.
    void takeMarksOf(const CPropWireObject& source);
    /// This bag has begun to keep something for the peer, so each bag that lends it, up to the top, notes where.
    void noteKeeping();
    /// The bag that this one lends under `id` keeps something for the peer, or one below it does.
    void noteKeptBelow(std::int32_t id);
    /// The peer has all by now, at every depth.
    void forgetPeer();
    /// The peer has all that `id` holds by now.
    void forgetPeer(std::int32_t id);
    /// This bag's own delta has served the marks that it keeps aside, but the top's has not: they leave the one and
    /// stay in the other.
    void cleanMarks();
    void cleanMark(std::int32_t id);
    /// For a parent that has taken back what it lent to this bag under `id`: what this bag keeps for the peer, at
    /// every depth.
    void handMarksTo(CPropWireObject& parent, std::int32_t id) const;

    /// Nothing for a number outside the list.
    std::optional<std::int32_t> memberId(std::int32_t number) const;
    std::vector<std::int32_t> membersAfter(std::int32_t number, std::int32_t count) const;
    bool appendMember(const auto& addAs);
    bool replaceMember(std::int32_t number, const auto& addAs);

    std::shared_ptr<TNLib400::CS_Wrapper> m_lock = std::make_shared<TNLib400::CS_Wrapper>();
    ParentLink m_parent;
    TNLib400::STimeZone m_timeZone;
    std::int32_t m_memberCountId = WP_SI_TOTAL_N;
    TNLib400::SWCharStringCI m_memberPrefix;
    Ptr m_mappedProperties;
    /// The nested bags that a peer may still hold where no live nested bag is now, until the marks are cleared.
    std::map<std::int32_t, BagView> m_replacedBags;
    /// The deletion marks kept aside: what a peer may still hold where this bag has no property now, until the marks
    /// are cleared.
    std::map<std::int32_t, TypeHolder::ConstPtr> m_removed;
    /// The ids of those marks that this bag's own cleanup has cleared.
    std::set<std::int32_t> m_cleanMarks;
    /// The ids of the lent bags that keep something for the peer, or have one below that does, so that a cleanup walks
    /// those alone. Some may keep nothing by now.
    std::set<std::int32_t> m_keptBelow;
};

/// Holds a top-level bag, and calls its RemoveChildReferences() when it is destroyed, also while others hold the bag.
class CTopLevelPropWireObjectPtr : public CPropWireObject::Ptr {
public:
    CTopLevelPropWireObjectPtr() = default;
    CTopLevelPropWireObjectPtr(CPropWireObject* adopted) : CSmartRefCountPtr(adopted) {}
    CTopLevelPropWireObjectPtr(const CTopLevelPropWireObjectPtr&) = default;
    CTopLevelPropWireObjectPtr& operator=(const CTopLevelPropWireObjectPtr&) = default;
    ~CTopLevelPropWireObjectPtr() {
        if (get()) get()->RemoveChildReferences();
    }
};

}  // namespace Keplibhelper400
