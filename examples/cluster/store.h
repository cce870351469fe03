// The central server's objects: servers, services, server groups and the cluster itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "keplibhelper/wireob.h"

namespace cluster {

inline constexpr std::uint32_t kServersFolder = 16;
inline constexpr std::uint32_t kServicesFolder = 52;
inline constexpr std::uint16_t kServerGroupType = 17;
inline constexpr std::uint32_t kClusterObjectId = 4;

/// One object. Its bag holds its SI_ID, SI_NAME, SI_PARENTID and SI_OBTYPE too.
struct InfoObject {
    InfoObject(std::uint32_t parent, const TNLib400::SWCharString& objectName, std::uint16_t type = 0);

    std::uint32_t uid = 0;
    std::uint32_t parentId;
    TNLib400::SWCharString name;
    std::uint16_t objType;
    Keplibhelper400::CWireObject properties;
};

/// Safe from any thread.
class Store {
public:
    /// Stores a copy of `object` under its id, or under a new one when that is 0. A server takes the place of the
    /// server of the same name, whose id it keeps. Returns the id.
    std::uint32_t put(InfoObject object);
    /// Copies of the objects that `wanted` accepts, by name, letter case ignored.
    std::vector<InfoObject> find(const std::function<bool(const InfoObject&)>& wanted) const;

private:
    std::uint32_t idOf(const InfoObject& object);

    mutable std::mutex m_lock;
    std::map<std::uint32_t, InfoObject> m_objects;
    std::uint32_t m_lastId = 1000;
};

/// Whether two texts are equal when ASCII letter case is ignored.
bool sameText(std::u16string_view a, std::u16string_view b);

}  // namespace cluster
