// The parents and children of change-tracking bags.
//
// There is no list of children: a child is a lent bag whose link points at its lender. Whatever ends the loan calls
// leaveParent(), so the two cannot drift apart.
#include "holders.h"
#include "ids.h"
#include "keplibhelper/propwireob.h"
#include "keplibhelper/wireob_holder.h"

namespace Keplibhelper400 {

using namespace TNLib400;

// Lends nested bags out as live children of the bag that holds them, and ends those loans again.
// GetPropertyBag puts a bag that shares the tree's lock into the property and links it to its
// lender with adopt, so later calls find the same child. Whether a bag belongs to the tree or is a
// direct child is read from its holder, its lock and its link. Changes are reported upwards along
// the links by MarkParentDirty, and RemoveChildReferences takes the loans back from the bottom up.
CPropWireObject::CPropWireObject() : CPropWireObject(STimeZone::TZ_Local(), TypeHolder::kVersion3) {}

CPropWireObject::CPropWireObject(const STimeZone& zone, UrlVersion version) : CWireObject(version), m_timeZone(zone) {}

CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const SWCharString& text, UrlVersion version)
    : CPropWireObject(parent, parentPropId, zone, CWireObject(text, version), version) {}

CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const SAsciiString& text, UrlVersion version)
    : CPropWireObject(parent, parentPropId, zone, CWireObject(text, version), version) {}

// A bag made this way shares the parent's lock and holds a counted reference to the parent, unlike
// a child that adopt links. Without a parent it gets a lock of its own.
CPropWireObject::CPropWireObject(CPropWireObject* parent, std::int32_t parentPropId, const STimeZone& zone,
                                 const CWireObject& bag, UrlVersion version)
    : CWireObject(bag, version),
      m_lock(parent ? parent->m_lock : std::make_shared<CS_Wrapper>()),
      m_parent{parent, parentPropId, shareRef(parent)},
      m_timeZone(zone) {}

// The unused lock parameter shows that the source's tree stays locked while its members are
// copied.
CPropWireObject::CPropWireObject(const CPropWireObject& source, UrlVersion version, const CS_WrapperLock&)
    : CWireObject(source, version),
      m_parent{nullptr, source.m_parent.propId, source.parent()},
      m_timeZone(source.m_timeZone),
      m_memberCountId(source.m_memberCountId),
      m_memberPrefix(source.m_memberPrefix) {
    // The plain pointer comes from the counted reference, so it is null when the source has no
    // parent or its parent is already going away.
    m_parent.bag = m_parent.reference.get();
    takeMarksOf(source);
}

// The temporary lock lives until the constructor that it is passed to has finished, body included.
CPropWireObject::CPropWireObject(const CPropWireObject* source, UrlVersion version)
    : CPropWireObject(*source, version, source->lockTree()) {}

CPropWireObject::CPropWireObject(const CPropWireObject& other) : CPropWireObject(&other, TypeHolder::kSameVersion) {
    m_mappedProperties = other.GetMappedProperties();
}

// Goes through replaceBy, so that what the assignment removes or changes is noted for the peer.
CPropWireObject& CPropWireObject::operator=(const CPropWireObject& other) {
    if (&other != this) replaceBy(other, 0, 0);
    return *this;
}

CPropWireObject::~CPropWireObject() {
    const auto lock = lockTree();
    // The base version is called by name because this class's RemoveAll takes a counted reference
    // to the bag, which must not happen once its destruction has begun.
    CWireObject::RemoveAll();
}

CPropWireObject::Ptr CPropWireObject::parent() const {
    const auto lock = lockTree();
    // Another thread may have dropped the parent's last reference, and be waiting for the lock in its destructor.
    return m_parent.bag && m_parent.bag->tryAddRef() ? m_parent.bag : nullptr;
}

std::int32_t CPropWireObject::getParentPropId() const {
    const auto lock = lockTree();
    return m_parent.propId;
}

// The link holds no counted reference: the parent's property already owns the child, and a
// reference back would keep both alive for good.
void CPropWireObject::adopt(CPropWireObject& child, std::int32_t id) {
    child.m_parent = {this, id, nullptr};
}

void CPropWireObject::leaveParent() {
    const auto lock = lockTree();
    m_parent = {};
}

CPropWireObject* CPropWireObject::lentBagOf(const TypeHolder* holder) const {
    if (!holder || !isLent(*holder)) return nullptr;
    auto* const bag = dynamic_cast<CPropWireObject*>(holder->as<WireObjectHolder>()->openedBag());
    // Only a bag with this tree's lock counts, as the lock held here would not protect one from
    // another tree.
    return bag && bag->m_lock == m_lock ? bag : nullptr;
}

// A lent bag may have no link yet, as after lend(), so the link has to point here as well.
CPropWireObject* CPropWireObject::childOf(const TypeHolder* holder) const {
    CPropWireObject* const bag = lentBagOf(holder);
    return bag && bag->m_parent.bag == this ? bag : nullptr;
}

CPropWireObject::Ptr CPropWireObject::copyIntoTree(const WireObjectHolder& holder, UrlVersion version) {
    const CWireObject* const content = holder.open();
    if (!content) return nullptr;
    Ptr bag = madeOrNull([&] { return makeRef<CPropWireObject>(nullptr, 0, m_timeZone, *content, version); });
    // The new bag was made without a parent and so with its own lock. It gets the tree's lock
    // before anyone else can reach it.
    if (bag) bag->m_lock = m_lock;
    return bag;
}

