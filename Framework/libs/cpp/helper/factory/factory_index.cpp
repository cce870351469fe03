/*
 * Maps server names to their descriptions for use by several threads. Each method holds the
 * object's own lock for its whole length, so single calls are atomic, but a Lookup() followed by
 * an Insert() is not.
 */
#include "keplibhelper/factory_index.h"

namespace Keplibhelper400 {

using namespace TNLib400;

bool VEMAFactoryIndex::Lookup(const SWCharString& name, ServDesc& desc) const {
    const JTCLockGuard guard(*this);
    const auto found = m_servers.find(name);
    if (found == m_servers.end()) return false;
    // Copied out under the lock, so a later change to the entry does not reach the caller. On a
    // miss, desc stays as it was.
    desc = found->second;
    return true;
}

bool VEMAFactoryIndex::Lookup(const SWCharString& name) const {
    const JTCLockGuard guard(*this);
    return m_servers.contains(name);
}

void VEMAFactoryIndex::Insert(const SWCharString& name, const ServDesc& desc) {
    const JTCLockGuard guard(*this);
    m_servers.insert_or_assign(name, desc);
}

bool VEMAFactoryIndex::RemoveKey(const SWCharString& name) {
    const JTCLockGuard guard(*this);
    return m_servers.erase(name) > 0;
}

void VEMAFactoryIndex::RemoveAll() {
    const JTCLockGuard guard(*this);
    m_servers.clear();
}

void VEMAFactoryIndex::GetServers(SIArray<SWCharString>& names) const {
    const JTCLockGuard guard(*this);
    names.RemoveAll();
    for (const auto& server : m_servers) names.Add(server.first);
}

}  // namespace Keplibhelper400
