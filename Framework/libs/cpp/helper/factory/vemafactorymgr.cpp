#include "keplibhelper/vemafactorymgr.h"

#include <new>
#include <system_error>
#include <utility>

#include "discovery_options.h"
#include "name_service_library.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Error = VEMASimpleFactoryException;

constexpr std::int16_t kDefaultPingSeconds = 10;

}  // namespace

VEMASimpleFactoryMgr::VEMASimpleFactoryMgr(CORBA_ORB* orb, const SWCharString& kind, const SWCharString& nameServerURI,
                                           const SWCharString& targetContextName, const SWCharString& name)
    : m_Name(name),
      m_kind(kind),
      m_orb(OBDuplicate(orb)),
      m_nameServerURI(nameServerURI),
      m_targetContextName(toLowerCase(targetContextName)),
      m_pingTimeout(kDefaultPingSeconds) {
    if (targetContextName.compareNoCase(MORWICK_KEP_SERVER_PREFIX) == 0) {
        TN_TRACE(
            "WARNING!!! Using the MORWICK_KEP_SERVER_PREFIX as the root context will cause slow response time for "
            "server searching. Narrow the search: give the servers of each kind a sub-context of their own.");
    }
    TN_TRACE("VEMASimpleFactoryMgr::VEMASimpleFactoryMgr(): %1", description());
}

VEMASimpleFactoryMgr::~VEMASimpleFactoryMgr() {
    TN_TRACE("Entering VEMASimpleFactoryMgr::~VEMASimpleFactoryMgr(): %1", description());
    VEMASimpleFactoryMgr::Stop();
    TN_TRACE("Exiting VEMASimpleFactoryMgr::~VEMASimpleFactoryMgr(): %1", description());
}

SWCharString VEMASimpleFactoryMgr::description() const {
    return formatText("m_kind[%1], m_nameServerURI[%2], m_targetContextName[%3], m_Name[%4]", m_kind,
                      SocksHelpers::masked(m_nameServerURI), m_targetContextName, m_Name);
}

void VEMASimpleFactoryMgr::Start(CSmartRefCountPtr<VEMASimpleFactoryMgrListener> listener) {
    setListener(std::move(listener));
    Init();
}

void VEMASimpleFactoryMgr::Init() {
    NameServiceLibrary::instance(m_nameServerURI);
    {
        const JTCLockGuard guard(m_nsMutex);
        LocateNamingService();
        m_pingTimeout = secondsOption(u"PingServerTimeout", kDefaultPingSeconds);
        TN_TRACE("VEMASimpleFactoryMgr::Init: non_existent timeout is %1", m_pingTimeout);
        if (!searchForServers(false)) TN_TRACE("SIWarning: could not find any servers.\n");
    }
    StartServerMonitoringThread();
}

void VEMASimpleFactoryMgr::StartServerMonitoringThread() {
    const JTCLockGuard guard(m_threadMutex);
    if (m_hThread) return TN_FAIL("!m_hThread");
    try {
        ThreadHandle thread = makeRef<VEMASimpleFactoryMgrThread>(*this);
        thread->start();
        m_hThread = std::move(thread);
    } catch (const std::bad_alloc&) {
        throw Error(Error::ERR_Memory, u"", u"");
    } catch (const std::system_error& error) {
        throw Error(Error::ERR_Threads, u"", readableWide(error.what()));
    }
}

void VEMASimpleFactoryMgr::Stop() {
    stopMonitorThread();
    const JTCLockGuard guard(m_nsMutex);
    if (m_hNameServer) NameServiceLibrary::instance().end(m_hNameServer);
    setListener(nullptr);
}

// It joins without the mutex, which a listener on that thread may be waiting for.
void VEMASimpleFactoryMgr::stopMonitorThread() {
    const ThreadHandle thread = monitorThread();
    if (!thread) return;
    TN_TRACE("waiting for VEMASimpleFactoryMgr <%1> to terminate", m_Name);
    thread->stop();
    thread->join();
    // Only a thread that has stopped itself is still alive. The next Stop() joins it.
    if (thread->isAlive()) return TN_FAIL("!m_hThread->isAlive()", "A listener has called Stop()");
    TN_TRACE("VEMASimpleFactoryMgr <%1> terminated", m_Name);
    const JTCLockGuard guard(m_threadMutex);
    m_hThread = nullptr;
}

VEMASimpleFactoryMgr::ThreadHandle VEMASimpleFactoryMgr::monitorThread() const {
    const JTCLockGuard guard(m_threadMutex);
    return m_hThread;
}

