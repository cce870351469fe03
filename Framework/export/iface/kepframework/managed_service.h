// Managed services: a service object that a client holds inside a logon session, and that finds its way back to a
// server of its kind after a failed call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "orb/exceptions.h"
#include "orb/object.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

class KEP_kep_abuse;

namespace Keplibhelper400 {

class ManagedSession;

/// A service that the service manager keeps for the client inside a session (IServiceMgr::getManagedService). Safe
/// from any thread.
class KEP_API IManagedService : public TNLib400::CRefCount {
public:
    /// A cookie that stands for none: it is not passed to a server's factory.
    static constexpr const char16_t* NO_ID = u"NO_ID";
    /// As a service id: the request may be moved to another server first. As a cookie: not passed to the factory.
    static constexpr const char16_t* LB_ID = u"LB_ID";
    /// As a service id: always a new service, under an id of the session's making ("und0", "und1", ...).
    static constexpr const char16_t* NEW_ID = u"NEW_ID";

    /// The client's strategy for one IDL interface.
    class KEP_API IStubHelper : public TNLib400::CRefCount {
    public:
        /// The object as the interface's stub, as a new reference that the managed service owns; null when the
        /// object is not of the interface.
        virtual CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) = 0;
        /// Ends the helper's use of `stub` before the managed service drops it. What it throws is ignored.
        virtual void releaseStub(CORBA_Object*& stub) = 0;
        /// The named service's object on a server that matches `spec` (which may be completed in place), for the
        /// session of `uri` and `token`; may be null.
        virtual OBObjVar<CORBA_Object> getService(const TNLib400::SWCharString& svc,
                                                  TNLib400::CSmartRefCountPtr<ServerSpec>& spec,
                                                  const TNLib400::SWCharString& uri,
                                                  const TNLib400::SWCharString& token) = 0;
        /// Whether a call that failed with `e` may be made again after the service is validated again. This alone
        /// decides, also for an operation that is not idempotent.
        virtual bool isRecoverable(CORBA_SystemException& e) const = 0;
        /// Whether the remote service keeps state between calls, so that a fresh object cannot stand in for it.
        virtual bool isStateful() const = 0;
    };
    using IHelperFactory = IManagedServiceHelperFactory;

    virtual TNLib400::SWCharString getSvc() const = 0;
    virtual TNLib400::CSmartRefCountPtr<ServerSpec> getSvr() const = 0;
    virtual TNLib400::SWCharString getCMS() const = 0;
    virtual TNLib400::SWCharString getURI() const = 0;
    virtual TNLib400::SWCharString getID() const = 0;
    virtual TNLib400::SWCharString getCookie() const = 0;
    /// No reference is added.
    virtual IStubHelper* getHelper() const = 0;
    virtual TNLib400::SWCharString getToken() const = 0;
    /// Files the service in its session under the new id, in place of every key it had.
    virtual void setID(const TNLib400::SWCharString& id) = 0;
    /// Goes to the server's factory with the next request for the service object.
    virtual void setCookie(const TNLib400::SWCharString& cookie) = 0;
};

/// Makes the stub helper of each new managed service. The client passes one with every request of a managed service.
class KEP_API IManagedServiceHelperFactory {
public:
    IManagedServiceHelperFactory() = default;
    IManagedServiceHelperFactory(const IManagedServiceHelperFactory&) = default;
    IManagedServiceHelperFactory& operator=(const IManagedServiceHelperFactory&) = default;
    virtual ~IManagedServiceHelperFactory() = default;

    /// A new helper with one reference, which the new managed service takes over.
    virtual IManagedService::IStubHelper* createHelper() const = 0;
};

/// A helper whose service comes from the service manager's unmanaged road, which takes every system exception as
/// recoverable and keeps no state. The client adds narrowStub() and releaseStub().
class KEP_API AbstractStubHelper : public IManagedService::IStubHelper {
public:
    /// IServiceMgr::getUnmanagedService for `svc`, `spec` and `uri`; the token is not used. Without a service manager
    /// it throws KEPFrameworkException code 1.
    OBObjVar<CORBA_Object> getService(const TNLib400::SWCharString& svc, TNLib400::CSmartRefCountPtr<ServerSpec>& spec,
                                      const TNLib400::SWCharString& uri, const TNLib400::SWCharString& token) override;
    /// Always true.
    bool isRecoverable(CORBA_SystemException& e) const override;
    /// Always false.
    bool isStateful() const override;
};

/// Adds a judgement of a server's error report, for the client's own use; the library never calls it.
class KEP_API AbstractStubHelperEx : public AbstractStubHelper {
public:
    using AbstractStubHelper::isRecoverable;
    /// Always false: a server's error report is never recoverable.
    virtual bool isRecoverable(KEP_kep_abuse& e) const;
};

/// The one implementation of IManagedService. Only a session makes them. It holds the narrowed stub, the helper and a
/// count on its session, which keeps the session, and so the service manager, alive.
///
/// The state says whether the stub may be used. Proxied calls read it under the session's read lock; revalidation
/// changes it under the session's write lock. The getters are safe from any thread, also while the session fails over:
/// each gives a copy taken under the lock that guards its value, the service's own or its specification's.
class KEP_API ManagedService : public IManagedService {
public:
    /// Validated: the stub may be used.
    static constexpr int OK = 1;
    /// No stub: validate before use. A new service starts here.
    static constexpr int INVALID = 2;
    /// A call failed with a recoverable system exception; revalidation is due.
    static constexpr int FAILED = 5;
    /// Lost for good: every call fails at once.
    static constexpr int DEAD = 6;
    /// Revalidation failed, but the next call tries again.
    static constexpr int SUSPENDED = 7;
    /// The retries of a proxied call after its first attempt.
    static constexpr int INVOKE_LOOP_INSANITY = 3;
    /// Switches random fault injection into the proxies and the unmanaged road.
    static constexpr bool TESTS_ENABLED = false;

