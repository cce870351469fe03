// The handler of the central servers themselves: how the client reaches a first one, and the list of a cluster's
// central servers with the pinger of each.
#pragma once

#include <cstdint>

#include "kepframework/directory.h"
#include "kepframework/server_handler.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Keeps one bag for each central server (CMS) of the clusters met, indexed on SI_CLUSTER_NAME, SI_DMR_NAME (by
/// CMSComparator), SI_SERVER and SI_NAME. A CMS bag is what the general directory gave for the server, with
/// SI_SERVER and SI_DMR_NAME (its SI_SERVER_NAME), SI_SERVER_TIMESTAMP, SI_SERVER_VALID and, when its factory gave one,
/// the IOR of its pinger as SI_VALUE.
///
/// A name is reached first through a bootstrap bag: the IOR that the CMS directory gets from the server's port, kept
/// under the cluster BOOTSTRAP_CLUSTER until the general directory has answered through it. A cluster name ("@name")
/// is tried through the members that the registry remembers for it, in their order.
///
/// A client may name a CMS otherwise than its cluster lists it: by another name of its host, or by the cluster's
/// name. Such a name is remembered as the name of the CMS that answered through it, and every lookup of the name finds
/// that CMS. A cluster's name finds the other CMSes of the cluster once that one has failed, and stands from then on
/// for the one that the caller chooses among them (followOwnName()).
///
/// As for every handler, the caller holds the service manager's lock: for reading around the lookups, for writing
/// around everything that builds or marks. A build gives that lock up while it asks a server, and the builds for one
/// CMS name take turns, so that the bootstrap bag of one is not another's; builds for other names do not wait for
/// them. A build that had to wait for its turn asks nothing when a valid bag of its CMS is then cached. Whatever names
/// builds were asked under, a member is filed from the newest answer: a build files no member over what a build
/// whose answer came later, or a mark of the member failed, left; and a member whose pinger one build is asking for
/// is left to that build by the others.
class KEP_API CMSServerHandler : public AbstractServerHandler {
public:
    static constexpr const char16_t* BOOTSTRAP_CLUSTER = u"@____BOOTSTRAPCLUSTER";

    CMSServerHandler();
    CMSServerHandler(const CMSServerHandler& other) = default;
    CMSServerHandler& operator=(const CMSServerHandler& other) = default;
    ~CMSServerHandler() override;

    /// The bags of the CMS that the spec names (its name, else its CMS), in its cluster when one is given: looked for
    /// as SI_SERVER, then SI_NAME, then SI_DMR_NAME. With neither name nor CMS, every CMS of the cluster, or of every
    /// cluster when none is given. No other part of the spec is read.
    bool queryServer(const Spec& spec, bool validOnly, BagSet& bags) override;
    /// Every CMS of the spec's cluster. Without a cluster, that of the CMS that the spec names; nothing when that is
    /// not known, so that a CMS is never replaced by one of another cluster.
    bool queryCluster(const Spec& spec, bool validOnly, BagSet& bags) override;
    /// Both build the list of the spec's CMS: through a bootstrap bag, then the general `directory`. Nothing happens
    /// without a directory or before setCMSDirectory(). The directories' exceptions pass on, and leave no bootstrap bag
    /// behind.
    void buildServerInfo(const Spec& spec, const TNLib400::SWCharString& text,
                         TNLib400::CSmartRefCountPtr<IDirectory>& directory) override;
    void buildClusterInfo(const Spec& spec, const TNLib400::SWCharString& text,
                          TNLib400::CSmartRefCountPtr<IDirectory>& directory) override;
    /// Does nothing: CMS bags are only replaced.
    void clearServerInfo(const Spec& spec) override;
    /// One spec for each CMS of the cluster, filled by fillServerSpec(); false when there is none.
    bool serversSpec(const Spec& spec, const TNLib400::SWCharString& text,
                     const TNLib400::CSmartRefCountPtr<IDirectory>& directory, TNLib400::SIArray<Spec>& specs) override;
    /// Gives the spec the bag's CMS and cluster; a spec of no kind becomes of the CMS kind, and one of the CMS kind
    /// takes the bag's server name.
    void fillServerSpec(const Bag& bag, Spec& spec) override;
    /// Marks the bags that queryServer() finds for the spec's name or CMS as failed. Without either, nothing.
    void invalidateServer(const Spec& spec) override;

