// Retrying proxies of the info-store interfaces, and the part that every proxy shares.
//
// A proxy stands in for the stub of a managed service (IServiceMgr::getManagedService). It is an object of the
// interface itself, made with new and held in the interface's _var like any reference:
//
//     KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
//     store->query(0, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects.out());
//
// Each operation calls the same operation on the service's stub under the session's read lock. When that call fails
// with a system exception that the service's stub helper deems recoverable, or when the service is not usable, the
// service is validated again (on the same or another server) and the call made again, at most
// ManagedService::INVOKE_LOOP_INSANITY more times. The stub helper alone decides what is retried, so an operation
// that is not idempotent may run twice on the server.
//
// What a caller gets on failure:
// - a CORBA user exception (KEP_kep_abuse) or any other exception of the stub: that exception, after one call;
// - KEPFrameworkException code 1 when the session has expired, also once the service manager was released;
// - code 12 when the service's stub is not of the proxy's interface (its helper narrows to another one);
// - code 17 for a system exception that the helper deems not recoverable;
// - code 15 when every attempt failed and the service was validated again each time;
// - code 16 when the service could not be validated again, or is dead.
// Out-values that a failed attempt left behind are freed, and the caller's pointers are left as they were passed.
//
// A proxy may be called from any number of threads at once. It holds a reference to its managed service for its life.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "kepframework/managed_service.h"
#include "keplibhelper/idl/kepi.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// What a proxy of `Interface` holds: its managed service and the reason of the last reconnection failure that ended
/// one of its calls. Only the proxies' own sources make calls through it.
template <class Interface>
class ProxyCalls {
public:
    /// `service` must be a managed service from the service manager; anything else throws std::invalid_argument.
    explicit ProxyCalls(const TNLib400::CSmartRefCountPtr<IManagedService>& service);
    ProxyCalls(const ProxyCalls&) = delete;
    ProxyCalls& operator=(const ProxyCalls&) = delete;

    /// `operation` of the service's stub, with the retries and failures described at the top of this header.
    template <class Declaring, class Result, class... Parameters>
    Result call(Result (Declaring::*operation)(Parameters...), std::type_identity_t<Parameters>... arguments);

private:
    Interface* typedStub();
    /// Throws code 17 for a failure that is not recoverable, else marks the service failed.
    void onSystemException(CORBA_SystemException& failure);
    /// Throws the framework's exception when no further attempt is due.
    void reValidate(std::int32_t& attempts);
    bool shouldRetry(std::int32_t& attempts) const;
    [[noreturn]] void throwReconnectFailed(const char16_t* details, const TNLib400::SWCharString& reason);
    KEPFrameworkException reconnectFailed(const CORBA_Exception& failure);
    void setLastError(const TNLib400::SWCharString& reason);
    TNLib400::SWCharString lastError() const;

    TNLib400::CSmartRefCountPtr<ManagedService> m_service;
    mutable std::mutex m_lastErrorLock;
    /// Empty at first; written only when a failed reconnection ends a call.
    TNLib400::SWCharString m_lastError;
};

}  // namespace Keplibhelper400

/// A listener of registered queries, reached through a managed service.
class KEP_API KEP_KEPi_InfoCollectionListenerProxy : public KEP_KEPi_InfoCollectionListener {
public:
    explicit KEP_KEPi_InfoCollectionListenerProxy(
        const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    void push(std::int32_t handle, const KEP_KEPi_InfoWireObjects& objects) override;
    void free() override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPi_InfoCollectionListener> m_calls;
};

/// The info store, with every operation of its four extensions, reached through a managed service.
class KEP_API KEP_KEPi_InfoStoreEx4Proxy : public KEP_KEPi_InfoStoreEx4 {
public:
    explicit KEP_KEPi_InfoStoreEx4Proxy(const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    std::int32_t query(std::int32_t options, const char16_t* text, KEP_KEPi_InfoWireObjects*& objects) override;
    std::int32_t register_query(std::int32_t options, const char16_t* text, std::int32_t interval,
                                KEP_KEPi_InfoCollectionListener* listener) override;
    void unregister_query(std::int32_t handle) override;
    std::int32_t commit(std::int32_t options, const KEP_KEPi_InfoWireObjects& objects,
                        KEP_KEPi_InfoWireObjects*& committed) override;
    std::int32_t prepare_commit(std::int32_t count, KEP_KEPi_InfoWireObjectIDs*& ids) override;
    void free() override;

    std::int32_t queryEx(std::int32_t options, const char16_t* text, KEP_KEPi_InfoWireObjects*& objects,
                         KEP_KEPi_InfoObjectWireIterator*& rest) override;

    std::int32_t prepare_commitEx2(std::int32_t count, KEP_KEPi_InfoWireObjectIDExs*& ids) override;
    void getUIDs(std::int32_t count, KEP_KEPi_UIDs*& ids) override;

    std::int32_t queryEx3(std::int32_t tag, std::int32_t options, const char16_t* text,
                          KEP_KEPi_InfoWireObjects3*& objects, KEP_KEPi_InfoObjectWireIteratorEx3*& rest) override;
    std::int32_t commitEx3(std::int32_t tag, std::int32_t options, const KEP_KEPi_InfoWireObjects3& objects,
                           KEP_KEPi_InfoWireObjects3*& committed) override;
    std::int32_t prepare_commitEx3(std::int32_t tag, std::int32_t count, KEP_KEPi_InfoWireObjectIDExs*& ids) override;
    void freeEx3(std::int32_t tag) override;
    void getUIDsEx3(std::int32_t tag, std::int32_t count, KEP_KEPi_UIDs*& ids) override;

    void batchQuery(std::int32_t tag, const KEP_KEPi_QueryStringBatch3& texts, KEP_KEPi_InfoWireObjectsBatch3*& objects,
                    KEP_KEPi_InfoObjectWireIteratorBatch3*& rests) override;
    std::int32_t commitEx4(std::int32_t tag, std::int32_t options, const KEP_KEPi_InfoWireObjects3& objects,
                           KEP_KEPi_InfoWireObjects3*& committed, KEP_SeqAny*& firstResults,
                           KEP_SeqAny*& secondResults) override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPi_InfoStoreEx4> m_calls;
};

/// An iterator over the rest of a query's result, reached through a managed service.
class KEP_API KEP_KEPi_InfoObjectWireIteratorEx3Proxy : public KEP_KEPi_InfoObjectWireIteratorEx3 {
public:
    explicit KEP_KEPi_InfoObjectWireIteratorEx3Proxy(
        const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    char16_t* getQueryString() override;
    std::int32_t getNextBatch(KEP_KEPi_InfoWireObjects*& objects, CORBA_Boolean& more) override;
    CORBA_Boolean moreData() override;
    void free() override;

    std::int32_t getNextBatchEx3(std::int32_t tag, KEP_KEPi_InfoWireObjects3*& objects, CORBA_Boolean& more) override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPi_InfoObjectWireIteratorEx3> m_calls;
};
