/*
 * Keeps the info objects in a map by id, guarded by one mutex, and hands out copies. Storing an
 * object settles its id first, then writes its main fields into its property bag, so that the bag
 * and the fields agree. Searches filter under the lock and sort afterwards.
 */
#include "store.h"

#include <algorithm>

#include "keplibhelper/property_ids.h"

namespace cluster {

using namespace Keplibhelper400;

namespace {

// Only a to z change: b becomes B, while é stays as it is.
char16_t folded(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool byName(const InfoObject& a, const InfoObject& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char16_t x, char16_t y) { return folded(x) < folded(y); });
}

}  // namespace

bool sameText(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return folded(x) == folded(y); });
}

InfoObject::InfoObject(std::uint32_t parent, const TNLib400::SWCharString& objectName, std::uint16_t type)
    : parentId(parent), name(objectName), objType(type) {}

// The id must be settled before the bag is filled, since the bag repeats it.
std::uint32_t Store::put(InfoObject object) {
    const std::scoped_lock guard(m_lock);
    object.uid = idOf(object);
    object.properties.SetPropLong(WP_SI_ID_N, static_cast<std::int32_t>(object.uid));
    object.properties.SetPropString(WP_SI_NAME_N, object.name);
    object.properties.SetPropLong(WP_SI_PARENTID_N, static_cast<std::int32_t>(object.parentId));
    object.properties.SetPropLong(WP_SI_OBTYPE_N, object.objType);
    // Read before the move below, which gives the object away.
    const std::uint32_t uid = object.uid;
    m_objects.insert_or_assign(uid, std::move(object));
    return uid;
}

// The caller holds m_lock, as this walks the map and advances the counter. The first new id is
// 1001.
std::uint32_t Store::idOf(const InfoObject& object) {
    if (object.uid != 0) return object.uid;
    if (object.parentId == kServersFolder) {
        for (const auto& [uid, stored] : m_objects) {
            if (stored.parentId == kServersFolder && sameText(stored.name, object.name)) return uid;
        }
    }
    return ++m_lastId;
}

// The predicate runs under the lock, so it must not call this store: the mutex is not recursive.
std::vector<InfoObject> Store::find(const std::function<bool(const InfoObject&)>& wanted) const {
    std::vector<InfoObject> found;
    {
        const std::scoped_lock guard(m_lock);
        for (const auto& [uid, object] : m_objects) {
            if (wanted(object)) found.push_back(object);
        }
    }
    // Names that differ only in case keep their ascending id order from the map.
    std::stable_sort(found.begin(), found.end(), byName);
    return found;
}

}  // namespace cluster
