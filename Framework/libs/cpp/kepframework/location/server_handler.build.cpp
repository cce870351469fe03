// The default server handler's other side: filling the cache from a directory, telling whether a server is usable,
// choosing one, ageing the cache, and the fallback of a preferred group.
#include <algorithm>
#include <random>
#include <vector>

#include "kepframework/server_handler.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/remote_calls.h"
#include "server_handler.internal.h"
#include "threads/thread.h"
#include "tnlib/clock.h"
#include "tnlib/date_time.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace handlers;

namespace {

/// A valid bag that was not rebuilt for this long is taken as no longer valid: half the period of cache management.
constexpr std::uint32_t kFreshForMilliseconds = 120000 / 2;

std::int32_t currentMilliseconds() {
    return STime::GetCurrentTime().GetTotalMilliseconds();
}

/// The age of a stamp at `now`, right across the wrap of the 32-bit clock.
std::uint32_t ageAt(std::int32_t now, std::int32_t stamp) {
    return static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(stamp);
}

bool reportsAliveAndEnabled(const CPropWireObject& bag) {
    std::int32_t alive = 0;
    std::int32_t flags = 0;
    return bag.GetProperty(WP_SI_SERVER_IS_ALIVE_N, alive, flags) && alive == 1 && !isDisabled(bag);
}

/// Whether the factory's object says that it exists. A failed call is traced and counts as no.
bool factoryExists(const CPropWireObject& bag, const SWCharString& ior) {
    try {
        const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
        const CORBA_ORB_var orb = manager ? manager->getORB() : nullptr;
        if (!orb) return false;
        const CORBA_Object_var object = orb->string_to_object(WideToAnsi(ior.c_str()).c_str());
        const OutsideManagerLock outside;
        return object && !object->_non_existent();
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("buildServerInfo(): server probably has crashed, cms=%1, name=%2, reason:%3",
                 textOf(bag, AbstractServerHandler::DMR_NAME), textOf(bag, AbstractServerHandler::SERVER_NAME),
                 error.what());
        return false;
    }
}

/// The texts by which candidates are put in order, so that the order does not depend on the bags' addresses.
struct RotationKey {
    explicit RotationKey(const CPropWireObject& bag)
        : name(textOf(bag, AbstractServerHandler::SERVER_NAME)),
          cms(textOf(bag, AbstractServerHandler::DMR_NAME)),
          cluster(textOf(bag, WP_SI_CLUSTER_NAME_N)),
          ior(textOf(bag, WP_SI_SERVER_IOR_N)) {}

    bool operator<(const RotationKey& other) const {
        for (const auto& [mine, theirs] : {std::pair(&name, &other.name), std::pair(&cms, &other.cms),
                                           std::pair(&cluster, &other.cluster), std::pair(&ior, &other.ior)}) {
            if (const int order = compareNoCase(*mine, *theirs); order != 0) return order < 0;
        }
        return false;
    }

    SWCharString name;
    SWCharString cms;
    SWCharString cluster;
    SWCharString ior;
};

/// Whether a caller that builds the cluster for `spec` takes any server of it after: one that names no server, or one
/// whose server may be replaced within a known cluster, as the controller's validation and redirection do.
bool acceptsAnotherServer(const ServerSpec& spec) {
    return spec.getName().empty() || (spec.wasReplaceAllowed() && !spec.getCluster().empty());
}

std::vector<IServerHandler::Bag> inRotationOrder(const IServerHandler::BagSet& bags) {
    std::vector<std::pair<RotationKey, IServerHandler::Bag>> keyed;
    keyed.reserve(bags.size());
    for (const IServerHandler::Bag& bag : bags) keyed.emplace_back(RotationKey(*bag), bag);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IServerHandler::Bag> ordered;
    ordered.reserve(keyed.size());
    for (auto& [key, bag] : keyed) ordered.push_back(std::move(bag));
    return ordered;
}

}  // namespace

void AbstractServerHandler::buildServerInfo(const Spec& spec, const SWCharString&,
                                            CSmartRefCountPtr<IDirectory>& directory) {
    const BuildTurn turn(*m_buildTurn, *spec);
    if (filedWhileWaiting(turn, *this, spec)) return;
    ServerBags found;
    {
        const OutsideManagerLock outside;
        directory->find(spec, TEMP_URI, m_queryIds, 0, found);
    }
    const std::int32_t now = currentMilliseconds();
    for (const Bag& bag : found) refreshBag(bag, spec, now);
}

void AbstractServerHandler::refreshBag(const Bag& bag, const Spec& spec, std::int32_t now) {
    stampBag(*bag, *spec, now);
    bag->SetProperty(SERVER_VALID, reportsAliveAndEnabled(*bag) ? checkServerAliveness(bag) : INVALID);
    clearServerInfo(
        newSpec(textOf(*bag, SERVER_NAME), textOf(*bag, WP_SI_SERVER_KIND_N), spec->getCMS(), spec->getCluster()));
    m_servers->add(bag);
}