    /// Takes over one reference of `helper`, and takes a count on `session` (which may be null).
    ManagedService(ServiceMgr* mgr, ManagedSession* session, const TNLib400::SWCharString& id,
                   const TNLib400::SWCharString& svc, const TNLib400::CSmartRefCountPtr<ServerSpec>& spec,
                   IStubHelper* helper);
    /// A copy duplicates the stub, shares the specification and the helper (with a reference of its own), and takes a
    /// count on the session. Its reference count starts at one.
    ManagedService(const ManagedService& other);
    /// Leaves the object's own reference count alone.
    ManagedService& operator=(const ManagedService& other);

    TNLib400::SWCharString getSvc() const override;
    TNLib400::CSmartRefCountPtr<ServerSpec> getSvr() const override;
    TNLib400::SWCharString getCMS() const override;
    TNLib400::SWCharString getURI() const override;
    TNLib400::SWCharString getID() const override;
    TNLib400::SWCharString getCookie() const override;
    IStubHelper* getHelper() const override;
    TNLib400::SWCharString getToken() const override;
    void setID(const TNLib400::SWCharString& id) override;
    void setCookie(const TNLib400::SWCharString& cookie) override;

    void setSvc(const TNLib400::SWCharString& svc);
    void setSvr(const TNLib400::CSmartRefCountPtr<ServerSpec>& spec);
    /// The current stub, without a reference; null when the service is not validated.
    CORBA_Object* getStub();
    TNLib400::CSmartRefCountPtr<ManagedSession> getSession() const;

    /// The client's heartbeat, on the calling thread. Nothing once the service manager has ended its sessions.
    void pulse();
    /// The session's lock for reading, and its release.
    void getSessionLock();
    void releaseSessionLock();
    /// True when the stub may be used. Throws KEPFrameworkException code 1, "Session has expired", when the session
    /// has expired, also when the service manager was released.
    bool checkState();
    bool isRecoverable(CORBA_SystemException& e);
    void markFailedState();
    bool isDead() const;
    bool isSuspended() const;
    /// Each releases the stub and sets the state: INVALID, DEAD, SUSPENDED. The cause is not kept.
    void invalidate();
    void kill(const KEPFrameworkException& cause);
    void suspend(const KEPFrameworkException& cause);
    /// Lets the helper release the stub, then drops it; the state stays.
    void releaseStub();
    /// Obtains and narrows the stub of an INVALID or SUSPENDED service. Throws KEPFrameworkException code 12 when
    /// the helper gives no object or cannot narrow it, code 10 for a system exception; the state is then unchanged.
    void validate();
    /// Recovers after a failed call, under the session's write lock; only the proxies call it. A stateful FAILED
    /// service becomes DEAD (code 10). On failure the service is DEAD (stateful) or SUSPENDED, it leaves the
    /// session's table, and the failure is thrown on.
    void reValidate();
    /// Fault injection: throws CORBA_COMM_FAILURE or CORBA_OBJECT_NOT_EXIST now and then, never on two calls in a row.
    void triggerTestExceptions();
    /// "ManagedService()STATE,SERVICE, SERVER, CMS, URI)"; the session id in the URI is masked.
    TNLib400::SWCharString toString();

protected:
    ~ManagedService() override;

private:
    TNLib400::CSmartRefCountPtr<ManagedService> getManagedService();
    /// The first step of reValidate() for a FAILED service; a stateful one is lost (DEAD, code 10).
    void dropFailedStub(const TNLib400::CSmartRefCountPtr<ManagedService>& self);
    /// Sets `state` and takes the service out of its session's table.
    void giveUp(const TNLib400::CSmartRefCountPtr<ManagedService>& self, std::int32_t state);
    /// The id alone; the caller files the service again.
    void setOwnID(const TNLib400::SWCharString& id);

    ServiceMgr* m_mgr;
    ManagedSession* m_session;
    /// Guards the service name, the specification (the pointer; the spec guards its fields) and the id.
    mutable std::mutex m_fieldsLock;
    TNLib400::SWCharString m_svc;
    TNLib400::CSmartRefCountPtr<ServerSpec> m_svr;
    TNLib400::SWCharString m_id;
    CORBA_Object* m_stub = nullptr;
    IStubHelper* m_helper;
    std::atomic<std::int32_t> m_state{INVALID};
    std::atomic<bool> m_testExceptionThrown{false};
};

/// Holds a managed service and its session's read lock for the length of a scope, also when an exception leaves it.
/// A null service is reported, and nothing is taken.
class [[nodiscard]] ManagedServiceLockHelper {
public:
    explicit ManagedServiceLockHelper(ManagedService* service) : m_pointer(TNLib400::shareRef(service)) {
        if (!m_pointer) {
            TN_FAIL("m_pointer != NULL", "The pointer shouldn't be null");
            return;
        }
        m_pointer->getSessionLock();
        m_locked = true;
    }
    ManagedServiceLockHelper(const ManagedServiceLockHelper&) = delete;
    ManagedServiceLockHelper& operator=(const ManagedServiceLockHelper&) = delete;
    ~ManagedServiceLockHelper() {
        if (m_locked) m_pointer->releaseSessionLock();
    }

private:
    TNLib400::CSmartRefCountPtr<ManagedService> m_pointer;
    bool m_locked = false;
};

}  // namespace Keplibhelper400