/// What SetPropBag() lends can become a child as it is, so the caller's reference stays good when that happens.
CWireObject* CPropWireObject::lend(WireObjectHolder& holder) {
    if (holder.isLent()) return holder.openedBag();
    const Ptr bag = copyIntoTree(holder, holder.getVersion());
    if (bag) holder.setValueShared(bag);
    // The plain pointer stays good after the local reference ends, since the holder shares the
    // bag.
    return bag.get();
}

// Throws when the bag cannot be made, and gives null when the lent bag is not a change-tracking
// one.
CPropWireObject* CPropWireObject::writableChild(std::int32_t id) {
    CWireObject* const bag = lend(*writableOrNewBag(id)->as<WireObjectHolder>());
    if (!bag) throw std::bad_alloc();
    return dynamic_cast<CPropWireObject*>(bag);
}

CPropWireObject::PropWireObError CPropWireObject::GetPropertyBag(const SWCharStringCI& name, Ptr& bag) {
    return GetPropertyBag(LookupProperty(name), bag);
}

CPropWireObject::PropWireObError CPropWireObject::GetPropertyBag(std::int32_t id, Ptr& bag) {
    const auto lock = lockTree();
    if (IsPropertyBagCreated(id, bag)) return eNoError;
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return ePropertyNotFound;
    const auto* nested = holder->as<WireObjectHolder>();
    if (!nested) return eNotPropertyBag;
    // A bag that is lent but not yet a child is used as it is, so references to it stay good.
    // Otherwise the content is copied into a new one.
    Ptr child = shareRef(lentBagOf(nested));
    if (!child) child = copyIntoTree(*nested, GetUrlVersion());
    if (!child) return eCannotCreateBag;

    // Gives up this method's share before the property changes. `nested` points into that holder,
    // so nothing below may use it.
    holder = nullptr;
    if (isMarkedDeleted(id)) undelete(id);
    child->SetUrlVersion(GetUrlVersion());
    UpdateExistingPropertyBag(id, child);
    adopt(*child, id);
    bag = std::move(child);
    return eNoError;
}

// Leaves `bag` untouched when there is no child.
bool CPropWireObject::IsPropertyBagCreated(PropKey id, Ptr& bag) {
    const auto lock = lockTree();
    CPropWireObject* const child = childOf(m_properties.find(keyOf(id)));
    if (child) bag = shareRef(child);
    return child != nullptr;
}

bool CPropWireObject::AddPropertyBag(std::int32_t id) {
    const auto lock = lockTree();
    Ptr child;
    // A property that is marked deleted counts as missing, since GetPropertyBag would revive its
    // old content. A live nested bag is a success as it stands, and a live property of another
    // kind is a failure.
    const PropWireObError result = isMarkedDeleted(id) ? ePropertyNotFound : GetPropertyBag(id, child);
    return result == ePropertyNotFound ? AddProperty(id, u"", kBagFlag) : result == eNoError;
}

// The argument is ignored in favour of the bag's own link. For a bag under id 5 of a bag that is
// under id 2 of the top, it marks 5 in the middle bag and then 2 in the top.
void CPropWireObject::MarkParentDirty(std::int32_t) {
    const auto lock = lockTree();
    if (const Ptr above = parent()) {
        above->MarkPropertyDirty(m_parent.propId);
        above->MarkParentDirty(m_parent.propId);
    }
}

void CPropWireObject::RemoveChildReferences() {
    // Keeps the bag alive while its property may let go of it. Being declared before the lock, it
    // is released after the unlocking, so a destructor that it sets off does not run inside the
    // locked part.
    const Ptr self = shareRef(this);
    const auto lock = lockTree();
    for (const auto entry : m_properties) {
        if (CPropWireObject* const child = childOf(entry.holder)) child->RemoveChildReferences();
    }
    // A child that only `self` and its property hold can stay where it is: nobody is left to edit it unnoticed.
    const bool isHeldChild = !m_parent.reference && refCount() > 2;
    // Read before leaveParent() clears the link. If a caller still holds the child, the count is
    // at least 3 with `self` and the property, so the loan is recalled and the marks go to the
    // parent.
    const std::int32_t id = m_parent.propId;
    if (const Ptr above = parent(); above && isHeldChild && above->recallLoan(id)) handMarksTo(*above, id);
    leaveParent();
}

void CPropWireObject::RemoveAll() {
    const auto lock = lockTree();
    // With the link set aside, RemoveChildReferences ends the loans below but cannot recall this
    // bag from its own parent. The link is then put back, so the emptied bag is still a child.
    ParentLink link = std::exchange(m_parent, {});
    RemoveChildReferences();
    m_parent = std::move(link);
    // Comes before the properties go, as it finds the nested bags that keep marks through them.
    forgetPeer();
    CWireObject::RemoveAll();
}

void CPropWireObject::UpdateUrlProps() {
    const auto lock = lockTree();
    for (const auto entry : m_properties) {
        CPropWireObject* const child = childOf(entry.holder);
        // A child whose property is not dirty is skipped with all that lies below it, which relies
        // on MarkParentDirty having marked each level above a change.
        if (!child || !entry.holder->isPropBitSet(ePropDirty)) continue;
        child->CleanupDirtyProperties();
        child->UpdateUrlProps();
    }
}

SAsciiString CPropWireObject::MakeFullURLA() {
    // Held over both steps, so no other thread can change the tree between the update and the
    // writing.
    const auto lock = lockTree();
    UpdateUrlProps();
    return MakeURLA(0, 0);
}

SWCharString CPropWireObject::MakeFullURLW() {
    const auto lock = lockTree();
    UpdateUrlProps();
    return MakeURLW();
}

}  // namespace Keplibhelper400
