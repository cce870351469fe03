// The ORB of a client: started with the settings of the registry's TAV key, or joined when the process has one.
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "../../helper/transport/ssl_set_up_failure.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/corba_init.h"
#include "keplibhelper/oci_config.h"
#include "orb/corba.h"
#include "tnlib/arguments.h"
#include "tnlib/log.h"
#include "tnlib/numbers.h"
#include "tnlib/registry.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::SWCharString;

constexpr const char* kOrbVersion = "3.3.2.6 - Modified by Morwick Software";
constexpr std::uint32_t kDefaultPool = 5;
constexpr std::uint32_t kMaxPool = 100;
constexpr std::uint32_t kDefaultTimeout = 600000;
constexpr std::uint32_t kMinTimeout = 30000;
constexpr std::int32_t kMinPoolThreads = 12;
constexpr std::int32_t kMaxPoolThreads = 150;
constexpr std::int32_t kDefaultPoolThreads = 32;
constexpr int kLogCategory = 22;
constexpr std::uint32_t kCannotStartMessage = 61313;

/// Set while a start-up of this library has made the ORB without finishing: the next one must run whole again, or the
/// process would go on with what the failed one left out, such as SSL.
constinit std::atomic<bool> g_startUpPending{false};

class TAVRegistry : public TNLib400::CompanyRegistry {
public:
    TAVRegistry() : CompanyRegistry(u"TAV", true) {}
};

struct ClientSettings {
    std::string connectionPoolText;
    std::uint32_t connectionPool = kDefaultPool;
    std::uint32_t timeout = kDefaultTimeout;
};

void setProperty(const char* name, const std::string& value) {
    OBProperties::instance()->setProperty(name, value);
}

void readNumericIP(const TNLib400::Registry& registry) {
    const bool isFalse = TNLib400::compareNoCase(TNLib400::trimmed(registry.ReadValue(u"NumericIP")), u"false") == 0;
    setProperty("ooc.boa.numeric", isFalse ? "false" : "true");
}

/// A text that is not a number goes to the property without the white space around it, and the policy gets the default.
void readConnectionPool(const TNLib400::Registry& registry, ClientSettings& settings) {
    SWCharString text(TNLib400::trimmed(registry.ReadValue(u"ConnectionPool")));
    if (text.empty()) text = u"5";
    std::uint32_t pool = 0;
    if (TNLib400::SWCharStringConv::FromString(text, pool)) {
        if (pool > kMaxPool) {
            pool = kDefaultPool;
            text = u"5";
        }
        settings.connectionPool = pool;
    }
    settings.connectionPoolText = TNLib400::SAnsiStringFromWide(text);
    setProperty("ooc.orb.connectionPool", settings.connectionPoolText);
}

void readConnectionTimeout(const TNLib400::Registry& registry, ClientSettings& settings) {
    SWCharString text = registry.ReadValue(u"ConnectionTimeout");
    if (text.empty()) text = u"600000";
    std::uint32_t timeout = 0;
    const bool isNumber = TNLib400::SWCharStringConv::FromString(text, timeout);
    settings.timeout = !isNumber || (timeout > 0 && timeout < kMinTimeout) ? kDefaultTimeout : timeout;
}

CORBA_Policy* switchPolicy(CORBA_ORB& orb, CORBA_PolicyType type) {
    CORBA_Any on;
    on <<= CORBA_Any::from_boolean{1};
    return orb.create_policy(type, on);
}

CORBA_Policy* numberPolicy(CORBA_ORB& orb, CORBA_PolicyType type, std::uint32_t value) {
    CORBA_Any number;
    number <<= value;
    return orb.create_policy(type, number);
}

/// Connection reuse, the pool and reconnection, and the time-out unless it is 0, as the ORB's overrides.
CORBA_PolicyList clientPolicies(CORBA_ORB& orb, const ClientSettings& settings) {
    CORBA_PolicyList policies;
    CORBA_Policy_var timeout;
    if (settings.timeout != 0) {
        const std::string seconds = std::to_string(2 * (settings.timeout / 1000));
        setProperty("ooc.orb.server_timeout", seconds);
        setProperty("ooc.orb.client_timeout", seconds);
        timeout = numberPolicy(orb, OB_TIMEOUT_POLICY, settings.timeout);
    }
    policies.append(CORBA_Policy_var(switchPolicy(orb, OB_CONNECTION_REUSE_POLICY)));
    policies.append(CORBA_Policy_var(numberPolicy(orb, OB_CONNECTIONPOOL_POLICY, settings.connectionPool)));
    policies.append(CORBA_Policy_var(switchPolicy(orb, OB_RECONNECT_POLICY)));
    if (timeout) policies.append(timeout);
    return policies;
}

