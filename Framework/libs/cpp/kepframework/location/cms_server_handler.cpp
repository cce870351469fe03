// The central servers: the first one reached through its port, then every one of its cluster with its pinger.
#include "kepframework/cms_server_handler.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "at_exit.h"
#include "cluster_lists.h"
#include "kepframework/cluster_cache_manager.h"
#include "kepframework/framework_exception.h"
#include "kepframework/qbset.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/idl/implserv.h"
#include "keplibhelper/service_names.h"
#include "property_text.h"
#include "server_handler.internal.h"
#include "tnlib/date_time.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Spec = IServerHandler::Spec;
using Bag = IServerHandler::Bag;

constexpr const char16_t* kCmsQueryIds = u"SI_SERVER_NAME, SI_SERVER_IS_ALIVE, SI_SERVER_IOR";
constexpr const char16_t* kMembersKey = u"CMSClusterMembers";

bool isGiven(const SWCharString& text) {
    return !text.empty();
}

std::int32_t currentMilliseconds() {
    return STime::GetCurrentTime().GetTotalMilliseconds();
}

std::int32_t validityOf(const CPropWireObject& bag) {
    std::int32_t value = AbstractServerHandler::VALID, flags = 0;
    bag.GetProperty(AbstractServerHandler::SERVER_VALID, value, flags);
    return value;
}

bool reportsAlive(const CPropWireObject& bag) {
    std::int32_t alive = 0, flags = 0;
    // A bag without the property counts as not alive, as does any value other than 1.
    return bag.GetProperty(WP_SI_SERVER_IS_ALIVE_N, alive, flags) && alive == 1;
}

Spec cmsSpec(const SWCharString& name, const SWCharString& cms, const SWCharString& cluster = ServerSpec::UNSPECIFIED) {
    return withFrameworkMemory([&] { return makeRef<ServerSpec>(name, ServerKinds::CMS, cms, cluster); });
}

CSmartRefCountPtr<QBQuery> newQuery() {
    return withFrameworkMemory([] { return makeRef<QBQuery>(); });
}

/// The CMSes to try for a name: a cluster's remembered members in their order, or else the name itself.
SIArray<SWCharString> candidatesFor(const SWCharString& name) {
    SIArray<SWCharString> candidates;
    if (CDMRClusterCacheManager::IsClusterName(name)) {
        const SWCharString members = UserDMRClusterMembersRegistry(kMembersKey).ReadValue(name);
        for (const SWCharString& piece : SplitString(members, u';')) {
            if (SWCharString member = cluster_lists::MemberOf(piece); !member.empty())
                candidates.Add(std::move(member));
        }
    }
    // A cluster with no remembered members is tried under its own name. The result is therefore
    // never empty, which buildBootstrapCMSInfo needs in order to have a last candidate whose
    // failure it can pass on.
    if (candidates.IsEmpty()) candidates.Add(name);
    return candidates;
}

/// A central server's bag under the bootstrap cluster serves only the build that put it there; the building thread
/// gives the lock up while it asks the central server, so other threads may meet it meanwhile.
void dropBootstrapBags(IServerHandler::BagSet& bags) {
    std::erase_if(
        bags, [](const Bag& bag) { return textOf(*bag, WP_SI_CLUSTER_NAME_N) == CMSServerHandler::BOOTSTRAP_CLUSTER; });
}

[[noreturn]] void throwNoBootstrap(const SWCharString& name) {
    throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, u"Failed to find a CMS", 61303, name.c_str());
}

}  // namespace

CMSServerHandler::CMSServerHandler() {
    const SIArray<std::int32_t> ids{WP_SI_CLUSTER_NAME_N, DMR_NAME, SERVER_NAME, WP_SI_NAME_N};
    // Comparators belong to the ids by position, so the two lists must change together; DMR_NAME
    // is the one compared by CMSComparator.
    const SIArray<QBComparator> comparators{CaseInsensComparator, CMSComparator, CaseInsensComparator,
                                            CaseInsensComparator};
    setServers(withFrameworkMemory([&] { return makeRef<QBSet>(ids, comparators); }));
    m_queryIds = kCmsQueryIds;
}

CMSServerHandler::~CMSServerHandler() = default;

