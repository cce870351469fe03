#pragma once

#include <atomic>
#include <cstdint>

#include "keplibhelper/factory_exception.h"
#include "keplibhelper/idl/implserv_skel.h"
#include "threads/locks.h"
#include "tnlib/date_time.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class VEMAPortListener;
class VEMASimpleFactoryNSThread;

/// The object through which a server is found and asked for its services: see docs/servers.md. Safe from any thread.
///
/// Make it with `new`. From startServer() on, also when that throws, the ORB may hold a reference to it, so end it with
/// killServer(0) before you release yours.
class KEP_API VEMASimpleFactory : public virtual ImplServ_VEMAFactory_skel {
public:
    enum BindFactoryResults : std::int32_t { eAlreadyBound, eTryAgain, eInvalidName, eBound };

    /// The code with which killServer() stops the hosting SIServer, and leaves the factory as it is.
    static constexpr std::uint16_t kStopServer = 0xFFFF;

    /// `interfaceSpec` is "port", "host:port", or either with ":service" for a port that the system's list of services
    /// may override; white space around it and around its colon does not count. Without a port nothing listens, and a
    /// port text that names none is logged, as is a host that cannot be found, which leaves the port on every address.
    /// The two extra texts are a subclass's to use.
    VEMASimpleFactory(CORBA_ORB* orb, const TNLib400::SWCharString& name, const TNLib400::SWCharString& kind,
                      const TNLib400::SWCharString& nameServerURI, const TNLib400::SWCharString& context,
                      const TNLib400::SWCharString& interfaceSpec, const TNLib400::SWCharString& extra1,
                      const TNLib400::SWCharString& extra2, bool registerInNameService);
    ~VEMASimpleFactory() override;

    /// Registers the name and listens on the port. A name server that is down is no failure: a thread goes on trying.
    /// Throws VEMASimpleFactoryException, and the ORB's exceptions when it cannot serve, such as CORBA_INITIALIZE for
    /// a port of the ORB that it cannot have; that one before it registers.
    void startServer();
    void initialize() {}

    /// A new factory is disabled. This class only keeps the state and the token.
    bool isDisabled() const;
    virtual void disableServer(bool disable);
    TNLib400::SWCharString getServerToken() const;
    virtual void setServerToken(const TNLib400::SWCharString& token);

    std::uint16_t portNumber() const { return m_port; }
    TNLib400::SDateTime getStartTimeInternal() const { return m_startTime; }
    /// These ask the name service, so they need a factory that registers and runs. False leaves `name` alone.
    bool getCMSName(TNLib400::SWCharString& name) const;
    bool getClusterName(TNLib400::SWCharString& name) const;

    /// Each gives "ProductVersion" as it was at its own first call.
    char16_t* versionInfo() override;
    char16_t* getVersion() override;
    char16_t* startTime() override;
    /// False once startServer() was refused the name.
    CORBA_Boolean isServerReady() override { return !m_notReady; }
    /// Any code but kStopServer stops the threads, gives up the name and disconnects the factory.
    void killServer(std::uint16_t code) override;

    // Each of these raises connection_failure until a subclass overrides it.
    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override;
    float getKEPSchema() override;
    CORBA_Boolean isServerShutdownPending() override;
    CORBA_Object* newBrowser(const char16_t* service, const char16_t* uri) override;
    CORBA_Boolean isShareable() override;
    CORBA_Boolean isTerminateOnIdle() override;
    std::int32_t maxConnects() override;
    std::int32_t currentConnects() override;
    KEP_SeqNames* getServices() override;
    float getServiceSchema(const char16_t* service) override;
    SeqObjects* newServices(const KEP_SeqNames& services, const KEP_SeqNames& uris) override;

    /// `handle` is one of the name-service client. The flag is not read.
    static BindFactoryResults BindFactory(void* handle, bool flag, const char16_t* name, const char16_t* kind,
                                          const char16_t* context, ImplServ_VEMAFactory* factory);
    static bool UnbindFactory(void* handle, const char16_t* name, const char16_t* kind, const char16_t* context);
    /// Contexts have no handles of their own, so this leaves `context` alone.
    static bool GetNamingContext(void* /*handle*/, const char16_t* /*name*/, void*& /*context*/) { return true; }
    /// Splits an interface specification as it stands, white space included. A part that it lacks keeps its value.
    static void GetInterfaceName(const TNLib400::SWCharString& spec, TNLib400::SWCharString& host,
                                 TNLib400::SWCharString& port);

protected:
    const CORBA_ORB_var m_orb;
    const TNLib400::SWCharString m_name;
    const TNLib400::SWCharString m_kind;
    const TNLib400::SWCharString m_context;
    const TNLib400::SWCharString m_extra1;
    const TNLib400::SWCharString m_extra2;

private:
    void registerName();
    bool connectToNameServer(TNLib400::SWCharString& connectError);
    void keepTryingToRegister(const TNLib400::SWCharString& connectError);
    [[noreturn]] void refuseToStart();
    void startListener();
    void logSocketFailure() const;
    void terminateWorkerThreads();
    void withdraw();
    bool askNameService(const char* operation, const char* entryPoint, TNLib400::SWCharString& name) const;
    TNLib400::SWCharString shownNameServer() const;

    std::uint16_t m_port = 0;
    TNLib400::SWCharString m_host;
    TNLib400::SWCharString m_nameServerPart;
    TNLib400::SWCharString m_socksPart;
    const TNLib400::SDateTime m_startTime = TNLib400::SDateTime::GetCurrentDateTime();
    const bool m_register;
    std::atomic<bool> m_notReady{false};
    TNLib400::SInterlockedInt32s m_disabled{1};

    /// Guards the four members after it. The worker threads never take it.
    JTCRecursiveMutex m_lifeMutex;
    TNLib400::CSmartRefCountPtr<VEMAPortListener> m_listener;
    TNLib400::CSmartRefCountPtr<VEMASimpleFactoryNSThread> m_rebindThread;
    void* m_hNameServer = nullptr;
    bool m_isBound = false;

    mutable TNLib400::CS_Wrapper m_tokenLock;
    TNLib400::SWCharString m_serverToken;
};

}  // namespace Keplibhelper400
