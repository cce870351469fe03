// The one retrying call of every proxy: heartbeat, session lock, state check, the stub's operation, and on failure
// revalidation and another attempt. Only the proxies' sources include this.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "../../kepframework/location/answer_refused.h"
#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "keplibhelper/client_exception.h"
#include "keplibhelper/kep_i_proxy.h"
#include "orb/exceptions.h"
#include "orb/holders.h"
#include "orb/object.h"
#include "tnlib/resources.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace proxies {

constexpr std::uint32_t kNarrowFailedResource = 61302;
constexpr std::uint32_t kManualRetryResource = 61310;
constexpr std::uint32_t kReconnectFailedResource = 61311;
constexpr std::uint32_t kIrrecoverableResource = 61312;
constexpr std::uint32_t kUnknownExceptionResource = 50213;

/// Frees an out-value as the ORB hands it over: text, a counted reference, or a value on the heap.
template <class T>
void freeOutValue(T* value) {
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char16_t>) {
        OBStringVar<T> adopted(value);
    } else if constexpr (OB::Interface<T>) {
        OBRelease(value);
    } else {
        delete value;
    }
}

/// What the caller passed for one parameter. Only a pointer out-argument is kept: an attempt that fails after it set
/// one leaves a value that nobody else frees.
template <class Parameter>
class PassedValue {
public:
    explicit PassedValue(const std::remove_reference_t<Parameter>& /*passed*/) {}
    void restore(std::remove_reference_t<Parameter>& /*argument*/) const {}
};

template <class T>
class PassedValue<T*&> {
public:
    explicit PassedValue(T* passed) : m_passed(passed) {}
    /// Frees what an attempt put in place of the caller's pointer, and puts the caller's pointer back.
    void restore(T*& argument) const {
        if (argument == m_passed) return;
        freeOutValue(argument);
        argument = m_passed;
    }

private:
    T* m_passed;
};

template <class... Parameters>
class PassedValues {
public:
    explicit PassedValues(const std::remove_reference_t<Parameters>&... arguments) : m_values(arguments...) {}

    void restore(std::remove_reference_t<Parameters>&... arguments) const {
        std::apply([&](const PassedValue<Parameters>&... passed) { (passed.restore(arguments), ...); }, m_values);
    }

private:
    std::tuple<PassedValue<Parameters>...> m_values;
};

inline TNLib400::SWCharString reasonOf(const CORBA_SystemException& failure) {
    return GenericClientException(failure).get_Reason();
}

}  // namespace proxies

template <class Interface>
ProxyCalls<Interface>::ProxyCalls(const TNLib400::CSmartRefCountPtr<IManagedService>& service)
    : m_service(TNLib400::shareRef(dynamic_cast<ManagedService*>(service.get()))) {
    if (!m_service) throw std::invalid_argument("A proxy needs a managed service of the service manager");
}

template <class Interface>
template <class Declaring, class Result, class... Parameters>
Result ProxyCalls<Interface>::call(Result (Declaring::*operation)(Parameters...),
                                   std::type_identity_t<Parameters>... arguments) {
    static_assert(std::is_base_of_v<Declaring, Interface>, "the operation must be one of the proxy's interface");
    m_service->pulse();
    const proxies::PassedValues<Parameters...> passed(arguments...);
    // An attempt holds the service and its session's read lock. The lock is let go before the service is validated
    // again, which takes it for writing: it cannot be upgraded.
    for (std::int32_t attempts = 0;; reValidate(attempts)) {
        ManagedServiceLockHelper hold(m_service.get());
        try {
            if (!m_service->checkState()) continue;
            if constexpr (ManagedService::TESTS_ENABLED) m_service->triggerTestExceptions();
            Interface* stub = typedStub();
            try {
                return (stub->*operation)(arguments...);
            } catch (...) {
                passed.restore(arguments...);
                throw;
            }
        } catch (CORBA_SystemException& failure) {
            onSystemException(failure);
        }
    }
}

