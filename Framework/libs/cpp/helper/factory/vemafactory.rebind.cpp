#include <utility>

#include "keplibhelper/vemafactory.h"
#include "rebind_thread.h"
#include "tnlib/server.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

VEMASimpleFactoryNSThread::VEMASimpleFactoryNSThread(void* handle, ImplServ_VEMAFactory* factory, SWCharString name,
                                                     SWCharString kind, SWCharString context, SWCharString socksPart,
                                                     SWCharString nameServerPart)
    : TerminatingThread("VEMANSRebind"),
      m_hNameServer(m_library.m_fn_NS_DuplicateNameService(handle)),
      m_name(std::move(name)),
      m_kind(std::move(kind)),
      m_context(std::move(context)),
      m_nameServerPart(std::move(nameServerPart)),
      m_socksPart(std::move(socksPart)),
      m_factory(OBDuplicate(factory)) {}

void VEMASimpleFactoryNSThread::run() {
    TN_TRACE("launching nameserver thread");
    TN_ASSERT(m_hNameServer);
    while (m_hNameServer && !isStopped()) {
        m_outcome = attempt();
        if (m_outcome != Outcome::Open || sleep_with_stop_alarm(m_retryInterval)) break;
    }
    releaseHandle();
    if (m_outcome == Outcome::Refused) SIServerController::shutdown();
    m_factory = nullptr;
    TN_TRACE("nameserver thread exit");
}

VEMASimpleFactoryNSThread::Outcome VEMASimpleFactoryNSThread::attempt() {
    try {
        return reconnect() ? bind() : Outcome::Open;
    } catch (...) {
        TN_FAIL("0");
        return Outcome::Open;
    }
}

bool VEMASimpleFactoryNSThread::reconnect() {
    const SWCharString uri = SocksHelpers::MakeURI(m_socksPart, m_nameServerPart);
    if (m_library.m_fn_NS_Reconnect(m_hNameServer, uri.c_str())) return true;
    TN_TRACE("VEMASimpleFactoryNSThread::run: NS_Reconnect failed %1(%2)", SocksHelpers::masked(m_nameServerPart),
             m_library.lastError(m_hNameServer).text);
    return false;
}

VEMASimpleFactoryNSThread::Outcome VEMASimpleFactoryNSThread::bind() {
    const auto result = VEMASimpleFactory::BindFactory(m_hNameServer, false, m_name.c_str(), m_kind.c_str(),
                                                       m_context.c_str(), m_factory);
    if (result == VEMASimpleFactory::eBound) {
        TN_TRACE("success");
        return Outcome::Bound;
    }
    if (result == VEMASimpleFactory::eTryAgain) {
        TN_TRACE("cannot bind factory %1", result);
        return Outcome::Open;
    }
    TN_TRACE("failure");
    TN_TRACE(result == VEMASimpleFactory::eAlreadyBound ? "already bound %1" : "invalid name %1", m_name);
    m_library.end(m_hNameServer);
    return Outcome::Refused;
}

void VEMASimpleFactoryNSThread::releaseHandle() {
    if (m_hNameServer) m_library.m_fn_NS_ReleaseNameService(&m_hNameServer);
}

}  // namespace Keplibhelper400
