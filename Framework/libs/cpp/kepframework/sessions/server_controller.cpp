#include "kepframework/server_controller.h"

#include <cstdint>
#include <exception>

#include "../location/heartbeat_pinger.h"
#include "../location/server_not_found.h"
#include "controller_support.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/vuz_server_handler.h"
#include "keplibhelper/idl.h"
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

bool isValid(const Bag& bag) {
    std::int32_t validity = -1;
    std::int32_t flags = 0;
    return bag->GetProperty(AbstractServerHandler::SERVER_VALID, validity, flags) &&
           validity == AbstractServerHandler::VALID;
}

/// The valid bags, when there are any.
void preferValid(BagSet& bags) {
    BagSet valid = bags;
    AbstractServerHandler::filterServers(valid, AbstractServerHandler::VALID);
    if (!valid.empty()) bags = std::move(valid);
}

Bag firstValidOrAny(const BagSet& bags) {
    for (const Bag& bag : bags) {
        if (isValid(bag)) return bag;
    }
    return bags.empty() ? Bag() : *bags.begin();
}

}  // namespace

ServerController::ServerController(ServiceMgr* owner) : m_serviceMgr(owner) {
    withFrameworkMemory([this] {
        m_cmsHandler = new CMSServerHandler;
        m_defaultHandler = new AbstractServerHandler;
    });
    registerHandler(ServerKinds::CMS, m_cmsHandler);
    registerHandler(ServerKinds::VUZ,
                    withFrameworkMemory([] { return CSmartRefCountPtr<IServerHandler>(new VUZServerHandler); }));
    registerHandler(ServerKinds::UNSPECIFIED, m_defaultHandler);
}

ServerController::~ServerController() = default;

ServerController* ServerController::of(IServiceMgr* manager) {
    auto* const own = dynamic_cast<ServiceMgr*>(manager);
    return own ? own->controller() : nullptr;
}

void ServerController::registerHandler(const SWCharString& kind, CSmartRefCountPtr<IServerHandler> handler) {
    const TNLib400::CS_WrapperLock guard(m_registryLock);
    m_handlers.insert_or_assign(kind, std::move(handler));
}

CSmartRefCountPtr<IServerHandler> ServerController::findHandler(const SWCharString& kind) {
    const TNLib400::CS_WrapperLock guard(m_registryLock);
    return m_handlers.try_emplace(kind, m_defaultHandler).first->second;
}

void ServerController::setDirectory(CSmartRefCountPtr<IDirectory> directory) {
    const TNLib400::CS_WrapperLock guard(m_registryLock);
    m_directory = std::move(directory);
}

CSmartRefCountPtr<IDirectory> ServerController::directory() const {
    const TNLib400::CS_WrapperLock guard(m_registryLock);
    return m_directory;
}

void ServerController::setCMSDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    m_cmsHandler->setCMSDirectory(directory);
}

SWCharString ServerController::getVEMAFactoryIOR(Spec& spec, const SWCharString& uri) {
    const SWCharString kind = spec->getKind();
    const bool isNamed = !spec->getName().empty();
    ManagerLock lock(m_serviceMgr);
    completeCentralServer(spec, uri, lock);
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(kind);
    TN_ASSERT(!spec->getCMS().empty() && !spec->getCluster().empty(),
              "getVEMAFactoryIOR(): both cms and cluster must be specified at this point");
    BagSet bags;
    findServers(*handler, spec, uri, lock, bags);
    if (bags.empty()) {
        TN_TRACE("getVEMAFactoryIOR(): server IOR not found, spec=%1", spec->toString());
        throwServerNotFound(u"server not found", *spec);
    }
    if (!isNamed) preferValid(bags);
    const Bag bag = handler->selectServer(bags);
    if (!bag) {
        TN_TRACE("getVEMAFactoryIOR(): server IOR not found after calling into selectServer, spec=%1",
                 spec->toString());
        throw KEPFrameworkException(KEPFrameworkException::NO_SERVER_SATISFIES_CRITERIA,
                                    u"No server satisfied select criterion", 65034, spec->getCMS().c_str(),
                                    spec->getCluster().c_str(), kind.c_str(), spec->getServiceName().c_str());
    }
    handler->fillServerSpec(bag, spec);
    TN_TRACE("getVEMAFactoryIOR(), pick server:%1", spec->getName());
    SWCharString ior;
    handler->getServerIOR(bag, spec, ior);
    return ior;
}

void ServerController::completeCentralServer(Spec& spec, const SWCharString& uri, ManagerLock& lock) {
    const SWCharString cms = spec->getCMS();
    if (spec->getCluster().empty()) {
        completeFromCms(spec, uri, lock);
    } else if (cms.empty()) {
        completeFromCluster(spec, cms);
    } else if (spec->getCluster() != CMSServerHandler::BOOTSTRAP_CLUSTER) {
        useOwnName(spec);
    }
}

/// A spec that names its central server otherwise than the cluster lists it takes the listed name. One of the bootstrap
/// cluster keeps its name, under which a build has just filed the central server's entry.
void ServerController::useOwnName(Spec& spec) {
    giveOwnName(*spec, m_cmsHandler->ownNameOf(spec->getCMS()));
}