// The turn is taken here, so that a build that waited for it stops only when the cache holds what the caller will
// look for: the server that the spec names, unless another may take its place. The build itself then has the turn.
void AbstractServerHandler::buildClusterInfo(const Spec& spec, const SWCharString& text,
                                             CSmartRefCountPtr<IDirectory>& directory) {
    const Spec anyName = copySpec(*spec);
    anyName->setName(ServerSpec::UNSPECIFIED);
    const BuildTurn turn(*m_buildTurn, *anyName);
    if (filedWhileWaiting(turn, *this, acceptsAnotherServer(*spec) ? anyName : spec)) return;
    buildServerInfo(anyName, text, directory);
}

std::int32_t AbstractServerHandler::checkServerAliveness(const Bag& bag) {
    JTCAdoptCurrentThread adopt;
    // The failed mark may have been set while another central server of the cluster was in use, so the whole cluster
    // is searched when the bag has one.
    const SWCharString cluster = textOf(*bag, WP_SI_CLUSTER_NAME_N);
    const SWCharString cms = cluster.empty() ? textOf(*bag, DMR_NAME) : SWCharString();
    BagSet previous;
    queryServer(newSpec(textOf(*bag, SERVER_NAME), textOf(*bag, WP_SI_SERVER_KIND_N), cms, cluster), false, previous);
    filterServers(previous, INVALID_FAILED);
    if (previous.empty()) return VALID;
    const SWCharString ior = textOf(*bag, WP_SI_SERVER_IOR_N);
    if (ior.empty()) return INVALID_FAILED;
    return factoryExists(*bag, ior) ? VALID : INVALID_FAILED;
}

IServerHandler::Bag AbstractServerHandler::selectServer(const BagSet& bags) {
    TN_ASSERT(!bags.empty(), "the server count should greater than 0");
    if (bags.empty()) return nullptr;
    if (bags.size() == 1) return *bags.begin();
    return selectServerEx(bags, textOf(**bags.begin(), WP_SI_SERVER_KIND_N));
}

IServerHandler::Bag AbstractServerHandler::selectServerEx(const BagSet& bags, const SWCharString& kind) {
    if (bags.empty()) return nullptr;
    const auto count = static_cast<std::uint32_t>(bags.size());
    std::uint32_t index = 0;
    {
        const CS_WrapperLock hold(m_lock);
        const auto counter = m_selectionCounters.find(kind);
        index = counter != m_selectionCounters.end() ? static_cast<std::uint32_t>(counter->second) % count
                                                     : firstPosition(count);
        m_selectionCounters[kind] = static_cast<std::int32_t>(index + 1);
    }
    return inRotationOrder(bags)[index];
}

std::uint32_t AbstractServerHandler::firstPosition(std::uint32_t count) {
    return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(m_random);
}

void AbstractServerHandler::manageCache() {
    BagSet bags;
    m_servers->bags(bags);
    const std::int32_t now = currentMilliseconds();
    for (const Bag& bag : bags) {
        std::int32_t validity = 0;
        std::int32_t stamp = 0;
        std::int32_t flags = 0;
        if (!bag->GetProperty(SERVER_VALID, validity, flags) || validity != VALID) continue;
        bag->GetProperty(SERVER_TIMESTAMP, stamp, flags);
        if (ageAt(now, stamp) > kFreshForMilliseconds) bag->SetProperty(SERVER_VALID, INVALID);
    }
}

bool AbstractServerHandler::serversSpec(const Spec& spec, const SWCharString&, const CSmartRefCountPtr<IDirectory>&,
                                        SIArray<Spec>& specs) {
    if (spec->getGroupMode() != ServerSpec::GROUP_PREFERRED) return false;
    Spec anyGroup = copySpec(*spec);
    anyGroup->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
    specs.Add(std::move(anyGroup));
    return true;
}

void AbstractServerHandler::pingServers() {}

bool AbstractServerHandler::getServerIOR(const Bag& bag, const Spec&, SWCharString& ior) {
    if (bag && readText(*bag, WP_SI_SERVER_IOR_N, ior)) return true;
    TN_FAIL("false", "Failed to get the server IOR");
    return false;
}

void AbstractServerHandler::setTimeoutPolicy(std::uint32_t milliseconds, CORBA_Object_var& object) {
    if (!object || milliseconds == 0) return;
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    const CORBA_ORB_var orb = manager ? manager->getORB() : nullptr;
    if (orb) object = SetTimeoutOnRemoteObject(object, orb, milliseconds);
}

}  // namespace Keplibhelper400
