// The names of the services that a server hosts, fetched once for each server and kept.
#include "kepframework/service_mgr.h"
#include "../location/server_not_found.h"
#include "kepframework/framework_exception.h"
#include "kepframework/mrwlock.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/service_names.h"
#include "threads/thread.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::SWCharString;
using ReadLock = MRWLockHelper<ServiceMgr>;

constexpr const char16_t* kAdministrator = NativeChar_Services::KEPa_IKEPAdministrator;

ServiceNames namesIn(const KEP_SeqNames& sequence) {
    ServiceNames names;
    for (const CORBA_WString_var& name : sequence) names.insert(SWCharString(name.in()));
    return names;
}

/// A central server's administrator service, and that of a server named like one, belongs to the caller's session.
SWCharString adminUriFor(const ServerSpec& spec, const SWCharString& uri) {
    // The name counts only when the kind is empty: with no kind, "a.dmr" yields the caller's URI,
    // while the same name under another kind yields an empty one.
    const SWCharString kind = spec.getKind();
    const bool isCms = kind == ServerKinds::CMS || (kind.empty() && spec.getName().find(u".dmr") != SWCharString::npos);
    return isCms ? uri : SWCharString();
}

// Being noreturn, it lets the catch block in fetchAdminServiceNames() end without a return value.
[[noreturn]] void throwAdminFailure(const ImplServ_VEMAFactory::connection_failure& failure, const ServerSpec& spec) {
    throwServiceRefused(kAdministrator, spec, failure.reason.in());
}

}  // namespace

// Both loads finish before the read guard is taken, so that their remote calls and their write
// locks do not run under it. The lists are then read from the caches together.
void ServiceMgr::getServerServices(ServerSpecPtr& spec, const SWCharString& uri, bool adminOnly, ServiceNames& names) {
    const JTCAdoptCurrentThread adopt;
    if (!adminOnly) loadServiceNames(spec, uri);
    loadAdminServiceNames(spec, uri);
    const ReadLock guard(this);
    // A hit replaces what the caller had in the set, whereas the administrator's names below are
    // added to it. With adminOnly the set therefore keeps its earlier content.
    if (!adminOnly) findCached(m_services, spec, &names);
    ServiceNames adminNames;
    findCached(m_adminServices, spec, &adminNames);
    if (adminNames.empty()) TN_FAIL("!adminServices.empty()", "Server should have at least one admin service");
    names.insert(adminNames.begin(), adminNames.end());
}

// Takes no lock itself, so the caller must hold at least the read lock. A miss leaves the output
// untouched, and an empty list that was stored still counts as found. Null for the output asks
// only whether there is an entry.
bool ServiceMgr::findCached(const ServiceCache& cache, const ServerSpecPtr& spec, ServiceNames* names) {
    const auto found = cache.find(ServerKey(spec->getCluster(), spec->getName()));
    if (found == cache.end()) return false;
    if (names) *names = found->second;
    return true;
}

// Two threads may fetch the same server's list at once; the first to store wins and the second
// list is dropped. Callers close their read guard's block before coming here, so that they do not
// ask for the write lock on top of their own read hold.
void ServiceMgr::storeIfAbsent(ServiceCache& cache, const ServerSpecPtr& spec, const ServiceNames& names) {
    const MRWLockHelper<ServiceMgr> guard(this, LockMode::Write);
    cache.try_emplace(ServerKey(spec->getCluster(), spec->getName()), names);
}

/// The factory; one that cannot be had counts as a failure of the server, which is marked.
ImplServ_VEMAFactory* ServiceMgr::factoryOrFail(ServerSpecPtr& spec, const SWCharString& uri) {
    // Null means that no IOR was found or that the object is not a factory. Exceptions pass
    // through without the marking below. The caller owns the result.
    ImplServ_VEMAFactory* const factory = getVEMAFactory(uri, spec);
    if (factory) return factory;
    invalidateServer(spec);
    throw KEPFrameworkException(KEPFrameworkException::ADMIN_CONNECTION_FAILURE, u"The server gave no factory", 61309,
                                spec->getName().c_str(), spec->getCMS().c_str());
}