// The cluster narrows the search, the name comes before the CMS, and a spec with neither returns
// everything in that cluster, or the whole cache. Bootstrap bags appear only to a caller that asks
// for the bootstrap cluster by name.
bool CMSServerHandler::queryServer(const Spec& spec, bool validOnly, BagSet& bags) {
    bags.clear();
    CSmartRefCountPtr<QBQuery> query = newQuery();
    if (isGiven(spec->getCluster())) query->addTerm(WP_SI_CLUSTER_NAME_N, spec->getCluster());
    if (isGiven(spec->getName())) {
        queryCMSByName(query, spec->getName(), bags);
    } else if (isGiven(spec->getCMS())) {
        queryCMSByName(query, spec->getCMS(), bags);
    } else {
        m_servers->query(query, bags);
    }
    TN_TRACE("queryServer(): results=%1", bags.size());
    if (spec->getCluster() != BOOTSTRAP_CLUSTER) dropBootstrapBags(bags);
    if (validOnly) filterServers(bags, VALID);
    return !bags.empty();
}

void CMSServerHandler::queryCMSByName(CSmartRefCountPtr<QBQuery>& query, const SWCharString& name, BagSet& bags) {
    for (const std::int32_t id : {SERVER_NAME, static_cast<std::int32_t>(WP_SI_NAME_N), DMR_NAME}) {
        query->addTerm(id, name);
        if (m_servers->query(query, bags)) return;
        // A term that found nothing must go before the next is added, since a bag would otherwise
        // have to satisfy both. After a hit the term stays in the query, so callers should not use
        // the query again.
        query->removeTerm(id);
    }
    queryByOwnName(query, name, bags);
}

// A cluster's name stands for any CMS of the cluster: the one that answered under it until that one has failed.
void CMSServerHandler::queryByOwnName(CSmartRefCountPtr<QBQuery>& query, const SWCharString& name, BagSet& bags) {
    const SWCharString own = ownNameOf(name);
    // ownNameOf returns the name itself when nothing was learned for it, and that name has just
    // been searched for.
    if (own == name) return;
    query->addTerm(SERVER_NAME, own);
    const bool found = m_servers->query(query, bags);
    query->removeTerm(SERVER_NAME);
    // The search widens only for a cluster name whose learned CMS is marked as failed. The
    // server's name has already left the query, so the cluster taken from its bag brings in the
    // other members as well.
    if (!found || !CDMRClusterCacheManager::IsClusterName(name) || validityOf(**bags.begin()) != INVALID_FAILED) return;
    query->addTerm(WP_SI_CLUSTER_NAME_N, textOf(**bags.begin(), WP_SI_CLUSTER_NAME_N));
    m_servers->query(query, bags);
}

SWCharString CMSServerHandler::ownNameOf(const SWCharString& name) const {
    const CS_WrapperLock hold(m_ownNamesLock);
    const auto own = m_ownNames.find(name);
    return own == m_ownNames.end() ? name : own->second;
}

void CMSServerHandler::followOwnName(const SWCharString& name, const SWCharString& own) {
    const CS_WrapperLock hold(m_ownNamesLock);
    const auto known = m_ownNames.find(name);
    // Changes only a name that is already known; learnOwnName is what enters new ones.
    if (known != m_ownNames.end()) known->second = own;
}

// Finds all cached CMSes of a cluster. If the spec gives no cluster, it is read from the cached
// bag of the named CMS; with no such bag, or no name at all, the result is false and the bags stay
// empty.
bool CMSServerHandler::queryCluster(const Spec& spec, bool validOnly, BagSet& bags) {
    bags.clear();
    Spec copy = withFrameworkMemory([&] { return makeRef<ServerSpec>(*spec); });
    if (!isGiven(copy->getCluster())) {
        const bool named = isGiven(spec->getName()) || isGiven(spec->getCMS());
        const Bag known = named ? getCMSBag(isGiven(spec->getName()) ? spec->getName() : spec->getCMS()) : nullptr;
        const SWCharString cluster = known ? textOf(*known, WP_SI_CLUSTER_NAME_N) : SWCharString();
        if (!isGiven(cluster)) return false;
        copy->setCluster(cluster);
    }
    // Name and CMS would narrow the search to one server, so they are cleared, on a copy because
    // the caller still owns the spec.
    copy->setName(ServerSpec::UNSPECIFIED);
    copy->setCMS(ServerSpec::UNSPECIFIED);
    return queryServer(copy, validOnly, bags);
}

void CMSServerHandler::buildServerInfo(const Spec& spec, const SWCharString& /*text*/,
                                       CSmartRefCountPtr<IDirectory>& directory) {
    buildCMSServerInfo(spec->getCMS(), directory);
}

