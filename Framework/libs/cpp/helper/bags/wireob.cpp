/*
 * Stores a bag's properties as reference-counted holders in a table, and shares holders between
 * bags until one is written. Readers get a shared const holder; writers go through GetWriteProp,
 * which swaps in a clone when somebody else owns the holder too. A nested bag handed out for
 * writing makes its holder lent: it is then written in place, cloned where it would otherwise be
 * shared, and detached from its parent once it leaves the table.
 */
#include "keplibhelper/wireob.h"

#include <algorithm>
#include <bit>

#include "holders.h"
#include "ids.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

SWCharString nameOf(std::int32_t id) {
    SWCharStringCI name;
    CWireObject::LookupProperty(keyOf(id), name);
    return name;
}

}  // namespace

CWireObject::CWireObject(UrlVersion version)
    : m_version(version == TypeHolder::kSameVersion ? TypeHolder::kVersion3 : version) {
    registry();
}

CWireObject::CWireObject(const OBVarSeq<KEP_property>& properties, UrlVersion version) : CWireObject(version) {
    Set(properties);
}

CWireObject::CWireObject(const SAsciiString& text, UrlVersion version) : CWireObject(version) {
    read(text);
}

CWireObject::CWireObject(const SWCharString& text, UrlVersion version)
    : CWireObject(SAsciiStringFromWide(text), version) {}

CWireObject::CWireObject(const char16_t* text, UrlVersion version) : CWireObject(SWCharString(text), version) {}

CWireObject::CWireObject(const CWireObject& source, UrlVersion version)
    : CRefCount(source),
      m_version(version == TypeHolder::kSameVersion ? source.m_version : version),
      m_properties(source.snapshot(version)) {}

CWireObject& CWireObject::operator=(const CWireObject& source) {
    if (&source != this) Set(source, ePropNoFilter, false);
    return *this;
}

CWireObject::~CWireObject() = default;

CSmartRefCountPtr<CWireObject> CWireObject::SafeCast(CRefCount* object) {
    return shareRef(dynamic_cast<CWireObject*>(object));
}

detail::PropertyTable CWireObject::snapshot(UrlVersion version) const {
    // Asking for the bag's own version is the same as asking for no conversion, which lets the
    // holders below be shared.
    if (version == m_version) version = TypeHolder::kSameVersion;
    detail::PropertyTable copy(m_properties);
    for (const auto [id, holder] : m_properties) {
        // A version change clones every holder. Otherwise just the lent ones are cloned, because
        // someone outside can still write into their nested bags and would change the copy too.
        if (version != TypeHolder::kSameVersion || isLent(*holder)) copy.put(id, cloneHolder(*holder, version));
    }
    return copy;
}

// Returns 1 or 0, and leaves `holder` as it was when the property is missing.
int CWireObject::GetPropW(std::int32_t id, TypeHolder::ConstPtr& holder) const {
    const TypeHolder* const found = m_properties.find(keyOf(id));
    if (found) holder = shareRef(found);
    return found != nullptr;
}

int CWireObject::GetPropDeleted(std::int32_t, TypeHolder::ConstPtr&) const {
    return 0;
}

int CWireObject::GetPropWireProp(PropKey id, TypeHolder::ConstPtr& holder, bool includeDeleted) const {
    return GetPropW(id, holder) || (includeDeleted && GetPropDeleted(id, holder));
}

int CWireObject::GetWriteProp(std::int32_t id, TypeHolder::Ptr& holder) {
    TypeHolder* const found = m_properties.find(keyOf(id));
    if (!found) return 0;
    holder = shareRef(found);
    MakePropWritable(id, holder);
    return 1;
}

bool CWireObject::IsPropWritable(const TypeHolder::Ptr& holder) {
    // The two references are the table's and the caller's `holder`; a third means another owner
    // would see the write. A caller that keeps a second pointer therefore forces a clone. Lent
    // holders are exempt, since cloning would cut off whoever has the nested bag.
    return holder->refCount() == 2 || isLent(*holder);
}

void CWireObject::MakePropWritable(std::int32_t id, TypeHolder::Ptr& holder) {
    if (IsPropWritable(holder)) return;
    holder = cloneHolder(*holder);
    if (!holder) TN_FAIL("Value != NULL");
    // The clone must go into the table, or the caller's changes would never reach this bag. Other
    // owners keep the old holder.
    SetPropW(id, holder);
}

void CWireObject::SetPropW(std::int32_t id, const TypeHolder::Ptr& holder) {
    if (!holder) return TN_FAIL("value != NULL");
    const TypeHolder::Ptr replaced = m_properties.put(keyOf(id), holder);
    // Putting back the holder that is already there must not end its loan, because its bag still
    // belongs to this parent.
    if (replaced != holder) endLoan(replaced.get());
}

void CWireObject::SetPropW(std::int32_t id, const TypeHolder::ConstPtr& holder) {
    // Sharing it is safe, because nobody writes a holder that has another owner.
    auto* const shared = const_cast<TypeHolder*>(holder.get());
    SetPropW(id, shared && isLent(*shared) ? cloneHolder(*shared) : shareRef(shared));
}

int CWireObject::RemovePropW(std::int32_t id) {
    const TypeHolder::Ptr removed = m_properties.take(keyOf(id));
    endLoan(removed.get());
    return removed != nullptr;
}

void CWireObject::RemoveAll() {
    // Moving the table into a local keeps the holders alive while their loans are ended.
    const detail::PropertyTable removed(std::move(m_properties));
    for (const auto [id, holder] : removed) endLoan(holder);
}

