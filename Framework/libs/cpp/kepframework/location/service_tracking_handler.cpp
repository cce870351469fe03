// The service-tracking handler: the services of each cached server, its pinger, and the choice among the servers of a
// service.
#include "kepframework/service_tracking_handler.h"

#include <vector>

#include "kepframework/directory.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/service_names.h"
#include "server_handler.internal.h"
#include "tnlib/immortal.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace handlers;

namespace {

constexpr FactoryCallTexts kPingerTexts{"setPinger: server= %1, ior = %2, exception: %3",
                                        "setPinger(): server= %1, ior = %2, system exception: %3"};
constexpr FactoryCallTexts kServicesTexts{"addServices: server= %1, ior = %2, exception: %3",
                                          "addServices(): server= %1, ior = %2, system exception: %3"};

// The three fields that addServiceBag() sets and that the look-ups of services go by.
SIArray<std::int32_t> defaultServiceIndexes() {
    return {WP_SI_CLUSTER_NAME_N, AbstractServerHandler::SERVER_NAME, WP_SI_SERVICE_N};
}

CSmartRefCountPtr<QBSet> newServicesSet(const SIArray<std::int32_t>& ids, const SIArray<QBComparator>& comparators) {
    return withFrameworkMemory([&] { return makeRef<QBSet>(ids, comparators); });
}

/// The process's names of services by CUID, asked of the central server once.
struct ServiceNameCache {
    CS_Wrapper lock;
    SIMap<SWCharString, SWCharString> names;

    // The caller holds `lock`. A CUID that is not known gives an empty text.
    SWCharString lookup(const SWCharString& cuid) const {
        const auto found = names.find(cuid);
        return found != names.end() ? found->second : SWCharString();
    }
};

ServiceNameCache& serviceNameCache() {
    static const Immortal<ServiceNameCache> cache;
    return *cache;
}

/// The names that the factory of a valid server lists, asked without the service manager's lock: only the server's bag,
/// which is not cached yet, is changed meanwhile.
std::vector<SWCharString> listedServices(const Bag& server) {
    const SWCharString ior = textOf(*server, WP_SI_SERVER_IOR_N);
    TN_TRACE("addServices(): ior = %1", ior);
    std::vector<SWCharString> names;
    const OutsideManagerLock outside;
    // After a refusal or a failed call the list stays empty, so addServices() files nothing for
    // the server. A nil reply counts as no services.
    callServerFactory(server, ior, kServicesTexts, [&](ImplServ_VEMAFactory& factory, CORBA_ORB&) {
        const KEP_SeqNames_var services = factory.getServices();
        if (!services) return;
        withFrameworkMemory([&] {
            for (const CORBA_WString_var& service : *services) names.emplace_back(service.in());
        });
    });
    return names;
}

}  // namespace

AbstractNewServerHandler::AbstractNewServerHandler()
    : m_services(newServicesSet(defaultServiceIndexes(), SIArray<QBComparator>())) {
    // A derived class's constructor runs later and may replace this, as VUZServerHandler does with
    // VUZ_QUERY_IDS.
    m_queryIds = DEFAULT_NEW_SERVER_QUERY_IDS;
}

AbstractNewServerHandler::AbstractNewServerHandler(SIArray<std::int32_t>& serverIndexIds,
                                                   SIArray<Comparator>& serverComparators)
    : AbstractServerHandler(serverIndexIds, serverComparators),
      m_services(newServicesSet(defaultServiceIndexes(), SIArray<QBComparator>())) {
    m_queryIds = DEFAULT_NEW_SERVER_QUERY_IDS;
}

AbstractNewServerHandler::AbstractNewServerHandler(SIArray<std::int32_t>& serverIndexIds,
                                                   SIArray<Comparator>& serverComparators,
                                                   SIArray<std::int32_t>& serviceIndexIds,
                                                   SIArray<Comparator>& serviceComparators)
    : AbstractServerHandler(serverIndexIds, serverComparators),
      m_services(newServicesSet(serviceIndexIds, serviceComparators)) {
    m_queryIds = DEFAULT_NEW_SERVER_QUERY_IDS;
}

AbstractNewServerHandler::AbstractNewServerHandler(const AbstractNewServerHandler& other) = default;
AbstractNewServerHandler& AbstractNewServerHandler::operator=(const AbstractNewServerHandler& other) = default;
AbstractNewServerHandler::~AbstractNewServerHandler() = default;

CSmartRefCountPtr<QBSet> AbstractNewServerHandler::getServices() const {
    return m_services;
}