void CMSServerHandler::buildClusterInfo(const Spec& spec, const SWCharString& /*text*/,
                                        CSmartRefCountPtr<IDirectory>& directory) {
    buildCMSServerInfo(spec->getCMS(), directory);
}

void CMSServerHandler::clearServerInfo(const Spec& /*spec*/) {}

bool CMSServerHandler::serversSpec(const Spec& spec, const SWCharString& /*text*/,
                                   const CSmartRefCountPtr<IDirectory>& /*directory*/, SIArray<Spec>& specs) {
    BagSet bags;
    if (!queryCluster(spec, false, bags)) return false;
    for (const Bag& bag : bags) {
        // The kind is left unspecified so that fillServerSpec sets it to CMS and then fills in the
        // server name too.
        Spec filled = withFrameworkMemory([] {
            return makeRef<ServerSpec>(ServerSpec::UNSPECIFIED, ServerKinds::UNSPECIFIED, ServerSpec::UNSPECIFIED);
        });
        fillServerSpec(bag, filled);
        specs.Add(std::move(filled));
    }
    return true;
}

void CMSServerHandler::fillServerSpec(const Bag& bag, Spec& spec) {
    spec->setCMS(textOf(*bag, DMR_NAME));
    spec->setCluster(textOf(*bag, WP_SI_CLUSTER_NAME_N));
    // This must come before the next test: an unspecified kind turns into CMS and so receives the
    // name. A spec of another kind keeps its name and gets only the CMS and the cluster.
    if (compareNoCase(spec->getKind(), ServerSpec::UNSPECIFIED) == 0) spec->setKind(ServerKinds::CMS);
    if (compareNoCase(spec->getKind(), ServerKinds::CMS) == 0) spec->setName(textOf(*bag, SERVER_NAME));
}

// The default handler looks for the spec's kind and name as written, which no CMS bag holds: its kind is not asked
// for, and its name keeps the port. Here a CMS is found as every lookup of this handler finds it.
void CMSServerHandler::invalidateServer(const Spec& spec) {
    // Without a name or CMS the query below would return every cached server, and all of them
    // would be marked as failed.
    if (!isGiven(spec->getName()) && !isGiven(spec->getCMS())) return;
    BagSet bags;
    queryServer(spec, false, bags);
    // A fresh number makes the failure newer than any answer still being filed. If answer 7 is
    // under way and the mark is 8, takesAnswer later refuses 7, so the old answer cannot turn the
    // server valid again.
    const std::uint64_t mark = nextAnswer();
    for (const Bag& bag : bags) {
        bag->SetProperty(SERVER_VALID, INVALID_FAILED);
        takesAnswer(textOf(*bag, DMR_NAME), mark);
    }
}

void CMSServerHandler::setCMSDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    const CS_WrapperLock hold(m_cmsDirectoryLock);
    m_cmsDirectory = directory;
}

CSmartRefCountPtr<IDirectory> CMSServerHandler::cmsDirectory() const {
    const CS_WrapperLock hold(m_cmsDirectoryLock);
    return m_cmsDirectory;
}

// Files a temporary bag for the CMS under the bootstrap cluster, asks the directory for the
// servers through it, removes it again and files the answer. It does nothing while no CMS
// directory is set.
void CMSServerHandler::buildCMSServerInfo(const SWCharString& cms, CSmartRefCountPtr<IDirectory>& directory) {
    if (!directory || !cmsDirectory()) return;
    const handlers::BuildTurn turn(*m_buildTurn, handlers::TurnKey{ServerKinds::CMS, cms});
    // A thread that waited for its turn may find the work done by the one before it, and then need
    // not ask again.
    if (handlers::filedWhileWaiting(turn, *this, cmsSpec(cms, cms))) return;
    buildBootstrapCMSInfo(cms);
    BagSet bootstrap;
    queryServer(cmsSpec(cms, cms, BOOTSTRAP_CLUSTER), false, bootstrap);
    // Read now because the bootstrap bag is gone by the time learnOwnName needs its IOR to tell
    // which server answered.
    const SWCharString bootstrapIor =
        bootstrap.empty() ? SWCharString() : textOf(**bootstrap.begin(), WP_SI_SERVER_IOR_N);
    ServerBags bags;
    try {
        const OutsideManagerLock outside;
        directory->find(cmsSpec(ServerSpec::UNSPECIFIED, cms, BOOTSTRAP_CLUSTER), TEMP_URI, m_queryIds, 0, bags);
    } catch (...) {
        // The bootstrap bag is temporary, so it has to go on failure as well, before the exception
        // passes on.
        removeBootstrapCMSInfo(cms);
        throw;
    }
    removeBootstrapCMSInfo(cms);
    // The number is drawn once the answer is here, and all members of the answer share it.
    buildCMSInfo(bags, nextAnswer());
    // Has to follow the filing, since it first looks whether the name can be found among the
    // cached servers.
    learnOwnName(cms, bootstrapIor, bags);
}

