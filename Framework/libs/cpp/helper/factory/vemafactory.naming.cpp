// What a factory has to do with the name service.
#include <array>
#include <utility>

#include "keplibhelper/vemafactory.h"
#include "messages.h"
#include "name_service_library.h"
#include "rebind_thread.h"
#include "tnlib/log.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace FactoryMessage;

namespace {

VEMASimpleFactory::BindFactoryResults resultOfFailure(NS_ErrorCode code) {
    switch (code) {
    case NS_AlreadyBound:
        TN_TRACE("VEMASimpleFactory::BindFactory: Already bound");
        return VEMASimpleFactory::eAlreadyBound;
    case NS_InvalidName:
        TN_TRACE(
            "VEMASimpleFactory::BindFactory: Invalid name, server infoobject doesn't exist or the server is not "
            "associated with a Quarrow Agent.");
        return VEMASimpleFactory::eInvalidName;
    default:
        TN_TRACE("VEMASimpleFactory::BindFactory: Fail to communicate with nameserver");
        return VEMASimpleFactory::eTryAgain;
    }
}

using NameGetter = decltype(NS_GetCMSName);

NameGetter* lookUp(const char* operation, const char* entryPoint) {
    try {
        return NameServiceLibrary::m_nsLibrary.GetFunction<NameGetter>(entryPoint);
    } catch (const CSharedLibraryException&) {
        TN_FAIL("false", "VEMASimpleFactory::%1: Fail to get %2 function pointer %3", operation, entryPoint,
                NameServiceLibrary::fileName());
        return nullptr;
    }
}

}  // namespace

void VEMASimpleFactory::registerName() {
    // The registration would open the ORB's ports, and a port that is taken would read as a name server out of reach.
    _OB_ior();
    SWCharString connectError;
    if (!m_hNameServer && !connectToNameServer(connectError)) return keepTryingToRegister(connectError);
    switch (BindFactory(m_hNameServer, false, m_name.c_str(), m_kind.c_str(), m_context.c_str(), this)) {
    case eBound:
        TN_TRACE("successful after bind factory");
        m_isBound = true;
        return;
    case eTryAgain: return keepTryingToRegister(connectError);
    case eAlreadyBound:
        SLog(0, kNamingCategory, kLogEntry, {text(kNotBound, text(kAlreadyBound))});
        TN_TRACE("%1", m_kind);
        refuseToStart();
    case eInvalidName:
        SLog(0, kNamingCategory, kLogEntry, {text(kNotBound, text(kInvalidName))});
        TN_TRACE("VEMASimpleFactory::startServer: cannot bind factory %1 [%2]", m_name, m_kind);
        refuseToStart();
    }
}

bool VEMASimpleFactory::connectToNameServer(SWCharString& connectError) {
    const NameServiceLibrary& library = NameServiceLibrary::instance();
    const SWCharString uri = SocksHelpers::MakeURI(m_socksPart, m_nameServerPart);
    if (library.m_fn_NS_InitNameService(m_orb, &m_hNameServer, uri.c_str(), true) && m_hNameServer) return true;
    if (m_hNameServer) {
        const NameServiceError error = library.lastError(m_hNameServer);
        if (error.code == NS_Unreachable || error.code == NS_InvalidServer) connectError = error.text;
        TN_TRACE("VEMASimpleFactory::startServer: Fail to connect to the name server(%s)", error.text);
    } else {
        TN_FAIL("FALSE");
        TN_TRACE("VEMASimpleFactory::startServer: Fail to create the nameserver client manager.\n");
    }
    return false;
}

void VEMASimpleFactory::keepTryingToRegister(const SWCharString& connectError) {
    SLog(0, kNamingCategory, kLogEntry, {text(kNameServerUnreachable, shownNameServer())});
    if (!connectError.empty()) SLog(0, kNamingCategory, kLogEntry, {connectError});
    TN_TRACE("VEMASimpleFactory::startServer: cannot connect to name server %1", shownNameServer());
    if (!m_hNameServer || m_rebindThread) return;
    auto thread = makeRef<VEMASimpleFactoryNSThread>(m_hNameServer, this, m_name, m_kind, m_context, m_socksPart,
                                                     m_nameServerPart);
    thread->start();
    m_rebindThread = std::move(thread);
}

void VEMASimpleFactory::refuseToStart() {
    m_notReady = true;
    throw VEMASimpleFactoryException(VEMASimpleFactoryException::ERR_FailBound, m_name, u"");
}

VEMASimpleFactory::BindFactoryResults VEMASimpleFactory::BindFactory(void* handle, bool /*flag*/, const char16_t* name,
                                                                     const char16_t* kind, const char16_t* context,
                                                                     ImplServ_VEMAFactory* factory) {
    const NameServiceLibrary& library = NameServiceLibrary::instance();
    if (library.m_fn_NS_Register(handle, keyOf(context), keyOf(name, kind), factory)) {
        SLog(3, kNamingCategory, kLogEntry, {text(kBound, name)});
        TN_TRACE("VEMASimpleFactory::BindFactory: VEMAFactory %1 of kind %2 bound\n", name, kind);
        return eBound;
    }
    TN_TRACE("VEMASimpleFactory::BindFactory: Fail to register with nameserver");
    const NameServiceError error = library.lastError(handle);
    const BindFactoryResults result = resultOfFailure(error.code);
    TN_TRACE("VEMASimpleFactory::BindFactory: Known error registering with name server:  <%1> %2", result, error.text);
    return result;
}

bool VEMASimpleFactory::UnbindFactory(void* handle, const char16_t* name, const char16_t* kind,
                                      const char16_t* context) {
    const NameServiceLibrary& library = NameServiceLibrary::instance();
    if (library.m_fn_NS_Unregister(handle, keyOf(context), keyOf(name, kind))) {
        TN_TRACE("VEMAInfoserverFactory_impl::UnbindFactory: %s\n", "");
        return true;
    }
    const NameServiceError error = library.lastError(handle);
    const bool isHarmless = error.code == NS_NotFound || error.code == NS_InvalidName || error.code == NS_NotOwner;
    TN_TRACE("VEMAFactory %s of kind %s\n", name, kind);
    TN_TRACE(isHarmless ? "SIWarning: %s\n" : "VEMAInfoserverFactory_impl::UnbindFactory: %s\n", error.text);
    return false;
}

bool VEMASimpleFactory::getCMSName(SWCharString& name) const {
    if (!askNameService("getCMSName", "NS_GetCMSName", name)) return false;
    if (name.empty()) TN_FAIL("0", "VEMASimpleFactory::getCMSName(): cmsName is empty.");
    return true;
}

bool VEMASimpleFactory::getClusterName(SWCharString& name) const {
    return askNameService("getClusterName", "NS_GetClusterName", name);
}

bool VEMASimpleFactory::askNameService(const char* operation, const char* entryPoint, SWCharString& name) const {
    NameGetter* const getName = lookUp(operation, entryPoint);
    if (!getName) return false;
    const JTCLockGuard guard(m_lifeMutex);
    std::array<char16_t, MAX_NCKEY_ID_LENGTH> buffer{};
    if (!getName(m_hNameServer, buffer.data(), buffer.size())) {
        TN_FAIL("false", "VEMASimpleFactory::%3() failed %1(%2)",
                NameServiceLibrary::instance().lastError(m_hNameServer).text, shownNameServer(), operation);
        return false;
    }
    name = buffer.data();
    return true;
}

SWCharString VEMASimpleFactory::shownNameServer() const {
    return SocksHelpers::masked(m_nameServerPart);
}

}  // namespace Keplibhelper400