// Without a service name the base's answer stands. With one, the base's candidates are narrowed to
// those that m_services lists the service for: if A and B match and only B has it, the answer is
// one bag, a copy of B with the service written in. The cached bag is not written to, since one
// server may have many services; selectServer() reads the service from the copy.
bool AbstractNewServerHandler::queryServer(const Spec& spec, bool validOnly, BagSet& bags) {
    const SWCharString service = spec->getServiceName();
    if (service.empty()) return AbstractServerHandler::queryServer(spec, validOnly, bags);
    bags.clear();
    BagSet candidates;
    if (!AbstractServerHandler::queryServer(spec, validOnly, candidates)) return false;
    for (const Bag& candidate : candidates) {
        SWCharString name;
        SWCharString cluster;
        // A candidate without a name or cluster fails the whole look-up, not just itself. `bags`
        // may hold earlier matches by then, so callers go by the return value.
        if (!readText(*candidate, SERVER_NAME, name)) {
            TN_FAIL("false", "Failed to get the server name");
            return false;
        }
        if (!readText(*candidate, WP_SI_CLUSTER_NAME_N, cluster)) {
            TN_FAIL("false", "Failed to get cluster name");
            return false;
        }
        BagSet hosted;
        if (!m_services->query(
                queryOf({{SERVER_NAME, name}, {WP_SI_CLUSTER_NAME_N, cluster}, {WP_SI_SERVICE_N, service}}), hosted)) {
            continue;
        }
        Bag copy =
            withFrameworkMemory([&] { return makeRef<CPropWireObject>(candidate.get(), TypeHolder::kSameVersion); });
        copy->SetProperty(WP_SI_SERVICE_N, service);
        bags.insert(std::move(copy));
    }
    return !bags.empty();
}

// Asks the directory for the servers of `spec`, then replaces each one's cached bags with the new
// one. The turn is held throughout, because the manager's lock is given up for the directory, the
// pinger and the list of services. That last gap lies between clear and add, so another thread's
// look-up can miss the server there, but no other build or clear of the same servers can step in.
void AbstractNewServerHandler::buildServerInfo(const Spec& spec, const SWCharString&,
                                               CSmartRefCountPtr<IDirectory>& directory) {
    const BuildTurn turn(*m_buildTurn, *spec);
    if (filedWhileWaiting(turn, *this, spec)) return;
    ServerBags found;
    {
        const OutsideManagerLock outside;
        directory->find(spec, TEMP_URI, m_queryIds, 0, found);
    }
    const std::int32_t now = STime::GetCurrentTime().GetTotalMilliseconds();
    for (Bag& bag : found) {
        // The stamp comes first, since it sets the name that the clear and the services below go
        // by.
        stampBag(*bag, *spec, now);
        setServerValidity(bag);
        // The pinger is fetched before the server's old bags go, since the fetch gives the lock up meanwhile.
        if (m_pingerNeeded && isValidServer(bag)) setPinger(bag);
        const SWCharString name = textOf(*bag, SERVER_NAME);
        // Clears only this server, and takes the turn a second time, which this thread gets at
        // once.
        clearServerInfo(newSpec(name, spec->getKind(), spec->getCMS(), spec->getCluster()));
        // Validity is asked again, since setPinger() may have marked the bag as failed. Such a bag
        // gets no services but is still filed, with its mark.
        if (isValidServer(bag)) addServices(bag, spec->getCluster(), name);
        m_servers->add(bag);
    }
}

// The services go with their server, or queryServer() could match a new bag against an old list.
// Empty texts drop out of the query: a spec with a cluster and no name clears the services of all
// servers in that cluster.
void AbstractNewServerHandler::clearServerInfo(const Spec& spec) {
    const BuildTurn turn(*m_buildTurn, *spec);
    AbstractServerHandler::clearServerInfo(spec);
    BagSet services;
    if (m_services->query(queryOf({{SERVER_NAME, spec->getName()}, {WP_SI_CLUSTER_NAME_N, spec->getCluster()}}),
                          services)) {
        m_services->removeAll(services);
    }
}

// Gives nil for no bags and the bag itself for a single one. Otherwise the first bag's service
// speaks for all, as queryServer() writes the same one into each of its copies. A service handler
// that can select decides; without one, selectServerEx() chooses with a text such as "K:S" for
// kind K and service S.
IServerHandler::Bag AbstractNewServerHandler::selectServer(const BagSet& bags) {
    if (bags.empty()) {
        TN_FAIL("servers.GetCount() != 0", "the server count should greater than 0");
        return nullptr;
    }
    if (bags.size() == 1) return *bags.begin();
    const CPropWireObject& first = **bags.begin();
    const SWCharString service = textOf(first, WP_SI_SERVICE_N);
    const auto handler = m_serviceHandlers.find(service);
    if (handler != m_serviceHandlers.end() && handler->second && handler->second->canSelectServer()) {
        return handler->second->selectServer(bags);
    }
    return selectServerEx(bags, textOf(first, WP_SI_SERVER_KIND_N) + u":" + service);
}