void CMSServerHandler::learnOwnName(const SWCharString& name, const SWCharString& bootstrapIor,
                                    const ServerBags& bags) {
    {
        const CS_WrapperLock hold(m_ownNamesLock);
        // The old entry has to go first: queryCMSByName would follow it, find the earlier server
        // and end the learning below. The lock is given up before that query because ownNameOf
        // takes it too.
        m_ownNames.erase(name);
    }
    BagSet named;
    CSmartRefCountPtr<QBQuery> query = newQuery();
    queryCMSByName(query, name, named);
    // A name that finds its server directly needs no entry.
    if (!named.empty()) return;
    // The server with the bootstrap IOR is the one that answered under this name, so it is
    // preferred; the first one alive is the substitute. With neither, the name stays unlearned.
    const auto byIor = std::find_if(bags.begin(), bags.end(),
                                    [&](const Bag& bag) { return textOf(*bag, WP_SI_SERVER_IOR_N) == bootstrapIor; });
    const auto answered =
        byIor != bags.end() ? byIor
                            : std::find_if(bags.begin(), bags.end(), [](const Bag& bag) { return reportsAlive(*bag); });
    if (answered == bags.end()) return;
    const CS_WrapperLock hold(m_ownNamesLock);
    withFrameworkMemory([&] { m_ownNames.insert_or_assign(name, textOf(**answered, WP_SI_SERVER_NAME_N)); });
}

// Tries the candidates in order until one answers, then files its bag under the requested name.
// Throws if no directory is set or the answer is empty.
void CMSServerHandler::buildBootstrapCMSInfo(const SWCharString& name) {
    const CSmartRefCountPtr<IDirectory> directory = cmsDirectory();
    if (!directory) throwNoBootstrap(name);
    // When called from buildCMSServerInfo, the same thread already holds the turn for this key, so
    // turns have to nest.
    const handlers::BuildTurn turn(*m_buildTurn, handlers::TurnKey{ServerKinds::CMS, name});
    const Spec spec = cmsSpec(ServerSpec::UNSPECIFIED, name);
    const SIArray<SWCharString> candidates = failedLast(candidatesFor(name));
    ServerBags found;
    for (std::uint32_t i = 0; i < candidates.GetSize(); ++i) {
        spec->setCMS(candidates[i]);
        // Emptied for each attempt, so that nothing a failed one left behind is taken for the
        // answer.
        found.RemoveAll();
        try {
            const OutsideManagerLock outside;
            directory->find(spec, u"", u"", 0, found);
            TN_TRACE("Find a CMS for the cluster, cms: %1", candidates[i]);
            break;
        } catch (...) {
            // Only the last candidate's failure reaches the caller. With three candidates,
            // failures at 0 and 1 lead on to the next, and one at 2 is thrown.
            if (i + 1 == candidates.GetSize()) throw;
        }
    }
    if (found.GetSize() != 1) TN_FAIL("found.GetSize() == 1", "buildBootstrapCMSInfo(): should find one");
    if (found.IsEmpty()) throwNoBootstrap(name);
    // Clears an earlier bootstrap bag of this name before the new one is added, so that two never
    // stand side by side.
    removeBootstrapCMSInfo(name);
    const Bag& bag = found[0];
    // The bag takes the requested name, even if a cluster member answered under another, because
    // buildCMSServerInfo looks it up by that name and the bootstrap cluster.
    bag->SetProperty(DMR_NAME, name);
    bag->SetProperty(SERVER_NAME, name);
    bag->SetProperty(WP_SI_CLUSTER_NAME_N, BOOTSTRAP_CLUSTER);
    bag->SetProperty(WP_SI_SERVER_IS_ALIVE_N, true);
    bag->SetProperty(SERVER_VALID, VALID);
    addServer(bag);
}

