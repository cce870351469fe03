// From a specification to a live object of a server, with no session: the road by which every service is first had.
#include "kepframework/service_mgr.h"
#include "../location/answer_refused.h"
#include "../location/server_not_found.h"
#include "fault_injection.h"
#include "kepframework/cluster_cache_manager.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/propwireob.h"
#include "session_uri.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::SWCharString;

constexpr int kRetryRounds = 2;

/// A transport failure, or an object that is gone because its server started again: worth another try on a refreshed
/// choice of server.
bool isRetried(const CORBA_SystemException& failure) {
    return dynamic_cast<const CORBA_TRANSIENT*>(&failure) || dynamic_cast<const CORBA_COMM_FAILURE*>(&failure) ||
           dynamic_cast<const CORBA_OBJECT_NOT_EXIST*>(&failure);
}

/// A request for a central server by its cluster's name is tried again at another member also when the member that
/// the name stood for did not answer within the bound, as a frozen one does not.
bool isRetried(const CORBA_SystemException& failure, const ServerSpecPtr& askedByCluster) {
    return isRetried(failure) || (askedByCluster && dynamic_cast<const CORBA_NO_RESPONSE*>(&failure));
}

SWCharString reasonOf(const CORBA_SystemException& failure) {
    return TNLib400::SWCharStringFromAnsi(failure.what());
}

/// A server that takes SSL only is out of reach of a client that connects by plain IIOP, which only its settings mend.
std::uint32_t unreachedMessageFor(const SWCharString& reason) {
    constexpr std::uint32_t kUnreached = 61306;
    constexpr std::uint32_t kUnreachedBySsl = 61315;
    return TNLib400::SAnsiStringFromWide(reason) == OB_SSL_ONLY_REASON ? kUnreachedBySsl : kUnreached;
}

void traceRetry(const SWCharString& serviceName, const ServerSpec& spec, const SWCharString& uri,
                const CORBA_SystemException& failure) {
    if (dynamic_cast<const CORBA_COMM_FAILURE*>(&failure)) {
        TN_TRACE("getUnmanagedService(): comm_failure exception: svc=%1, spec=%2, uri=%3, reason:%4", serviceName,
                 spec.toString(), maskedUri(uri), reasonOf(failure));
    } else {
        TN_TRACE("getUnmanagedService(): transient exception: svc=%1, spec=%2, uri=%3, reason:%4", serviceName,
                 spec.toString(), maskedUri(uri), reasonOf(failure));
    }
}

/// The cookie goes to an extended factory as a bag with SI_SERVICE_ID; the ids of no particular service are not sent.
TNLib400::SAsciiString cookieText(const ServerSpec& spec) {
    const SWCharString cookie = spec.getCookie();
    if (cookie.empty() || cookie == u"NO_ID" || cookie == u"LB_ID") return {};
    const TNLib400::CSmartRefCountPtr<CPropWireObject> bag = new CPropWireObject;
    bag->SetProperty(WP_SI_SERVICE_ID_N, cookie);
    return bag->MakeURLA(0, 0);
}

void takeCookie(const char* reply, ServerSpec& spec) {
    if (!reply || !*reply) return;
    const TNLib400::CSmartRefCountPtr<CWireObject> bag = new CWireObject;
    bag->Set(TNLib400::SAsciiString(reply));
    SWCharString cookie;
    if (bag->GetPropString(WP_SI_SERVICE_ID_N, cookie)) spec.setCookie(cookie);
}

/// The server refused: it is marked, and the road ends.
[[noreturn]] void refuseService(ServiceMgr& manager, const SWCharString& serviceName, ServerSpecPtr& spec,
                                const SWCharString& uri, const ImplServ_VEMAFactory::connection_failure& failure) {
    TN_TRACE("getUnmanagedService() connection failure: svc=%1, spec=%2, uri=%3, reason:%4.", serviceName,
             spec->toString(), maskedUri(uri), SWCharString(failure.reason.in()));
    manager.invalidateServer(spec);
    throwServiceRefused(serviceName.c_str(), *spec, failure.reason.in());
}