    /// Replaces the directory through which a CMS is reached by its name and port.
    void setCMSDirectory(const TNLib400::CSmartRefCountPtr<IDirectory>& directory);
    /// Caches a bootstrap bag for a CMS name, or for a cluster name through its remembered members, trying each in
    /// turn. The last candidate's exception passes on; when the directory gives nothing, code 2 follows.
    void buildBootstrapCMSInfo(const TNLib400::SWCharString& name);
    /// The name under which the cluster lists the CMS that the client calls `name`: `name` itself unless the CMS
    /// answered under another one.
    TNLib400::SWCharString ownNameOf(const TNLib400::SWCharString& name) const;
    /// `name`, when it is one under which a CMS answered, stands for the CMS `own` from now on.
    void followOwnName(const TNLib400::SWCharString& name, const TNLib400::SWCharString& own);
    /// The pinger IOR of a cached CMS; empty when the CMS is unknown or has none.
    TNLib400::SWCharString getPingIOR(const TNLib400::SWCharString& cms);
    /// Whether some of the CMS bags, obtained elsewhere, are not cached yet.
    bool queryCMSList(const BagSet& bags);
    /// Caches those bags, stamped now, unless every one of them is cached already.
    void refreshCMSList(const BagSet& bags);

private:
    void buildCMSServerInfo(const TNLib400::SWCharString& cms, TNLib400::CSmartRefCountPtr<IDirectory>& directory);
    /// Files the members of an answer, which came as the `answer`th of this handler's (nextAnswer()).
    void buildCMSInfo(ServerBags& bags, std::uint64_t answer);
    void queryCMSByName(TNLib400::CSmartRefCountPtr<QBQuery>& query, const TNLib400::SWCharString& name, BagSet& bags);
    void queryByOwnName(TNLib400::CSmartRefCountPtr<QBQuery>& query, const TNLib400::SWCharString& name, BagSet& bags);
    /// Remembers the own name of the CMS that answered as `name`, when no bag carries that name: the bag with the
    /// bootstrap's IOR, else the first one that is alive.
    void learnOwnName(const TNLib400::SWCharString& name, const TNLib400::SWCharString& bootstrapIor,
                      const ServerBags& bags);
    bool removeDuplicateCMS(const Bag& bag);
    void removeBootstrapCMSInfo(const TNLib400::SWCharString& cms);
    Bag getCMSBag(const TNLib400::SWCharString& cms);
    /// The `candidates` in their order, those marked failed after the others: a member that failed, or did not answer
    /// within the bound, is asked only when no other one answers.
    TNLib400::SIArray<TNLib400::SWCharString> failedLast(const TNLib400::SIArray<TNLib400::SWCharString>& candidates);
    /// Asks the CMS's factory for its pinger, and marks the bag failed when that cannot be had.
    bool fetchPinger(const Bag& bag);
    /// The order of an answer that has just come, or of a mark: each is newer than every one before.
    std::uint64_t nextAnswer();
    /// Files `bag` for its member unless what was filed or marked for the member last is newer than `answer`.
    void fileMember(const Bag& bag, std::uint64_t answer);
    /// Whether `answer` is no older than what was filed or marked for `member` last; it is then the last.
    bool takesAnswer(const TNLib400::SWCharString& member, std::uint64_t answer);
    /// Claims the filing of `member` for this build while it asks the member for its pinger; false when another build
    /// has claimed it, which then files it. Every claim is given up by giveUpMember().
    bool claimMember(const TNLib400::SWCharString& member);
    void giveUpMember(const TNLib400::SWCharString& member);
    /// The directory set now. A build holds its own reference while it asks it, so that one set meanwhile frees it
    /// only once the answer is in.
    TNLib400::CSmartRefCountPtr<IDirectory> cmsDirectory() const;

    TNLib400::CSmartRefCountPtr<IDirectory> m_cmsDirectory;
    mutable TNLib400::CS_Wrapper m_cmsDirectoryLock;
    /// The own name of the CMS that answered under each name that no bag carries. Guarded by m_ownNamesLock, since a
    /// lookup under the manager's read lock may follow a cluster's name to another CMS.
    TNLib400::SIMap<TNLib400::SWCharStringCI, TNLib400::SWCharString> m_ownNames;
    mutable TNLib400::CS_Wrapper m_ownNamesLock;
    /// The members that a build is asking for their pingers now, without the manager's lock, and for each member the
    /// order of the answer or the mark that was filed for it last, so that no older answer is filed over it. Guarded
    /// by m_filedLock.
    TNLib400::SISet<TNLib400::SWCharStringCI> m_claimedMembers;
    TNLib400::SIMap<TNLib400::SWCharStringCI, std::uint64_t> m_filedAnswers;
    std::uint64_t m_answers = 0;
    mutable TNLib400::CS_Wrapper m_filedLock;
};

}  // namespace Keplibhelper400