void ServerController::completeFromCms(Spec& spec, const SWCharString& uri, ManagerLock& lock) {
    const Spec cmsSpec = cmsSpecFor(spec->getCMS());
    BagSet bags;
    if (!findCentralServer(cmsSpec, uri, lock, bags)) {
        TN_TRACE("getVEMAFactoryIOR(): All the CMS are down via cms: %1, cluster name:%2", cmsSpec->getName(),
                 cmsSpec->getCluster());
        throw KEPFrameworkException(KEPFrameworkException::ALL_SERVERS_DOWN, u"All CMS are down", 61307,
                                    cmsSpec->getName().c_str(), cmsSpec->getCluster().c_str(),
                                    cmsSpec->getKind().c_str(), cmsSpec->getCriteria().c_str());
    }
    const Bag chosen = firstValidOrAny(bags);
    m_cmsHandler->followOwnName(spec->getCMS(), textOf(*chosen, WP_SI_SERVER_N));
    m_cmsHandler->fillServerSpec(chosen, spec);
}

void ServerController::completeFromCluster(Spec& spec, const SWCharString& cms) {
    BagSet bags;
    if (!m_cmsHandler->queryCluster(spec, false, bags)) {
        throw KEPFrameworkException(KEPFrameworkException::CONNECTION_FAILURE,
                                    u"Failed to find a CMS using given cluster", 61306, u"", spec->getName().c_str(),
                                    cms.c_str());
    }
    preferValid(bags);
    m_cmsHandler->fillServerSpec(m_cmsHandler->selectServer(bags), spec);
}

/// The central server's bags, building them when none is known.
bool ServerController::findCentralServer(const Spec& cmsSpec, const SWCharString& uri, ManagerLock& lock,
                                         BagSet& bags) {
    if (queryCentralServer(cmsSpec, bags)) return true;
    lock.toWrite();
    if (queryCentralServer(cmsSpec, bags)) return true;
    CSmartRefCountPtr<IDirectory> held = directory();
    m_cmsHandler->buildServerInfo(cmsSpec, uri, held);
    return queryCentralServer(cmsSpec, bags);
}

bool ServerController::queryCentralServer(const Spec& cmsSpec, BagSet& bags) {
    return m_cmsHandler->queryServer(cmsSpec, false, bags);
}

SWCharString ServerController::ownNameOf(const SWCharString& cms, const SWCharString& uri) {
    if (cms.empty()) return cms;
    const JTCAdoptCurrentThread adopt;
    ManagerLock lock(m_serviceMgr);
    try {
        BagSet bags;
        findCentralServer(cmsSpecFor(cms), uri, lock, bags);
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("ownNameOf(): the central server %1 is not reached now: %2", cms, failure.details());
    } catch (const CORBA_SystemException& failure) {
        TN_TRACE("ownNameOf(): the central server %1 is not reached now: %2", cms, failure.what());
    }
    return m_cmsHandler->ownNameOf(cms);
}

void ServerController::nameCentralServer(Spec& spec, const SWCharString& uri) {
    giveOwnName(*spec, ownNameOf(spec->getCMS(), uri));
}

/// The kind's servers for the spec: from the cache, else built, else without the preferred group.
void ServerController::findServers(IServerHandler& handler, Spec& spec, const SWCharString& uri, ManagerLock& lock,
                                   BagSet& bags) {
    if (handler.queryServer(spec, false, bags)) return;
    const bool wasWriting = lock.isWriting();
    lock.toWrite();
    if (wasWriting || !handler.queryServer(spec, false, bags)) {
        CSmartRefCountPtr<IDirectory> held = directory();
        handler.buildServerInfo(spec, uri, held);
        handler.queryServer(spec, false, bags);
    }
    if (!bags.empty() || spec->getGroupMode() != ServerSpec::GROUP_PREFERRED) return;
    const Spec anyGroup = copyOf(*spec);
    anyGroup->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
    handler.queryServer(anyGroup, false, bags);
}

bool ServerController::isServerAvailable(const Spec& spec) {
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(spec->getKind());
    const ManagerLock lock(m_serviceMgr);
    BagSet bags;
    return handler->queryServer(spec, true, bags);
}

void ServerController::invalidate(const Spec& spec, const SWCharString&) {
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(spec->getKind());
    const ManagerLock lock(m_serviceMgr, ManagerLock::Mode::Write);
    handler->invalidateServer(spec);
}

void ServerController::clearServerInfo(const Spec& spec) {
    const CSmartRefCountPtr<IServerHandler> handler = findHandler(spec->getKind());
    const ManagerLock lock(m_serviceMgr, ManagerLock::Mode::Write);
    handler->clearServerInfo(spec);
}

ServerController::Handlers ServerController::snapshot() {
    Handlers handlers;
    const TNLib400::CS_WrapperLock guard(m_registryLock);
    for (const auto& [kind, handler] : m_handlers) handlers.Add(handler);
    return handlers;
}

void ServerController::manageCaches() {
    const Handlers handlers = snapshot();
    const ManagerLock lock(m_serviceMgr, ManagerLock::Mode::Write);
    for (const CSmartRefCountPtr<IServerHandler>& handler : handlers) {
        try {
            handler->manageCache();
        } catch (...) {
            TN_FAIL("manageCache()", "manageCache(): unknown exception");
        }
    }
}

void ServerController::pingServers() {
    for (const CSmartRefCountPtr<IServerHandler>& handler : snapshot()) handler->pingServers();
}

void ServerController::ping(const SWCharString& cms, const OBWStrSeq& sessionIds) {
    if (cms.empty() || sessionIds.length() == 0) return;
    SWCharString ior;
    {
        const ManagerLock lock(m_serviceMgr);
        ior = m_cmsHandler->getPingIOR(cms);
    }
    if (ior.empty()) return;
    sendPing(
        m_serviceMgr->getORB(), ior, sessionIds, cms,
        {"ping(): pinged CMS = %1", "ping(): catch exception when pinging CMS = %1: the ping was not delivered: %2"});
}

}  // namespace Keplibhelper400