template <class Interface>
Interface* ProxyCalls<Interface>::typedStub() {
    auto* stub = dynamic_cast<Interface*>(m_service->getStub());
    if (stub) return stub;
    TN_FAIL("stub != NULL", "the stub object shouldn't be null");
    throw KEPFrameworkException(KEPFrameworkException::NARROW_FAILED,
                                u"Failed to narrow down the service, make sure the stubhelper is the right one",
                                proxies::kNarrowFailedResource, m_service->getSvc().c_str());
}

template <class Interface>
void ProxyCalls<Interface>::onSystemException(CORBA_SystemException& failure) {
    if (!m_service->isRecoverable(failure)) {
        TN_TRACE("Irrecovrable exception:%1", proxies::reasonOf(failure));
        throw KEPFrameworkException(KEPFrameworkException::IRRECOVERABLE_CORBA_ERROR,
                                    u"CORBA system exception that is irrecovrable", proxies::kIrrecoverableResource,
                                    failure, m_service->getSvc().c_str());
    }
    TN_TRACE("recoverable exception:%1", proxies::reasonOf(failure));
    m_service->markFailedState();
}

template <class Interface>
void ProxyCalls<Interface>::reValidate(std::int32_t& attempts) {
    try {
        m_service->reValidate();
    } catch (const AnswerRefused&) {
        throw;
    } catch (const KEPFrameworkException& failure) {
        if (shouldRetry(attempts)) return;
        throwReconnectFailed(u"Failed to reconnect to another server bacause of kepframework exception",
                             failure.toString());
    } catch (const CORBA_Exception& failure) {
        if (shouldRetry(attempts)) return;
        throw reconnectFailed(failure);
    } catch (...) {
        TN_FAIL("false", "unknown exception caught");
        if (shouldRetry(attempts)) return;
        throwReconnectFailed(u"Failed to reconnect to another server bacause of unknown exception",
                             TNLib400::SResManager::LoadStringW(proxies::kUnknownExceptionResource));
    }
    if (shouldRetry(attempts)) return;
    if (m_service->isDead() || m_service->isSuspended()) {
        throw KEPFrameworkException(
            KEPFrameworkException::RECONNECT_FAILED, u"Failed to do the reconnection as service as marked as dead",
            proxies::kReconnectFailedResource, lastError().c_str(), m_service->getSvc().c_str());
    }
    throw KEPFrameworkException(KEPFrameworkException::MANUAL_RETRY_NEEDED, u"Manually retry needed",
                                proxies::kManualRetryResource, m_service->getSvc().c_str());
}

/// Another attempt is due while the service may still be used and the retries are not used up.
template <class Interface>
bool ProxyCalls<Interface>::shouldRetry(std::int32_t& attempts) const {
    if (m_service->isDead() || m_service->isSuspended()) return false;
    return attempts++ < ManagedService::INVOKE_LOOP_INSANITY;
}

template <class Interface>
void ProxyCalls<Interface>::throwReconnectFailed(const char16_t* details, const TNLib400::SWCharString& reason) {
    setLastError(reason);
    throw KEPFrameworkException(KEPFrameworkException::RECONNECT_FAILED, details, proxies::kReconnectFailedResource,
                                reason.c_str(), m_service->getSvc().c_str());
}

/// Its first parameter, the failure's reason, becomes the last error.
template <class Interface>
KEPFrameworkException ProxyCalls<Interface>::reconnectFailed(const CORBA_Exception& failure) {
    KEPFrameworkException reconnect(KEPFrameworkException::RECONNECT_FAILED,
                                    u"Failed to reconnect to another server because of corba system exception",
                                    proxies::kReconnectFailedResource, failure, m_service->getSvc().c_str());
    setLastError(reconnect.getSubstParam()[0]);
    return reconnect;
}

template <class Interface>
void ProxyCalls<Interface>::setLastError(const TNLib400::SWCharString& reason) {
    const std::lock_guard guard(m_lastErrorLock);
    m_lastError = reason;
}

template <class Interface>
TNLib400::SWCharString ProxyCalls<Interface>::lastError() const {
    const std::lock_guard guard(m_lastErrorLock);
    return m_lastError;
}

}  // namespace Keplibhelper400
