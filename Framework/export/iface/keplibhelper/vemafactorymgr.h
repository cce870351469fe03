// Discovery: which servers of one kind are running. See docs/servers.md.
#pragma once

#include <cstdint>

#include "cosnaming/nskey.h"
#include "keplibhelper/factory_exception.h"
#include "keplibhelper/factory_index.h"
#include "keplibhelper/idl/implserv.h"
#include "threads/locks.h"
#include "threads/terminating_thread.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// What the names of the platform's contexts begin with.
inline constexpr const char16_t* MORWICK_KEP_SERVER_PREFIX = u"example.morwick.kep";

class VEMASimpleFactoryMgr;

/// Told of each server that a manager finds or loses. The manager that was started with it keeps a reference to it.
class KEP_API VEMASimpleFactoryMgrListener : public TNLib400::CRefCount {
public:
    /// Called before a server is added or, with `down`, removed. False vetoes the change, and the next pass asks again.
    /// It runs on the thread of the pass, and may call the manager, except for Start() and Stop().
    virtual bool NotifyServerChange(const char16_t* serverName, ImplServ_VEMAFactory* factory, bool down) = 0;
};

/// Repeats a manager's passes: every five seconds until a server is known or a minute has gone, and then at its
/// interval, which is the registry's PingServerInterval at first.
class KEP_API VEMASimpleFactoryMgrThread : public TNLib400::TerminatingThread {
public:
    explicit VEMASimpleFactoryMgrThread(VEMASimpleFactoryMgr& mgr);

    /// Also holds for the wait in progress. Zero or less is one second.
    void set_sleeping_interval(std::int32_t milliseconds);
    /// Ends the wait in progress, and does nothing when there is none.
    void doWorkNow();
    void stop() override;

protected:
    void run() override;

private:
    void runCycle();
    void waitForNextCycle();
    std::int32_t currentInterval() const;

    std::int32_t m_sleepingInterval;
    VEMASimpleFactoryMgr& m_mgr;
    JTCMonitor m_monitor;
    bool m_workIsDue = false;
    bool m_isStartingUp = true;
    int m_startUpCycles = 0;
};

/// Finds the factories of one kind, in the name service and on given ports, and watches them. Safe from any thread,
/// but Start() and Stop() must not overlap. A subclass calls Stop() in its own destructor.
class KEP_API VEMASimpleFactoryMgr {
public:
    struct HostPort {
        /// May be a SOCKS URI.
        TNLib400::SWCharString host;
        std::uint16_t port = 0;
    };
    using MachPorts = TNLib400::SIMap<TNLib400::SWCharString, TNLib400::SIArray<std::uint16_t>>;

    /// An empty `nameServerURI` leaves the name service out. `name` is for traces only.
    VEMASimpleFactoryMgr(CORBA_ORB* orb, const TNLib400::SWCharString& kind,
                         const TNLib400::SWCharString& nameServerURI, const TNLib400::SWCharString& targetContextName,
                         const TNLib400::SWCharString& name);
    virtual ~VEMASimpleFactoryMgr();

    /// Searches once, and starts the monitor thread. `listener` may be null. Throws VEMASimpleFactoryException.
    virtual void Start(TNLib400::CSmartRefCountPtr<VEMASimpleFactoryMgrListener> listener);
    /// Waits for the monitor thread, and lets go of the listener. The known servers stay, and Start() may follow.
    virtual void Stop();

    const TNLib400::SWCharString& GetName() const { return m_Name; }
    /// These two are the monitor thread's doWorkNow() and set_sleeping_interval(), and do nothing without one.
    void RefreshServers();
    void SetRefreshServerTimer(std::int32_t milliseconds);

    /// A whole cycle on this thread, in direct mode. Throws VEMASimpleFactoryException as Start() does.
    void SyncServers();
    void LocateNamingService();
    /// One pass each: the search for new servers, and the check of the known ones. In direct mode the servers are
    /// called one after the other; otherwise all are pinged at once, and only those that answer are called.
    void SendPingToNewServers(bool direct);
    void SendPingToAllServers(bool direct);

    /// True for a server that is up and was not known, even if the listener vetoes it.
    bool AddServer(const char16_t* serverName, ImplServ_VEMAFactory* factory);
    int GetNumKnownServers() const;

    /// The ports to ask from the next search on: those of one host, or of all.
    void SetMachPorts(const TNLib400::SWCharString& host, const TNLib400::SIArray<std::uint16_t>& ports);
    void SetMachPorts(const MachPorts& machPorts);

    /// Makes `handle` if it is null. It is kept when the connection fails, and connects at its next use.
    static bool LocateNamingService(CORBA_ORB* orb, const char16_t* uri, void*& handle, bool flag);
    /// The first factory whose name matches, if it is alive. The keys are patterns of SQueryString.
    static bool ResolveNS(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                          ImplServ_VEMAFactory_var& factory);
    /// Fetches a factory with GetIOR(), whose last result goes to `resultCode` unless that is null. A
    /// CORBA_SystemException and a SOCKS::URI::SyntaxError pass.
    static bool ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                              ImplServ_VEMAFactory_var& factory, TNLib400::SWCharString& serverName, int* resultCode);
    static bool ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                              ImplServ_VEMAFactory_var& factory);

protected:
    void StartServerMonitoringThread();

private:
    using ServDesc = VEMAFactoryIndex::ServDesc;
    using ThreadHandle = TNLib400::CSmartRefCountPtr<VEMASimpleFactoryMgrThread>;
    class Search;
    class Check;

    virtual void Init();
    ThreadHandle monitorThread() const;
    void stopMonitorThread();
    void setListener(TNLib400::CSmartRefCountPtr<VEMASimpleFactoryMgrListener> listener);
    MachPorts copyOfMachPorts() const;
    TNLib400::SWCharString description() const;

    /// False when the name service lists nothing.
    bool searchForServers(bool direct);
    /// False when a server that was to be removed had gone.
    bool checkKnownServers(bool direct);
    static bool IsUpServer(const ServDesc& desc);
    bool listenerAgrees(const ServDesc& desc, bool down) const;
    void InsertAndUpdateUpServer(const ServDesc& desc);
    /// False when the name had gone by the time that the listener agreed.
    bool RemoveAndUpdateDownServer(const ServDesc& desc);

    static bool ResolveNSHelper(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                ImplServ_VEMAFactory_var& factory);
    static bool ResolveSocket(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb, ServDesc& desc);
    static bool ResolveSocketHelper(const HostPort& hp, const char16_t* kind, CORBA_ORB* orb,
                                    ImplServ_VEMAFactory_var& factory, TNLib400::SWCharString& serverName,
                                    int* resultCode);

    const TNLib400::SWCharString m_Name;
    const TNLib400::SWCharString m_kind;
    const CORBA_ORB_var m_orb;
    const TNLib400::SWCharString m_nameServerURI;
    const TNLib400::SWCharString m_targetContextName;

    JTCRecursiveMutex m_threadMutex;
    ThreadHandle m_hThread;

    /// Held for a whole pass. Guards the four members after it.
    JTCRecursiveMutex m_nsMutex;
    void* m_hNameServer = nullptr;
    VEMAFactoryIndex m_factoryIndex;
    TNLib400::CSmartRefCountPtr<VEMASimpleFactoryMgrListener> m_listener;
    std::int16_t m_pingTimeout;

    JTCRecursiveMutex m_machPortsMutex;
    MachPorts m_machPorts;
};

}  // namespace Keplibhelper400