// Leaves an empty string holder with the delete bit in place of the value, so iteration can still
// meet the id. The qualified call runs this class's own removal.
void CWireObject::MarkPropDeleted(std::int32_t id) {
    const TypeHolder::Ptr mark = new SWCharStringHolder;
    mark->setPropBit(ePropDelete);
    CWireObject::RemovePropW(id);
    SetPropW(id, mark);
}

// Picks the non-const value(), which marks the holder as lent as a side effect.
CWireObject* CWireObject::lend(WireObjectHolder& holder) {
    return holder.value().get();
}

void CWireObject::endLoan(TypeHolder* holder) {
    if (holder && isLent(*holder)) holder->as<WireObjectHolder>()->m_value->leaveParent();
}

// The reference stays good while the holder remains in this bag; the local pointer is gone on
// return. A missing id, another kind and text that can't be decoded each raise their own
// exception.
const CWireObject& CWireObject::GetPropBag(PropKey id) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) throw PropNotFound(id, nameOf(id));
    const auto* nested = holder->as<WireObjectHolder>();
    if (!nested) throw WrongPropType(id, nameOf(id), holder->getKind(), tcPropBag);
    if (const CWireObject* bag = nested->open()) return *bag;
    TN_FAIL("false", "null pointer dereference");
    throw PropError(id, nameOf(id));
}

TypeHolder::Ptr CWireObject::writableOrNewBag(std::int32_t id) {
    TypeHolder::Ptr holder;
    if (!GetWriteProp(id, holder)) {
        holder = new WireObjectHolder;
        SetPropW(id, holder);
    }
    return holder;
}

// Creates the bag if the id is missing. Writes through the returned reference land in this object,
// as the holder is lent from then on.
CWireObject& CWireObject::SetPropBag(PropKey id, std::int32_t flags) {
    const TypeHolder::Ptr holder = writableOrNewBag(id);
    if (holder->isPropBitSet(ePropReadOnly)) {
        refuse(id, "SetPropBag() - can't update readonly property!");
        throw ReadOnlyProperty(id, nameOf(id));
    }
    auto* const nested = holder->as<WireObjectHolder>();
    if (!nested) {
        refuse(id, "SetPropBag() - wrong prop type! ProgBag expected!", holder->getKind());
        throw WrongPropType(id, nameOf(id), holder->getKind(), tcPropBag);
    }
    // Lending comes after both checks, so a refused call doesn't leave the holder marked as lent.
    CWireObject* const bag = lend(*nested);
    if (!bag) throw PropError(id, nameOf(id));
    // Non-zero flags replace the old ones rather than adding to them; zero keeps them.
    if (flags != 0) holder->setFlag(flags);
    return *bag;
}

int CWireObject::UpdateExistingPropertyBag(std::int32_t id, const CSmartRefCountPtr<CWireObject>& bag) {
    TypeHolder::Ptr holder;
    if (!GetWriteProp(id, holder)) return refuse(id, "UpdateExistingPropertyBag() - Property bag doesn't exist.");
    auto* const nested = holder->as<WireObjectHolder>();
    if (!nested) return 0;
    // The caller's bag itself is stored, not a copy, so later changes to it show up here.
    nested->setValueShared(bag);
    nested->unsetPropBit(ePropDelete);
    return 1;
}

// A missing bag is created even when `bit` is 0, in which case the call just tells whether the
// property is a writable bag.
bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, std::int16_t bit) {
    const TypeHolder::Ptr holder = madeOrNull([&] { return bag.writableOrNewBag(id); });
    if (!holder || holder->isPropBitSet(CWireObject::ePropReadOnly) || holder->getKind() != tcPropBag) return false;
    if (bit != 0) holder->unsetPropBit(bit);
    return true;
}

void CWireObject::GetPropertyIds(CPropList& ids) const {
    ids.SetSize(GetCount());
    for (std::uint32_t index = 0; const auto entry : m_properties) ids[index++] = entry.id;
}

std::uint32_t CWireObject::GetTotalSize() const {
    // The whole part of log2 of the count, at least 1. For 8 properties it is 3, giving 32 + 28 *
    // 8 * 3 = 704 before the holders' own sizes.
    const std::uint32_t depth = std::bit_width(std::max(GetCount(), 2U)) - 1;
    std::uint32_t size = 32 + 28 * GetCount() * depth;
    for (const auto entry : m_properties) size += entry.holder->getSize();
    return size;
}

SWCharString CWireObject::BuildAssertMSG(std::int32_t id, const SWCharString& message, std::int16_t kind) {
    const SWCharString kindText = kind != 0 ? formatText(" Property Kind: %1", kind) : SWCharString();
    return formatText("Property Name: %1%2 msg: %3", nameOf(id), kindText, message);
}

// Returns 0 so that a caller can report and fail in one statement.
int CWireObject::refuse(std::int32_t id, const char* message, CORBA_TCKind kind) {
    TN_FAIL("false", "%1", BuildAssertMSG(id, SWCharStringFromAscii(message), static_cast<std::int16_t>(kind)));
    return 0;
}

// Keeps a plain pointer, so the bag must outlive the iterator.
CWireObject::PropIterator::PropIterator(const CWireObject& bag, std::int32_t firstId, bool skipDeleted)
    : m_bag(&bag), m_skipDeleted(skipDeleted) {
    seek(firstId);
}

void CWireObject::PropIterator::seek(std::int32_t id) {
    const auto* entry = m_bag->m_properties.seek(id);
    while (entry && m_skipDeleted && isDeleted(*entry->holder)) entry = m_bag->m_properties.seek(entry->id + 1);
    if (entry) m_id = entry->id;
    // The iterator's own reference keeps the holder alive if the property is removed or replaced
    // meanwhile. It also counts as another owner, so writing that property during iteration clones
    // it.
    m_holder = entry ? shareRef(entry->holder) : nullptr;
}

}  // namespace Keplibhelper400
