// Which server a specification should use now, and moving it to another server of its cluster.
#include "kepframework/server_controller.h"
#include "../location/answer_refused.h"
#include "controller_support.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/property_ids.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;
using Spec = ServerController::Spec;
using Bag = IServerHandler::Bag;
using BagSet = IServerHandler::BagSet;
using Specs = TNLib400::SIArray<Spec>;

SWCharString kindText(const ServerSpec& spec) {
    return spec.getKind() == ServerKinds::CMS ? SWCharString(u"cms") : spec.getKind();
}

bool isInCluster(const ServerSpec& spec, const SWCharString& cluster) {
    return spec.getCluster().compareNoCase(cluster) == 0;
}

/// A request with criteria is told that none of the running servers met them, since servers of the kind may run.
/// Blank criteria are none: the lookup goes on without them.
std::uint32_t noServerOffersMessage(const ServerSpec& spec) {
    constexpr std::uint32_t kNoServerOffers = 65034;
    constexpr std::uint32_t kNoServerMeetsTheCriteria = 61317;
    return TNLib400::trimmed(spec.getCriteria()).empty() ? kNoServerOffers : kNoServerMeetsTheCriteria;
}

}  // namespace

SWCharString ServerController::validateServer(const Spec& spec, const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(spec->getKind());
    ManagerLock lock(m_serviceMgr);
    Spec cluster;
    const bool replace = spec->wasReplaceAllowed() && replacementCluster(spec, cluster);
    BagSet bags;
    if (!handler->queryServer(spec, true, bags) && replace)
        findValidReplacement(*handler, spec, cluster, uri, false, bags);
    if (const Bag bag = bags.empty() ? Bag() : handler->selectServer(bags)) return textOf(*bag, WP_SI_SERVER_N);
    lock.toWrite();
    if (!findValidInPhaseTwo(*handler, spec, replace, cluster, uri, bags)) {
        throw KEPFrameworkException(KEPFrameworkException::ALL_SERVERS_DOWN, u"Cannot find a server", 61307,
                                    spec->getCMS().c_str(), spec->getCluster().c_str(), kindText(*spec).c_str(),
                                    spec->getCriteria().c_str());
    }
    if (const Bag bag = handler->selectServer(bags)) return textOf(*bag, WP_SI_SERVER_N);
    throw KEPFrameworkException(KEPFrameworkException::NO_SERVER_SATISFIES_CRITERIA,
                                u"No server satisfied select criterion", 61307, spec->getCMS().c_str(),
                                spec->getCluster().c_str(), kindText(*spec).c_str());
}

/// A spec that names the cluster in which a replacement may be looked for: the spec itself when it names one, else
/// a copy with the cluster of its central server. False when that is not known, since a server of another cluster
/// would be sent this cluster's session.
bool ServerController::replacementCluster(const Spec& spec, Spec& cluster) {
    if (!spec->getCluster().empty()) {
        cluster = spec;
        return true;
    }
    BagSet bags;
    if (spec->getCMS().empty() || !queryCentralServer(cmsSpecFor(spec->getCMS()), bags)) return false;
    const SWCharString name = textOf(**bags.begin(), WP_SI_CLUSTER_NAME_N);
    if (name.empty()) return false;
    cluster = copyOf(*spec);
    cluster->setCluster(name);
    return true;
}

/// Another valid server of the cluster, also through the handler's related requests; with `build`, what a related
/// request does not find is built first. Failures of one related request are traced, and the next is tried.
bool ServerController::findValidReplacement(IServerHandler& handler, const Spec& spec, const Spec& cluster,
                                            const SWCharString& uri, bool build, BagSet& bags) {
    if (handler.queryCluster(cluster, true, bags)) return true;
    CSmartRefCountPtr<IDirectory> held = directory();
    Specs related;
    handler.serversSpec(cluster, uri, held, related);
    for (const Spec& other : related) {
        if (!bags.empty()) break;
        if (!isInCluster(*other, cluster->getCluster())) continue;
        try {
            if (handler.queryCluster(other, true, bags) || !build) continue;
            handler.buildClusterInfo(other, uri, held);
            handler.queryCluster(other, true, bags);
        } catch (const AnswerRefused&) {
            throw;
        } catch (const KEPFrameworkException& failure) {
            TN_TRACE("validateServer(): exception caught when validating, spec=%1, querySpec=%2, reason:%3",
                     spec->toString(), other->toString(), failure.toString());
        } catch (const CORBA_SystemException& failure) {
            TN_TRACE("validateServer(): system exception caught when validating, spec=%1, querySpec=%2, reason:%3",
                     spec->toString(), other->toString(), TNLib400::SWCharStringFromAnsi(failure.what()));
        }
    }
    return !bags.empty();
}