SIArray<SWCharString> CMSServerHandler::failedLast(const SIArray<SWCharString>& candidates) {
    SIArray<SWCharString> ordered, failed;
    for (std::uint32_t i = 0; i < candidates.GetSize(); ++i) {
        // Order is kept within each group: with a failed, b and c become first and a last. A
        // candidate without a cached bag counts as not failed.
        const Bag known = getCMSBag(candidates[i]);
        (known && validityOf(*known) == INVALID_FAILED ? failed : ordered).Add(candidates[i]);
    }
    for (std::uint32_t i = 0; i < failed.GetSize(); ++i) ordered.Add(failed[i]);
    return ordered;
}

void CMSServerHandler::buildCMSInfo(ServerBags& bags, std::uint64_t answer) {
    SISet<SWCharString> withPinger;
    const std::int32_t now = currentMilliseconds();
    for (const Bag& bag : bags) {
        // Read before SERVER_NAME is overwritten further down, as the next test needs the name the
        // bag came with.
        const SWCharString earlierName = textOf(*bag, SERVER_NAME);
        bag->SetProperty(SERVER_TIMESTAMP, now);
        const bool alive = reportsAlive(*bag);
        // A dead entry is dropped if its earlier name belongs to a server that already got its
        // pinger in this answer, so it cannot displace the live one.
        if (!alive && withPinger.contains(earlierName)) continue;
        bag->SetProperty(SERVER_VALID, alive ? VALID : INVALID);
        const SWCharString serverName = textOf(*bag, WP_SI_SERVER_NAME_N);
        bag->SetProperty(DMR_NAME, serverName);
        bag->SetProperty(SERVER_NAME, serverName);
        // Another thread is already fetching this member's pinger and will file it, so it is left
        // to that thread. Dead members need no claim, as no pinger is fetched for them.
        if (alive && !claimMember(serverName)) continue;
        // Created only after the claim succeeded; any earlier, the "continue" above would release
        // the other thread's claim. It also frees the member if fetching or filing throws.
        const AtExit giveUp([&] {
            if (alive) giveUpMember(serverName);
        });
        // Without a pinger the bag is still filed, but fetchPinger has marked it INVALID_FAILED.
        if (alive && fetchPinger(bag)) withPinger.insert(serverName);
        fileMember(bag, answer);
    }
}

std::uint64_t CMSServerHandler::nextAnswer() {
    const CS_WrapperLock hold(m_filedLock);
    return ++m_answers;
}

void CMSServerHandler::fileMember(const Bag& bag, std::uint64_t answer) {
    // The order matters: an outdated answer must be refused before removeDuplicateCMS can take the
    // newer bag out of the cache.
    if (takesAnswer(textOf(*bag, DMR_NAME), answer) && removeDuplicateCMS(bag)) addServer(bag);
}

bool CMSServerHandler::takesAnswer(const SWCharString& member, std::uint64_t answer) {
    const CS_WrapperLock hold(m_filedLock);
    const auto filed = m_filedAnswers.find(member);
    // Equal numbers pass: after answer 5, number 4 is refused while 5 and 6 are taken. The
    // member's number is then raised, even if the bag is not added afterwards.
    if (filed != m_filedAnswers.end() && filed->second > answer) return false;
    withFrameworkMemory([&] { m_filedAnswers.insert_or_assign(member, answer); });
    return true;
}

bool CMSServerHandler::claimMember(const SWCharString& member) {
    const CS_WrapperLock hold(m_filedLock);
    // The insertion fails if the member is already claimed, so of several threads exactly one gets
    // true.
    return withFrameworkMemory([&] { return m_claimedMembers.insert(member).second; });
}

void CMSServerHandler::giveUpMember(const SWCharString& member) {
    const CS_WrapperLock hold(m_filedLock);
    m_claimedMembers.erase(member);
}

