// The clusters of central servers that this user has met, one registry value a cluster.
#include "kepframework/cluster_cache_manager.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "cluster_lists.h"
#include "tnlib/immortal.h"
#include "tnlib/socket.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using MemberSet = SISet<SWCharStringCI>;

constexpr char16_t kSeparator = u';';
constexpr std::uint16_t kDefaultPort = 6400;
constexpr const char16_t* kMembersKey = u"CMSClusterMembers";

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

MemberSet difference(const MemberSet& from, const MemberSet& without) {
    MemberSet rest;
    // Both sets are sorted by their own case-insensitive order, so the algorithm must be given
    // that same comparison; the default one could miss members that differ only in case.
    std::set_difference(from.begin(), from.end(), without.begin(), without.end(), std::inserter(rest, rest.end()),
                        from.value_comp());
    return rest;
}

SWCharString listOf(const MemberSet& members) {
    SWCharString list;
    CDMRClusterCacheManager::ClusterSetToList(members, list);
    return list;
}

bool isOtherCluster(const SWCharStringCI& name, const SWCharString& keep) {
    return CDMRClusterCacheManager::IsClusterName(name) && name.compare(keep) != 0;
}

/// Takes `member` out of every cluster but `keep`, and drops a cluster that it leaves empty.
void leaveOtherClusters(Registry::Values& values, const SWCharStringCI& member, const SWCharString& keep) {
    for (auto value = values.begin(); value != values.end();) {
        MemberSet members;
        if (isOtherCluster(value->first, keep)) CDMRClusterCacheManager::ClusterListToSet(value->second, members);
        // A value that was skipped above left the set empty, so nothing is erased and its text
        // stays as it was.
        if (members.erase(member) == 0) {
            ++value;
        } else if (members.empty()) {
            value = values.erase(value);
        } else {
            value->second = listOf(members);
            ++value;
        }
    }
}

/// The text to store for a cluster. A list whose last member lacks its ";" gets one before the kept members.
SWCharString storedList(const SWCharString& members, const MemberSet& removed, bool keepRemoved) {
    // The text is kept as given instead of being rebuilt from a set, which would sort the members.
    // With "b;a", a removed "c" and keepRemoved, the result is "b;a;c;"; without the added ";" the
    // last two would run together as "ac".
    SWCharString list = members;
    if (keepRemoved && !removed.empty()) {
        if (!list.empty() && !list.ends_with(kSeparator)) list += kSeparator;
        list += listOf(removed);
    }
    return cluster_lists::CMSListToLower(list);
}

// A certain match is also marked possible, so a caller that looks at "possible" alone catches
// both.
struct Match {
    bool certain = false;
    bool possible = false;
};

Match matchIn(const SWCharString& list, const SWCharStringCI& name) {
    Match match;
    for (const SWCharString& piece : SplitString(list, kSeparator)) {
        const SWCharString part(trimmed(piece));
        if (part.empty()) continue;
        bool maybe = false;
        if (CSISocket::matchhosts(name, part, kDefaultPort, &maybe)) return {true, true};
        match.possible = match.possible || maybe;
    }
    return match;
}

}  // namespace

namespace cluster_lists {

SWCharString QuoteForRegistry(std::u16string_view member) {
    SWCharString stored;
    for (const char16_t c : member) {
        // "%" has to be escaped as well as ";", or a member that itself contains "%3B" would come
        // back with a ";". It is stored as "%253B" and read back as "%3B".
        if (c == u'%') {
            stored += u"%25";
        } else if (c == kSeparator) {
            stored += u"%3B";
        } else {
            stored += c;
        }
    }
    return stored;
}

SWCharString UnquoteForRegistry(std::u16string_view stored) {
    SWCharString member;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Both digits must lie inside the text: "%3" at the end is copied as it stands, while
        // "%3B" gives 3 * 16 + 11 = 59, the code of ";".
        const bool escape = stored[i] == u'%' && i + 2 < stored.size();
        const int high = escape ? hexDigit(stored[i + 1]) : -1;
        const int low = escape ? hexDigit(stored[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            member += static_cast<char16_t>(high * 16 + low);
            i += 2;
        } else {
            member += stored[i];
        }
    }
    return member;
}

SWCharString MemberOf(std::u16string_view piece) {
    // Trimmed before the escapes are undone, so that a space written as "%20" at either end
    // remains part of the member.
    return UnquoteForRegistry(trimmed(piece));
}

SWCharString CMSListToLower(std::u16string_view list) {
    return toLowerCase(list);
}

}  // namespace cluster_lists