void VEMASimpleFactoryMgr::setListener(CSmartRefCountPtr<VEMASimpleFactoryMgrListener> listener) {
    const JTCLockGuard guard(m_nsMutex);
    m_listener = std::move(listener);
}

void VEMASimpleFactoryMgr::RefreshServers() {
    if (const ThreadHandle thread = monitorThread()) thread->doWorkNow();
}

void VEMASimpleFactoryMgr::SetRefreshServerTimer(std::int32_t milliseconds) {
    if (const ThreadHandle thread = monitorThread()) thread->set_sleeping_interval(milliseconds);
}

void VEMASimpleFactoryMgr::SyncServers() {
    NameServiceLibrary::instance(m_nameServerURI);
    TN_TRACE("VEMASimpleFactoryMgr::SyncServers Name(%s) LocateNamingService\n", m_Name);
    LocateNamingService();
    TN_TRACE("VEMASimpleFactoryMgr::SyncServers Name(%s) SendPingToNewServers\n", m_Name);
    SendPingToNewServers(true);
    TN_TRACE("VEMASimpleFactoryMgr::SyncServers Name(%s) SendPingToAllServers\n", m_Name);
    SendPingToAllServers(true);
}

void VEMASimpleFactoryMgr::LocateNamingService() {
    const JTCLockGuard guard(m_nsMutex);
    if (m_nameServerURI.empty() || LocateNamingService(m_orb, m_nameServerURI.c_str(), m_hNameServer, false)) return;
    TN_TRACE("Warning: could not locate name service\n");
}

void VEMASimpleFactoryMgr::SendPingToNewServers(bool direct) {
    const JTCLockGuard guard(m_nsMutex);
    if (!searchForServers(direct)) TN_TRACE("Warning: could not add factories\n");
}

void VEMASimpleFactoryMgr::SendPingToAllServers(bool direct) {
    const JTCLockGuard guard(m_nsMutex);
    if (!checkKnownServers(direct)) TN_TRACE("Warning: could not remove factories\n");
}

bool VEMASimpleFactoryMgr::AddServer(const char16_t* serverName, ImplServ_VEMAFactory* factory) {
    const JTCLockGuard guard(m_nsMutex);
    const ServDesc desc{OBDuplicate(factory), serverName};
    if (m_factoryIndex.Lookup(desc.name) || !IsUpServer(desc)) return false;
    InsertAndUpdateUpServer(desc);
    return true;
}

int VEMASimpleFactoryMgr::GetNumKnownServers() const {
    const JTCLockGuard guard(m_nsMutex);
    SIArray<SWCharString> names;
    m_factoryIndex.GetServers(names);
    return static_cast<int>(names.GetSize());
}

void VEMASimpleFactoryMgr::SetMachPorts(const SWCharString& host, const SIArray<std::uint16_t>& ports) {
    const JTCLockGuard guard(m_machPortsMutex);
    m_machPorts[host] = ports;
}

void VEMASimpleFactoryMgr::SetMachPorts(const MachPorts& machPorts) {
    const JTCLockGuard guard(m_machPortsMutex);
    m_machPorts = machPorts;
}

VEMASimpleFactoryMgr::MachPorts VEMASimpleFactoryMgr::copyOfMachPorts() const {
    const JTCLockGuard guard(m_machPortsMutex);
    return m_machPorts;
}

bool VEMASimpleFactoryMgr::IsUpServer(const ServDesc& desc) {
    try {
        return desc.factory && !desc.factory->_non_existent();
    } catch (const CORBA_SystemException&) {
        return false;
    } catch (...) {
        TN_TRACE("Warning: unexcpeted exception in VEMASimpleFactoryMgr::IsUpServer\n");
        return false;
    }
}

bool VEMASimpleFactoryMgr::listenerAgrees(const ServDesc& desc, bool down) const {
    const auto listener = m_listener;
    return !listener || listener->NotifyServerChange(desc.name.c_str(), desc.factory, down);
}

void VEMASimpleFactoryMgr::InsertAndUpdateUpServer(const ServDesc& desc) {
    if (!m_factoryIndex.Lookup(desc.name) && listenerAgrees(desc, false)) m_factoryIndex.Insert(desc.name, desc);
}

bool VEMASimpleFactoryMgr::RemoveAndUpdateDownServer(const ServDesc& desc) {
    return !m_factoryIndex.Lookup(desc.name) || !listenerAgrees(desc, true) || m_factoryIndex.RemoveKey(desc.name);
}

}  // namespace Keplibhelper400