// Asks the server's factory for a pinger and keeps its IOR in the bag, where getPingIOR reads it.
// Each step yields null if the one before did, so a single test of the pinger covers the whole
// chain.
bool CMSServerHandler::fetchPinger(const Bag& bag) {
    const SWCharString cms = textOf(*bag, WP_SI_SERVER_NAME_N);
    const SWCharString ior = textOf(*bag, WP_SI_SERVER_IOR_N);
    TN_TRACE("buildCMSInfo(): ior = %1", ior);
    try {
        // The manager's lock is given up for the remote calls, which is why buildCMSInfo claims
        // the member first.
        const OutsideManagerLock outside;
        const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
        const CORBA_ORB_var orb = manager ? manager->getORB() : nullptr;
        const CORBA_Object_var object = orb ? orb->string_to_object(WideToAnsi(ior.c_str()).c_str()) : nullptr;
        const ImplServ_VEMAFactory_var factory = object ? ImplServ_VEMAFactory::_narrow(object) : nullptr;
        const CORBA_Object_var pinger =
            factory ? factory->newService(KEP_Char_Services::PING_IPinger, TEMP_URI) : nullptr;
        if (pinger) {
            const CORBA_String_var text = orb->object_to_string(pinger);
            bag->SetProperty(WP_SI_VALUE_N, SWCharStringFromAnsi(text.view()));
            return true;
        }
        TN_TRACE("buildCMSInfo(): cms= %1, ior = %2, no pinger: %3", cms, ior, factory ? "none given" : "no factory");
    } catch (const ImplServ_VEMAFactory::connection_failure& error) {
        TN_TRACE("buildCMSInfo: cms= %1, ior = %2, exception: %3", cms, ior, error.reason.view());
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("buildCMSInfo(): cms= %1, ior = %2, system exception: %3", cms, ior, error.what());
    }
    // Reached when a step gave null and after either of the exceptions caught above; other
    // exceptions leave the mark unset and pass on to the caller.
    bag->SetProperty(SERVER_VALID, INVALID_FAILED);
    return false;
}

// Makes room for the bag and tells whether it may be added. The query names no cluster, so
// bootstrap bags stay out of the comparison.
bool CMSServerHandler::removeDuplicateCMS(const Bag& bag) {
    const SWCharString cms = textOf(*bag, DMR_NAME);
    BagSet cached;
    if (!queryServer(cmsSpec(cms, cms), false, cached)) return true;
    if (cached.size() != 1) TN_FAIL("results.GetCount() ==1", "There should only one cms with the same name");
    const Bag& first = *cached.begin();
    // A dead entry with a different WP_SI_NAME_N does not displace the cached one. Any other bag
    // does, including a live server whose pinger failed, since that is INVALID_FAILED and not
    // INVALID.
    if (textOf(*bag, WP_SI_NAME_N).compare(textOf(*first, WP_SI_NAME_N)) != 0 && validityOf(*bag) == INVALID) {
        return false;
    }
    m_servers->removeAll(cached);
    return true;
}

void CMSServerHandler::removeBootstrapCMSInfo(const SWCharString& cms) {
    BagSet found;
    if (queryServer(cmsSpec(cms, cms, BOOTSTRAP_CLUSTER), false, found)) m_servers->removeAll(found);
}

// Returns invalid and failed servers too, which failedLast relies on to recognise them; null if
// the CMS is not cached.
Bag CMSServerHandler::getCMSBag(const SWCharString& cms) {
    BagSet found;
    return queryServer(cmsSpec(cms, cms), false, found) ? *found.begin() : nullptr;
}

// The text is empty both for an unknown CMS and for one without a pinger.
SWCharString CMSServerHandler::getPingIOR(const SWCharString& cms) {
    const Bag bag = getCMSBag(cms);
    if (!bag) return {};
    SWCharString ior;
    std::int32_t flags = 0;
    if (!bag->GetProperty(WP_SI_VALUE_N, ior, flags)) TN_TRACE("getPingIOR(): no pinger is known for the CMS %1", cms);
    return ior;
}

// Returns true as soon as one of the bags is not cached under its own cluster, and false if all
// are there or the set is empty. Null bags are passed over.
bool CMSServerHandler::queryCMSList(const BagSet& bags) {
    for (const Bag& bag : bags) {
        if (!bag) continue;
        BagSet cached;
        const SWCharString cms = textOf(*bag, DMR_NAME);
        if (!queryServer(cmsSpec(cms, cms, textOf(*bag, WP_SI_CLUSTER_NAME_N)), false, cached)) return true;
    }
    return false;
}

void CMSServerHandler::refreshCMSList(const BagSet& bags) {
    // One missing member is enough to file the whole list again; if all are cached, not even their
    // timestamps change.
    if (!queryCMSList(bags)) return;
    // One number for the whole list, so a member that a newer answer or a failure has marked
    // meanwhile is left as it is.
    const std::uint64_t answer = nextAnswer();
    for (const Bag& bag : bags) {
        if (!bag) continue;
        bag->SetProperty(SERVER_TIMESTAMP, currentMilliseconds());
        fileMember(bag, answer);
    }
}

}  // namespace Keplibhelper400