/// A request for a central server by its cluster's name ("@cluster"), which stands for one member at a time.
bool namesCluster(const ServerSpec& spec) {
    return spec.getKind() == ServerKinds::CMS && CDMRClusterCacheManager::IsClusterName(spec.getCMS());
}

/// The member that the cluster's name stood for has failed: it is marked, and the request names the cluster again as
/// it was asked, so that the next try looks among the members that are left.
void askClusterAgain(ServiceMgr& manager, ServerSpecPtr& spec, const ServerSpec& asked) {
    if (spec->getCMS() == asked.getCMS()) return;
    manager.invalidateServer(spec);
    *spec = asked;
}

}  // namespace

SWCharString ServiceMgr::getVEMAFactoryIOR(ServerSpecPtr& spec, const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    TN_TRACE("getVEMAFactoryIOR(): spec=%1, uri=%2", spec->toString(), maskedUri(uri));
    return m_controller->getVEMAFactoryIOR(spec, uri);
}

ImplServ_VEMAFactory* ServiceMgr::getVEMAFactory(const SWCharString& uri, ServerSpecPtr& spec) {
    const JTCAdoptCurrentThread adopt;
    const SWCharString ior = getVEMAFactoryIOR(spec, uri);
    if (ior.empty()) return nullptr;
    const CORBA_Object_var object = m_orb->string_to_object(TNLib400::SAnsiStringFromWide(ior).c_str());
    const OutsideManagerLock outside;
    if (ImplServ_VEMAFactoryEx* const extended = ImplServ_VEMAFactoryEx::_narrow(object)) return extended;
    return ImplServ_VEMAFactory::_narrow(object);
}

CORBA_Object* ServiceMgr::requestService(ImplServ_VEMAFactory* factory, const SWCharString& serviceName,
                                         const SWCharString& factoryUri, ServerSpecPtr& spec) {
    if constexpr (ManagedService::TESTS_ENABLED) {
        if (faultDraw() > 0.9) throw CORBA_TRANSIENT();
    }
    auto* const extended = dynamic_cast<ImplServ_VEMAFactoryEx*>(factory);
    if (!extended) return factory->newService(serviceName.c_str(), factoryUri.c_str());
    CORBA_String_var reply;
    CORBA_Object_var service =
        extended->newServiceEx(serviceName.c_str(), factoryUri.c_str(), cookieText(*spec).c_str(), reply.out());
    takeCookie(reply.in(), *spec);
    return service._retn();
}

CORBA_Object* ServiceMgr::getUnmanagedService(const SWCharString& serviceName, ServerSpecPtr& spec,
                                              const SWCharString& uri) {
    const JTCAdoptCurrentThread adopt;
    TN_TRACE("getUnmanagedService:: svc = %1, server = %2, uri = %3", serviceName, spec->getName(), maskedUri(uri));
    spec->setServiceName(serviceName);
    const SWCharString factoryUri = spec->getKind() == ServerKinds::CMS ? uri : SWCharString();
    const bool choosesServer = spec->getName().empty();
    const ServerSpecPtr asked =
        namesCluster(*spec) ? withFrameworkMemory([&] { return ServerSpecPtr(new ServerSpec(*spec)); }) : nullptr;
    try {
        const ImplServ_VEMAFactory_var factory = getVEMAFactory(uri, spec);
        if (factory) return requestService(factory, serviceName, factoryUri, spec);
        TN_TRACE("getUnmanagedService(): stub is null!, svc=%1, server=%2, session=%3", serviceName, spec->getName(),
                 maskedUri(uri));
        return nullptr;
    } catch (const ImplServ_VEMAFactory::connection_failure& failure) {
        refuseService(*this, serviceName, spec, uri, failure);
    } catch (const CORBA_SystemException& failure) {
        if (!isRetried(failure, asked)) throw;
        traceRetry(serviceName, *spec, uri, failure);
        return retryService(serviceName, spec, uri, factoryUri, choosesServer, asked, reasonOf(failure));
    }
}