/// Under the write lock: the named server, else (when allowed) another of the cluster, after building.
bool ServerController::findValidInPhaseTwo(IServerHandler& handler, const Spec& spec, bool replace, const Spec& cluster,
                                           const SWCharString& uri, BagSet& bags) {
    if (handler.queryServer(spec, true, bags)) return true;
    if (replace && handler.queryCluster(cluster, true, bags)) return true;
    try {
        CSmartRefCountPtr<IDirectory> held = directory();
        handler.buildClusterInfo(replace ? cluster : spec, uri, held);
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("validateServer(): exception caught when building cluster info for spec= %1, reason:%2",
                 spec->toString(), failure.toString());
    }
    if (!replace) return handler.queryServer(spec, true, bags);
    return findValidReplacement(handler, spec, cluster, uri, true, bags);
}

void ServerController::redirectServer(Spec& spec, const SWCharString& uri) {
    Spec copy = copyOf(*spec);
    const SWCharString cms = copy->getCMS();
    const SWCharString cluster = copy->getCluster();
    ManagerLock lock(m_serviceMgr);
    if (cluster.empty()) {
        const Spec cmsSpec = cmsSpecFor(cms);
        BagSet centralServers;
        if (!findCentralServer(cmsSpec, uri, lock, centralServers)) {
            throw KEPFrameworkException(KEPFrameworkException::ALL_SERVERS_DOWN, u"All cms are down", 61307,
                                        cms.c_str(), cluster.c_str(), cmsSpec->getKind().c_str(),
                                        cmsSpec->getCriteria().c_str());
        }
        m_cmsHandler->fillServerSpec(*centralServers.begin(), copy);
        spec->setCluster(copy->getCluster());
    }
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(copy->getKind());
    if (!handler) TN_FAIL("handler != NULL", "handler shouldn't be null");
    BagSet bags;
    findClusterServers(*handler, copy, uri, lock, bags);
    if (bags.empty()) {
        throw KEPFrameworkException(KEPFrameworkException::SERVICE_SERVERS_DOWN,
                                    u"All servers hosting the specified service are down", noServerOffersMessage(*spec),
                                    cms.c_str(), cluster.c_str(), spec->getKind().c_str(),
                                    spec->getServiceName().c_str(), spec->getCriteria().c_str());
    }
    if (const Bag bag = handler->selectServer(bags)) handler->fillServerSpec(bag, spec);
}

/// The valid servers of the copy's cluster, built when none is known, then outside a preferred group.
void ServerController::findClusterServers(IServerHandler& handler, Spec& copy, const SWCharString& uri,
                                          ManagerLock& lock, BagSet& bags) {
    if (!handler.queryCluster(copy, true, bags)) {
        const bool wasWriting = lock.isWriting();
        lock.toWrite();
        if (wasWriting || !handler.queryCluster(copy, true, bags)) {
            try {
                CSmartRefCountPtr<IDirectory> held = directory();
                handler.buildClusterInfo(copy, uri, held);
            } catch (const KEPFrameworkException& failure) {
                TN_TRACE("redirectServer(): failed to build cluster info: reason=%1, details=%2", failure.toString(),
                         failure.details());
                throw;
            }
            handler.queryCluster(copy, true, bags);
        }
    }
    if (!bags.empty() || copy->getGroupMode() != ServerSpec::GROUP_PREFERRED) return;
    copy->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
    handler.queryCluster(copy, true, bags);
}

}  // namespace Keplibhelper400