// A service with no handler, or a nil one, counts as available.
bool AbstractNewServerHandler::isServiceAvailable(Bag& server, const SWCharString& service) {
    const auto handler = m_serviceHandlers.find(service);
    if (handler == m_serviceHandlers.end() || !handler->second) return true;
    return handler->second->isServiceAvailable(server, service);
}

void AbstractNewServerHandler::addServiceHandler(const SWCharString& service,
                                                 CSmartRefCountPtr<IServiceHandler>& handler) {
    m_serviceHandlers[service] = handler;
}

// Overwrites any earlier mark, so it has to run before the factory calls, which may set
// INVALID_FAILED.
void AbstractNewServerHandler::setServerValidity(Bag& server) {
    server->SetProperty(SERVER_VALID, isDisabled(*server) ? INVALID : VALID);
}

// A nil bag, or one without a numeric SERVER_VALID, is not valid.
bool AbstractNewServerHandler::isValidServer(const Bag& server) {
    std::int32_t validity = 0;
    std::int32_t flags = 0;
    return server && server->isLongProp(SERVER_VALID) && server->GetProperty(SERVER_VALID, validity, flags) &&
           validity == VALID;
}

void AbstractNewServerHandler::setPinger(Bag& server) {
    if (!isValidServer(server)) return;
    const SWCharString ior = textOf(*server, WP_SI_SERVER_IOR_N);
    TN_TRACE("setPinger(): ior = %1", ior);
    // Only the server's bag, which is not cached yet, is changed: the call needs no lock.
    const OutsideManagerLock outside;
    callServerFactory(server, ior, kPingerTexts, [&](ImplServ_VEMAFactory& factory, CORBA_ORB& orb) {
        const CORBA_Object_var pinger = factory.newService(KEP_Char_Services::PING_IPinger, u"");
        // Without a pinger the bag has no SERVER_PINGER, and VUZServerHandler::pingServers()
        // passes the server over.
        if (!pinger) return;
        const CORBA_String_var text = orb.object_to_string(pinger);
        server->SetProperty(SERVER_PINGER, SWCharStringFromAnsi(text.in()));
    });
}

void AbstractNewServerHandler::addServices(Bag& server, const SWCharString& cluster, const SWCharString& serverName) {
    if (!isValidServer(server)) return;
    // listedServices() has the manager's lock back when it returns, so m_services is changed under
    // it.
    for (const SWCharString& service : listedServices(server)) addServiceBag(cluster, serverName, service);
}

void AbstractNewServerHandler::addServiceBag(const SWCharString& cluster, const SWCharString& serverName,
                                             const SWCharString& service) {
    const Bag bag = withFrameworkMemory([] { return makeRef<CPropWireObject>(); });
    bag->SetProperty(WP_SI_CLUSTER_NAME_N, cluster);
    bag->SetProperty(SERVER_NAME, serverName);
    bag->SetProperty(WP_SI_SERVICE_N, service);
    m_services->add(bag);
}

// Answers from the process's names once there are some, whatever `spec` is then. An empty reply
// from the directory is not remembered, so the next call asks again.
SWCharString AbstractNewServerHandler::getServiceNames(const SWCharString& cuid, const Spec& spec) {
    ServiceNameCache& cache = serviceNameCache();
    {
        // Let go before the directory is asked: a thread that kept it while waiting to get the
        // manager's lock back could deadlock with one that holds that lock and waits here.
        const CS_WrapperLock hold(cache.lock);
        if (!cache.names.empty()) return cache.lookup(cuid);
    }
    ServerBags found;
    const CSmartRefCountPtr<IDirectory> directory =
        withFrameworkMemory([] { return makeRef<ServerServiceDirectory>(); });
    {
        const OutsideManagerLock outside;
        directory->find(spec, TEMP_URI, u"SI_NAME, SI_CUID", 0, found);
    }
    const CS_WrapperLock hold(cache.lock);
    // Tested again, since another thread may have filled the names meanwhile; its names then stay
    // and this reply is dropped.
    if (cache.names.empty()) {
        for (const Bag& bag : found) cache.names[textOf(*bag, WP_SI_CUID_N)] = textOf(*bag, WP_SI_NAME_N);
    }
    return cache.lookup(cuid);
}

}  // namespace Keplibhelper400