/// An unnamed or unplaced spec is first resolved, so that the names are kept under the server that was chosen.
void ServiceMgr::loadServiceNames(ServerSpecPtr& spec, const SWCharString& uri) {
    if (!spec->getName().empty() && !spec->getCluster().empty()) {
        const ReadLock guard(this);
        if (findCached(m_services, spec, nullptr)) return;
    }
    const ImplServ_VEMAFactory_var factory = factoryOrFail(spec, uri);
    {
        const ReadLock guard(this);
        // Resolving the factory may have filled in the server's name, and another thread may have
        // stored the list meanwhile. A spec that came without a name and was resolved to server A
        // finds A's list here and saves the remote call.
        if (findCached(m_services, spec, nullptr)) return;
    }
    try {
        // The remote call runs while the arguments are evaluated, before storeIfAbsent() takes the
        // write lock, so a slow server does not hold up other threads there.
        storeIfAbsent(m_services, spec, namesIn(*KEP_SeqNames_var(factory->getServices())));
    } catch (const ImplServ_VEMAFactory::connection_failure& failure) {
        throw KEPFrameworkException(KEPFrameworkException::ADMIN_CONNECTION_FAILURE, failure.reason.in(), 61309,
                                    spec->getName().c_str(), spec->getCMS().c_str());
    }
}

// Loads first and locks afterwards, for the same reason as getServerServices(). If no entry is
// found, the answer is false.
bool ServiceMgr::hostsService(const SWCharString& serviceName, ServerSpecPtr& spec, const SWCharString& uri) {
    loadServiceNames(spec, uri);
    ServiceNames names;
    const ReadLock guard(this);
    findCached(m_services, spec, &names);
    return names.contains(serviceName);
}

void ServiceMgr::loadAdminServiceNames(ServerSpecPtr& spec, const SWCharString& uri) {
    if (!spec->getName().empty() && !spec->getCluster().empty()) {
        const ReadLock guard(this);
        if (findCached(m_adminServices, spec, nullptr)) return;
    }
    // The factory comes first because getting it settles which server the spec means; the lookups
    // below then use that server's key.
    const ImplServ_VEMAFactory_var factory = factoryOrFail(spec, uri);
    // Nothing is stored for a server without an administrator service, so the next call comes
    // through here again.
    if (!hostsService(kAdministrator, spec, uri)) return;
    {
        ServiceNames cached;
        const ReadLock guard(this);
        if (findCached(m_adminServices, spec, &cached) && !cached.empty()) return;
    }
    ServiceNames names;
    // A false answer also leaves the cache without an entry, which lets a later call ask again.
    if (fetchAdminServiceNames(*factory, spec, uri, names)) storeIfAbsent(m_adminServices, spec, names);
}

/// Asks the server's administrator service for its list; false, reported, when there is none to ask.
bool ServiceMgr::fetchAdminServiceNames(ImplServ_VEMAFactory& factory, const ServerSpecPtr& spec,
                                        const SWCharString& uri, ServiceNames& names) {
    try {
        // The factory can answer with a nil object, and _narrow gives nil for an object of another
        // type, so each step is tested before the list is asked for.
        const CORBA_Object_var object = factory.newService(kAdministrator, adminUriFor(*spec, uri).c_str());
        if (!object) {
            TN_FAIL("object != NULL", "admin service object is null");
            return false;
        }
        const KEP_KEPa_KEPAdministrator_var admin = KEP_KEPa_KEPAdministrator::_narrow(object);
        if (!admin) {
            TN_FAIL("admin != NULL", "failed to narrow admin object");
            return false;
        }
        names = namesIn(*KEP_SeqNames_var(admin->getServices()));
        return true;
    } catch (const ImplServ_VEMAFactory::connection_failure& failure) {
        throwAdminFailure(failure, *spec);
    } catch (const KEP_kep_abuse& abuse) {
        // The service's own complaint becomes SERVER_ERROR, which callers can tell from the
        // ADMIN_CONNECTION_FAILURE thrown when a factory cannot be had.
        throw KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, abuse.details.in(), 61304,
                                    spec->getName().c_str());
    }
}

}  // namespace Keplibhelper400
