/*
 * Checks the remembered lists of cluster members, which lie in the user's part of the registry as
 * one value per cluster: the cluster's name, and its members, each ended by a semicolon. The plain
 * tests cover the conversion between such a list and a set. The fixture's tests write raw lists
 * through m_key, call the manager and read the result through the same key, all within a scratch
 * registry. They follow a look-up by cluster or by server name, then the updates, which also
 * change the lists of other clusters, and last updates made at the same time.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "kepframework/cluster_cache_manager.h"
#include "support/scratch.h"
#include "tnlib/files.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using testing::ElementsAre;
using testing::IsEmpty;
using Members = SISet<SWCharStringCI>;

class ClusterCache : public testing::Test {
protected:
    // ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper, not
    // the test.
    void store(std::u16string_view name, std::u16string_view list) const { ASSERT_TRUE(m_key.WriteValue(name, list)); }
    SWCharString stored(std::u16string_view name) const { return m_key.ReadValue(name); }
    std::string file() const {
        return SFile::readAll((m_registry.path() / "user/enterprise/cmsclustermembers/values.conf").u16string());
    }

    // Declared first so that the scratch registry is in place before the key and the manager are
    // made, and goes after them.
    const test::ScratchRegistry m_registry;
    const UserCompanyRegistry m_key{u"Enterprise\\CMSClusterMembers"};
    const CDMRClusterCacheManager m_manager;
};

TEST(ClusterNames, AreTheNamesThatStartWithTheClusterMark) {
    EXPECT_FALSE(CDMRClusterCacheManager::IsClusterName(u""));
    EXPECT_TRUE(CDMRClusterCacheManager::IsClusterName(u"@"));
    EXPECT_TRUE(CDMRClusterCacheManager::IsClusterName(u"@sales"));
    EXPECT_FALSE(CDMRClusterCacheManager::IsClusterName(u"sales@"));
}

TEST(ClusterLists, AMemberIsWhatASeparatorEnds) {
    const struct {
        const char16_t* list;
        std::vector<std::u16string> members;
    } cases[] = {
        {u"a;b;", {u"a", u"b"}},
        {u"a;b", {u"a"}},
        {u";;a;", {u"a"}},
        {u"B;a;b;", {u"a", u"B"}},
        {u"", {}},
        {u"a", {}},
        // As a file edited by hand may hold them.
        {u" a ;\tb\r\n;", {u"a", u"b"}},
        {u" ; \t;", {}},
        {u"a; b", {u"a"}},
    };
    for (const auto& row : cases) {
        // The set starts with a member so that a call that adds without clearing is noticed. The
        // result is true only if a member was found: "a;b" gives a alone, since b has no separator
        // after it, and "B;a;b;" keeps the spelling B, as b is the same member.
        Members members{u"left over"};
        EXPECT_EQ(CDMRClusterCacheManager::ClusterListToSet(row.list, members), !row.members.empty());
        EXPECT_EQ(std::vector<std::u16string>(members.begin(), members.end()), row.members) << readableAnsi(row.list);
    }
}

TEST(ClusterLists, AStoredListGivesBackTheMembersWhateverTheyHold) {
    // The separator and the escape character must both be escaped. The name %3B is stored as
    // %253B; left as it is, it would come back as a semicolon. The count of 4 shows one separator
    // per member and none from inside odd;name.
    const Members members{u"cms1:6400", u"odd;name", u"100%", u"%3B"};
    SWCharString list = u"replaced";
    CDMRClusterCacheManager::ClusterSetToList(members, list);
    EXPECT_EQ(std::count(list.begin(), list.end(), u';'), 4);
    EXPECT_TRUE(list.starts_with(u"%253B;100%25;cms1:6400;")) << readableAnsi(list);
    Members back;
    EXPECT_TRUE(CDMRClusterCacheManager::ClusterListToSet(list, back));
    EXPECT_EQ(back, members);
}

TEST_F(ClusterCache, AClusterNameGivesItsStoredList) {
    store(u"@sales", u"cms1;cms2:6500;");
    SWCharString cluster = u"x", members = u"x";
    EXPECT_TRUE(m_manager.GetCachedMembers(u"@SALES", cluster, members));
    // The cluster comes back as the caller spelled it, not as it was stored. For an unknown
    // cluster the name is still set, but the old members are cleared.
    EXPECT_EQ(cluster, u"@SALES");
    EXPECT_EQ(members, u"cms1;cms2:6500;");
    EXPECT_FALSE(m_manager.GetCachedMembers(u"@unknown", cluster, members));
    EXPECT_EQ(cluster, u"@unknown");
    EXPECT_EQ(members, u"");
}

TEST_F(ClusterCache, AServerNameGivesTheClusterThatListsIt) {
    store(u"@sales", u"cms1;cms2:6500;");
    store(u"@hr", u" cms3\t;\r\n");
    // This value's name lacks the cluster mark, so its list is not searched and cms9 counts as
    // unlisted.
    store(u"Options", u"cms9;");
    const struct {
        const char16_t* name;
        const char16_t* cluster;
        const char16_t* members;
    } cases[] = {
        {u"CMS2:6500", u"@sales", u"cms1;cms2:6500;"},
        {u"cms1:6400", u"@sales", u"cms1;cms2:6500;"},
        {u"cms3", u"@hr", u" cms3\t;\r\n"},
        {u"cms2", u"", u"cms2"},
        {u"cms9", u"", u"cms9"},
    };
    // A name without a port stands for port 6400: cms1:6400 finds cms1, but cms2 does not find
    // cms2:6500. A server that no cluster lists is still a success, with an empty cluster and
    // itself as the only member. The list is returned as stored, spaces included, although
    // matching ignores them.
    for (const auto& row : cases) {
        SWCharString cluster, members;
        EXPECT_TRUE(m_manager.GetCachedMembers(row.name, cluster, members));
        EXPECT_EQ(cluster, row.cluster) << readableAnsi(row.name);
        EXPECT_EQ(members, row.members) << readableAnsi(row.name);
    }
}

TEST_F(ClusterCache, ANameThatSeveralClustersMayListAndNoneCertainlyIsRefused) {
    store(u"@a", u"cms1.east.invalid;");
    store(u"@b", u"cms1.west.invalid;");
    SWCharString cluster, members;
    // The short name fits a host in either domain, so neither can be chosen. The outputs are
    // filled all the same, here with @b. An exact entry, as @c gets below, settles the matter over
    // the possible ones.
    EXPECT_THROW(m_manager.GetCachedMembers(u"cms1", cluster, members), MultiClusterException);
    EXPECT_EQ(cluster, u"@b");
    EXPECT_EQ(members, u"cms1.west.invalid;");

    store(u"@c", u"cms1;");
    EXPECT_TRUE(m_manager.GetCachedMembers(u"cms1", cluster, members));
    EXPECT_EQ(cluster, u"@c");
}

TEST_F(ClusterCache, OneClusterThatMayListANameTwiceGivesThatCluster) {
    // Two possible matches are no conflict as long as they lead to the same cluster.
    store(u"@a", u"cms1.east.invalid;cms1.west.invalid;");
    SWCharString cluster, members;
    EXPECT_TRUE(m_manager.GetCachedMembers(u"cms1", cluster, members));
    EXPECT_EQ(cluster, u"@a");
}

TEST_F(ClusterCache, AnUpdateStoresTheListInLowerCase) {
    m_manager.UpdateCache(u"@Sales", u"CMS1;Cms2:6500;", false);
    EXPECT_EQ(stored(u"@sales"), u"cms1;cms2:6500;");
}

TEST_F(ClusterCache, TheListThatIsStoredAlreadyIsNotWrittenAgain) {
    store(u"@a", u"Cms1;cms2;");
    store(u"@b", u"cms2;");
    const std::string before = file();
    // The lists differ only in case, so the update stops before it writes. Otherwise the spelling
    // in the file would change and cms2 would be taken out of @b.
    m_manager.UpdateCache(u"@A", u"CMS1;CMS2;", false);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(stored(u"@b"), u"cms2;");
}

TEST_F(ClusterCache, AServerMovesFromOneClusterToAnother) {
    store(u"@a", u"cms1;cms3;");
    store(u"@b", u"cms2;");
    store(u"@c", u"cms1;");
    // A server belongs to one cluster, so cms1 leaves @a and @c. The list of @c would be empty and
    // its value is deleted, which leaves two.
    m_manager.UpdateCache(u"@b", u"cms2;CMS1;", false);
    EXPECT_EQ(stored(u"@a"), u"cms3;");
    EXPECT_EQ(stored(u"@b"), u"cms2;cms1;");
    EXPECT_THAT(m_key.ReadValues(), testing::SizeIs(2)) << "the emptied @c is deleted";
}

TEST_F(ClusterCache, RemovedMembersCanBeKeptAfterTheNewList) {
    const struct {
        const char16_t* update;
        bool keep;
        const char16_t* result;
    } cases[] = {
        {u"cms3;", true, u"cms3;cms1;cms2;"}, {u"cms3", true, u"cms3;cms1;cms2;"}, {u"cms3;", false, u"cms3;"},
        {u"cms1;", true, u"cms1;cms2;"},      {u"", true, u"cms1;cms2;"},
    };
    for (const auto& row : cases) {
        // Written anew for each row, because the update before has changed it.
        store(u"@a", u"cms1;cms2;");
        m_manager.UpdateCache(u"@a", row.update, row.keep);
        EXPECT_EQ(stored(u"@a"), row.result) << readableAnsi(row.update) << " " << row.keep;
    }
}

TEST_F(ClusterCache, AnUpdateOfAServerNameOnlyTakesItsMembersOutOfTheirClusters) {
    store(u"@a", u"cms1;cms3;");
    store(u"@b", u"cms1;");
    // The name has no cluster mark, so nothing is stored under it, but the members listed are
    // still removed from @a and @b.
    m_manager.UpdateCache(u"cms1", u"cms1;", false);
    EXPECT_EQ(stored(u"@a"), u"cms3;");
    EXPECT_EQ(stored(u"@b"), u"");
    EXPECT_EQ(stored(u"cms1"), u"");
}

TEST_F(ClusterCache, TheBackEndManagerSharesTheUsersList) {
    const CClusterCacheManagerBackend backend;
    backend.UpdateCache(u"@backend", u"cms7;", false);
    EXPECT_EQ(stored(u"@backend"), u"cms7;");
    SWCharString cluster, members;
    EXPECT_TRUE(backend.GetCachedMembers(u"cms7", cluster, members));
    EXPECT_EQ(cluster, u"@backend");
    // The keys named for the back end, the user's and the company's, stay empty: this manager
    // reads and writes the same list as the other.
    EXPECT_EQ(UserCompanyRegistry(u"Enterprise\\CMSBackendClusterMembers").ReadValues().size(), 0U);
    EXPECT_EQ(CompanyRegistry(u"Enterprise\\CMSBackendClusterMembers").ReadValues().size(), 0U);
}

TEST_F(ClusterCache, UpdatesFromSeveralThreadsAndManagersAreAllKept) {
    const CDMRClusterCacheManager other;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Threads alternate between two managers, so a lock held inside one object would not
            // be enough. The numbers t * 100 + i do not collide, for example 0 to 9 and 100 to
            // 109, so 4 threads with 10 updates must leave 40 values, and a lost write shows as
            // fewer.
            const CDMRClusterCacheManager& manager = t % 2 ? other : m_manager;
            for (int i = 0; i < 10; ++i) {
                const std::u16string n = SWCharStringFromAscii(std::to_string(t * 100 + i));
                manager.UpdateCache(u"@c" + n, u"cms" + n + u";", false);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(m_key.ReadValues().size(), 40U);
}

}  // namespace