void installPolicies(CORBA_ORB& orb, const CORBA_PolicyList& policies) {
    const CORBA_Object_var manager = orb.resolve_initial_references("ORBPolicyManager");
    if (!manager) {
        TN_FAIL("policyManager", "Failed to set timeout policy");
        return;
    }
    CORBA_PolicyManager_var(CORBA_PolicyManager::_narrow(manager))->set_policy_overrides(policies, CORBA_ADD_OVERRIDE);
}

/// 0 or nothing: a thread for each connection. Any other number: a pool of 12 to 150 threads, else 32.
void chooseServerThreads(const TNLib400::Registry& registry) {
    const SWCharString text = registry.ReadValue(u"ThreadPoolSize");
    std::int32_t threads = 0;
    if (!text.empty()) TNLib400::SWCharStringConv::FromString(text, threads);
    if (threads == 0) {
        CORBA_BOA::conc_model(CORBA_BOA::ConcModelThreadPerRequest);
        return;
    }
    CORBA_BOA::conc_model(CORBA_BOA::ConcModelThreadPool);
    const bool inRange = threads >= kMinPoolThreads && threads <= kMaxPoolThreads;
    CORBA_BOA::conc_model_thread_pool(inRange ? threads : kDefaultPoolThreads);
}

/// A client that finds no manager looks in the log for the reason.
void logStartFailure(const SWCharString& reason) {
    TNLib400::SLog(0, kLogCategory, kCannotStartMessage, {reason});
}

SWCharString reasonOf(const std::exception_ptr& failure) {
    SWCharString reason = describeSslSetUpFailure(failure);
    if (!reason.empty()) return reason;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& unexpected) {
        return TNLib400::SWCharStringFromAnsi(unexpected.what());
    } catch (...) {
        return u"an exception of an unknown kind";
    }
}

}  // namespace

bool ServiceMgr::startOrb() {
    try {
        const CORBA_ORB_var existing = CORBA_ORB::_OB_instance();
        return existing && !g_startUpPending ? joinOrb() : startClientOrb();
    } catch (const CORBA_SystemException& failure) {
        OBPrintException(failure);
        logStartFailure(TNLib400::formatText("%1 %2", failure._type_id(), failure.reason()));
    } catch (...) {
        TN_TRACE("Unkown exception has occurred when Initialize ServiceMgr");
        logStartFailure(reasonOf(std::current_exception()));
    }
    return false;
}

bool ServiceMgr::joinOrb() {
    const CORBA_BOA_var existingBoa = CORBA_BOA::_OB_instance();
    m_orb = CORBA_ORB_init(0, nullptr, "", kOrbVersion);
    m_boa = m_orb->BOA_init(0, nullptr, "");
    if (!existingBoa) CORBA_BOA::conc_model(2);
    return true;
}

bool ServiceMgr::startClientOrb() {
    OBProperties::init(0, nullptr, true);
    const TAVRegistry registry;
    ClientSettings settings;
    readNumericIP(registry);
    readConnectionPool(registry, settings);
    // A start-up run again after a failure finds the SOCKS servers told already.
    if (!CORBA_Init::WasInitialized()) CORBA_Init::AddSocksProperty();
    const TNLib400::CParamLineArgs args;
    OCI_Config::Initialize_BeforeORBInit(args, registry, OCI_Config::eClient);
    g_startUpPending = true;
    m_orb = CORBA_ORB_init(0, nullptr, "", kOrbVersion);
    readConnectionTimeout(registry, settings);
    installPolicies(*m_orb, clientPolicies(*m_orb, settings));
    OCI_Config::Initialize_BeforeBOAInit(args, registry);
    m_boa = m_orb->BOA_init(0, nullptr, "");
    CORBA_ORB::conc_model(CORBA_ORB::ConcModelThreaded);
    chooseServerThreads(registry);
    OCI_Config::Initialize_AfterORBBOAInit(args, registry, m_orb, m_boa);
    g_startUpPending = false;
    return true;
}

}  // namespace Keplibhelper400