/// A request that named no server may be given another one of the kind on a retry; a named server is kept. A central
/// server asked for by its cluster's name (`asked`) moves to another member.
CORBA_Object* ServiceMgr::retryService(const SWCharString& serviceName, ServerSpecPtr& spec, const SWCharString& uri,
                                       const SWCharString& factoryUri, bool choosesServer, const ServerSpecPtr& asked,
                                       const SWCharString& firstReason) {
    for (int round = 0; round < kRetryRounds; ++round) {
        try {
            if (asked) askClusterAgain(*this, spec, *asked);
            const ImplServ_VEMAFactory_var factory = refreshedFactory(spec, uri, choosesServer);
            if (!factory) {
                TN_FAIL("factory != NULL", "vema factory shouldn't be null");
                return nullptr;
            }
            return requestService(factory, serviceName, factoryUri, spec);
        } catch (const ImplServ_VEMAFactory::connection_failure& failure) {
            refuseService(*this, serviceName, spec, uri, failure);
        } catch (const CORBA_SystemException& failure) {
            if (!isRetried(failure, asked)) throw;
            traceRetry(serviceName, *spec, uri, failure);
        }
    }
    invalidateServer(spec);
    throw KEPFrameworkException(KEPFrameworkException::CONNECTION_FAILURE, firstReason.c_str(),
                                unreachedMessageFor(firstReason), serviceName.c_str(), spec->getName().c_str(),
                                spec->getCMS().c_str());
}

/// Under the write lock: what is known of the server is refreshed, and its factory resolved again. A failure that
/// ends the road leaves the server marked, so that another one is chosen next time.
ImplServ_VEMAFactory* ServiceMgr::refreshedFactory(ServerSpecPtr& spec, const SWCharString& uri, bool choosesServer) {
    const ServerSpecPtr copy = withFrameworkMemory([&] { return ServerSpecPtr(new ServerSpec(*spec)); });
    const MRWLockHelper<ServiceMgr> guard(this, LockMode::Write);
    try {
        refreshServer(copy, spec, uri, choosesServer);
        return getVEMAFactory(uri, spec);
    } catch (const CORBA_SystemException& failure) {
        if (!isRetried(failure)) invalidateServer(spec);
        throw;
    } catch (...) {
        invalidateServer(spec);
        throw;
    }
}

/// A central server is looked up again; a server of another kind is marked, its entry read again from the directory
/// (it may have started again under its name), and the server that the spec should use now is asked for. Where the
/// road chose the server, it takes that answer. An answer refused at a limit ends the refresh.
void ServiceMgr::refreshServer(const ServerSpecPtr& copy, ServerSpecPtr& spec, const SWCharString& uri,
                               bool choosesServer) {
    ServerController& controller = *m_controller;
    TNLib400::CSmartRefCountPtr<IDirectory> directory = controller.directory();
    if (copy->getKind() == ServerKinds::CMS) {
        if (copy->getCluster() == CMSServerHandler::BOOTSTRAP_CLUSTER) {
            controller.cmsHandler().buildBootstrapCMSInfo(copy->getCMS());
        } else {
            controller.cmsHandler().buildServerInfo(copy, uri, directory);
        }
        return;
    }
    invalidateServer(spec);
    rebuildServerEntry(copy, uri, directory);
    const SWCharString chosen = controller.validateServer(copy, uri);
    if (choosesServer && !chosen.empty()) spec->setName(chosen);
}

void ServiceMgr::rebuildServerEntry(const ServerSpecPtr& copy, const SWCharString& uri,
                                    TNLib400::CSmartRefCountPtr<IDirectory>& directory) {
    if (copy->getName().empty()) return;
    try {
        m_controller->findHandler(copy->getKind())->buildServerInfo(copy, uri, directory);
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        TN_TRACE("getUnmanagedService(): the server's entry was not read again, spec=%1, reason:%2", copy->toString(),
                 failure.details());
    }
}

}  // namespace Keplibhelper400
