// From one name, or one port, to a factory.
#include <string>
#include <string_view>

#include "keplibhelper/get_ior.h"
#include "keplibhelper/vemafactorymgr.h"
#include "name_service_library.h"
#include "orb/socks.h"
#include "tnlib/socket.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr unsigned kFirstCapacity = 1024;
constexpr unsigned kLastCapacity = 65536;

bool connectToNameServer(CORBA_ORB* orb, const char16_t* uri, void*& handle, bool flag) {
    const NameServiceLibrary& library = NameServiceLibrary::instance(uri);
    if (library.m_fn_NS_InitNameService(OBDuplicate(orb), &handle, uri, flag) && handle) return true;
    if (handle) {
        TN_TRACE("VEMASimpleFactoryMgr::LocateNamingService: Fail to connect to the name server(%s)\n",
                 library.lastError(handle).text);
    } else {
        TN_FAIL("FALSE");
        TN_TRACE("VEMASimpleFactoryMgr::LocateNamingService: Fail to create the nameserver client manager.\n");
    }
    return false;
}

bool narrowInto(ImplServ_VEMAFactory_var& factory, CORBA_Object* object) {
    try {
        factory = ImplServ_VEMAFactory::_narrow(object);
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("Warning: Factory::_narrow, CORBA_SystemException \n%1", error.what());
        return false;
    }
    if (!factory) TN_TRACE("SIWarning: there is probably a mismatch in the idl\n");
    return factory != nullptr;
}

/// Cuts the domain off a host name, and leaves the SOCKS servers before it alone. False when there is none to cut.
bool dropDomain(SWCharString& host) {
    SWCharString socksPart, target;
    SocksHelpers::SplitURI(host, socksPart, target);
    const std::size_t dot = target.find(u'.');
    if (dot == target.npos || CSISocket::isValidIPAddrString(target)) return false;
    host = SocksHelpers::MakeURI(socksPart, target.substr(0, dot));
    return true;
}

struct Answer {
    int result;
    SAnsiString ior;
    SAnsiString name;
};

Answer askOnce(const SWCharString& host, std::uint16_t port, const SAnsiString& kind, unsigned capacity) {
    std::string ior(capacity, '\0'), name(capacity, '\0');
    unsigned iorSize = capacity, nameSize = capacity;
    const int result =
        GetIOR(SAnsiStringFromWide(host).c_str(), port, kind.c_str(), ior.data(), &iorSize, name.data(), &nameSize);
    return {result, ior.c_str(), name.c_str()};
}

Answer ask(SWCharString host, std::uint16_t port, const SAnsiString& kind) {
    for (unsigned capacity = kFirstCapacity;;) {
        Answer answer = askOnce(host, port, kind, capacity);
        const bool mayBeTheHost = answer.result == kGetIORFailure || answer.result == kGetIORHostNotFound;
        if (answer.result == kGetIORBufferTooSmall && capacity < kLastCapacity) {
            capacity *= 2;
        } else if (!mayBeTheHost || !dropDomain(host)) {
            return answer;
        }
    }
}

}  // namespace

bool VEMASimpleFactoryMgr::LocateNamingService(CORBA_ORB* orb, const char16_t* uri, void*& handle, bool flag) {
    if (handle) return true;
    TN_TRACE("---> Initializing name service ...\n");
    try {
        return connectToNameServer(orb, uri, handle, flag);
    } catch (...) {
        TN_TRACE("SIWarning: problem initializing name service\n");
        return false;
    }
}

bool VEMASimpleFactoryMgr::ResolveNS(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                     ImplServ_VEMAFactory_var& factory) {
    try {
        return ResolveNSHelper(handle, context, item, factory);
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("SIWarning: CORBA_SystemException \n%s[%s:%s]\n", error.what(), item.id, item.kind);
    } catch (const ImplServ_VEMAFactory::connection_failure& error) {
        TN_TRACE("SIWarning: problem retrieving service from VEMAFactory %d %s\n", error.errNum, error.reason.view());
    } catch (const CORBA_UserException& error) {
        const std::string_view id = error._type_id();
        if (id.ends_with("/CannotProceed:1.0")) TN_TRACE("SIWarning: initial service name service: cannot proceed\n");
        if (id.ends_with("/InvalidName:1.0")) TN_TRACE("SIWarning: initial service name service: invalid name\n");
    }
    return false;
}

bool VEMASimpleFactoryMgr::ResolveNSHelper(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                           ImplServ_VEMAFactory_var& factory) {
    if (!handle) return false;
    const NameServiceLibrary& library = NameServiceLibrary::instance();
    const FoundItems found(handle, context, item);
    if (found.failed()) {
        TN_TRACE("VEMASimpleFactoryMgr::ResolveNSHelper: cannot find servers specified by %s:%s(%s)\n", item.id,
                 item.kind, library.lastError(handle).text);
    }
    if (found.items().empty()) return false;
    CORBA_Object* const first = found.items().front().object;
    return library.m_fn_NS_CheckValidity(handle, first) && narrowInto(factory, first);
}

bool VEMASimpleFactoryMgr::ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                                         ImplServ_VEMAFactory_var& factory, SWCharString& serverName, int* resultCode) {
    try {
        if (ResolveSocketHelper(hp, kind, orb, factory, serverName, resultCode)) return true;
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("SIWarning: CORBA_SystemException %s[%s:%s]", error.what(), SocksHelpers::masked(hp.host), kind);
        throw;
    } catch (const SOCKS::URI::SyntaxError& error) {
        TN_TRACE("SIWarning: CORBA_SystemException: Invalid socks URI %s[%s:%s]", error.what(),
                 SocksHelpers::masked(hp.host), kind);
        throw;
    } catch (...) {
        TN_TRACE("SIWarning: VEMASimpleFactoryMgr::ResolveSocket UNKNOWN EXCEPTION [%s:%s]",
                 SocksHelpers::masked(hp.host), kind);
    }
    TN_TRACE("SIWarning: ResolveSocket failed!\n");
    return false;
}

bool VEMASimpleFactoryMgr::ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                                         ImplServ_VEMAFactory_var& factory) {
    SWCharString serverName;
    return ResolveSocket(hp, kind, orb, factory, serverName, nullptr);
}

bool VEMASimpleFactoryMgr::ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb, ServDesc& desc) {
    try {
        return ResolveSocket(hp, kind, orb, desc.factory, desc.name, nullptr);
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("SIWarning: CORBA_SystemException %1", error.what());
        return false;
    } catch (const SOCKS::URI::SyntaxError&) {
        return false;
    }
}

bool VEMASimpleFactoryMgr::ResolveSocketHelper(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                                               ImplServ_VEMAFactory_var& factory, SWCharString& serverName,
                                               int* resultCode) {
    const Answer answer = ask(hp.host, hp.port, SAnsiStringFromWide(SWCharString(kind)));
    if (resultCode) *resultCode = answer.result;
    if (answer.result != kGetIORSuccess) return false;
    serverName = SWCharStringFromAnsi(answer.name);
    if (!trimmed(answer.ior).starts_with("IOR")) return false;
    factory = ImplServ_VEMAFactory::_narrow(CORBA_Object_var(orb->string_to_object(answer.ior.c_str())));
    return factory != nullptr;
}

}  // namespace Keplibhelper400