CDMRClusterCacheManager::CDMRClusterCacheManager() : CDMRClusterCacheManager(kMembersKey) {}

CDMRClusterCacheManager::CDMRClusterCacheManager(const SWCharString& subKey) : m_key(subKey) {}

CClusterCacheManagerBackend::CClusterCacheManagerBackend() : CDMRClusterCacheManager(u"CMSBackendClusterMembers") {}

bool CDMRClusterCacheManager::ClusterListToSet(const SWCharString& list, MemberSet& members) {
    members.clear();
    std::size_t start = 0;
    // A member counts only when a ";" ends it: "a;b;" gives a and b, "a;b" gives a alone. Blank
    // pieces are passed over and duplicates merge in the set.
    for (std::size_t end; (end = list.find(kSeparator, start)) != list.npos; start = end + 1) {
        SWCharString member = cluster_lists::MemberOf(std::u16string_view(list).substr(start, end - start));
        if (!member.empty()) members.insert(std::move(member));
    }
    return !members.empty();
}

void CDMRClusterCacheManager::ClusterSetToList(const MemberSet& members, SWCharString& list) {
    list.clear();
    // Each member gets its closing ";", the last one too, because ClusterListToSet reads no member
    // without it.
    for (const SWCharStringCI& member : members) list += cluster_lists::QuoteForRegistry(member) + kSeparator;
}

// Every system this runs on keeps the lists per user, for every manager: the machine's key belongs to older ones.
const Registry& CDMRClusterCacheManager::keyInUse() const {
    static const Immortal<UserDMRClusterMembersRegistry> userKey(kMembersKey);
    return *userKey;
}

// A cluster name is answered with its stored list, and with false if there is none. Any other name
// is looked for in the lists of all clusters; if none matches, the name itself becomes the only
// member and the cluster stays empty.
bool CDMRClusterCacheManager::GetCachedMembers(const SWCharStringCI& name, SWCharString& cluster,
                                               SWCharString& members) const {
    cluster.clear();
    members.clear();
    const CS_WrapperLock lock(m_lock);
    if (IsClusterName(name)) {
        cluster = name;
        members = keyInUse().ReadValue(name);
        return !members.empty();
    }
    int possibleClusters = 0;
    for (const auto& [valueName, list] : keyInUse().ReadValues()) {
        if (!IsClusterName(valueName)) continue;
        const Match match = matchIn(list, name);
        if (match.possible) {
            cluster = valueName;
            members = list;
        }
        if (match.certain) {
            // A certain match overrules the possible ones met before it. After two possible
            // clusters and then a certain one the count goes from 2 back to 0, so nothing is
            // thrown and the certain cluster is the answer.
            possibleClusters = 0;
            break;
        }
        if (match.possible) ++possibleClusters;
    }
    if (possibleClusters > 1) throw MultiClusterException();
    if (members.empty()) members = name;
    return !members.empty();
}

void CDMRClusterCacheManager::UpdateCache(const SWCharString& cluster, const SWCharString& members,
                                          bool keepRemoved) const {
    const CS_WrapperLock lock(m_lock);
    const bool isCluster = IsClusterName(cluster);
    keyInUse().Update([&](Registry::Values& values) {
        MemberSet before, after;
        if (isCluster) {
            const auto current = values.find(cluster);
            const SWCharString stored = current == values.end() ? SWCharString() : current->second;
            // The lists are compared as text without regard to case, so the same members in
            // another order still count as a change.
            if (compareNoCase(stored, members) == 0) return;
            ClusterListToSet(stored, before);
        }
        ClusterListToSet(members, after);
        // A member belongs to one cluster at a time, so newcomers leave the others. Going from {a,
        // b} to {b, c}, only c is taken out elsewhere, and a is what keepRemoved preserves. For a
        // name that is no cluster, "before" stays empty, so every listed member leaves its cluster
        // and nothing is stored.
        for (const SWCharStringCI& added : difference(after, before)) leaveOtherClusters(values, added, cluster);
        if (isCluster) values[SWCharStringCI(cluster)] = storedList(members, difference(before, after), keepRemoved);
    });
}

}  // namespace Keplibhelper400
