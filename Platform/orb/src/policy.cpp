#include "orb/policy.h"

#include <algorithm>

#include "engine/engine.h"
#include "orb/exceptions.h"
#include "policy_list.h"

namespace {

auto* findPolicy(auto& policies, CORBA_PolicyType type) {
    return std::ranges::find(policies, type, [](const CORBA_Policy* policy) { return policy->policy_type(); });
}

}  // namespace

CORBA_Policy::CORBA_Policy(CORBA_PolicyType type, CORBA_Any value) : m_type(type), m_value(std::move(value)) {
    if (type != OB_TIMEOUT_POLICY) throw CORBA_INV_POLICY("The policy type is unknown");
    if (m_value.kind() != CORBA_tk_ulong) throw CORBA_INV_POLICY("The policy's value is of the wrong type");
}

void CORBA_PolicyManager::set_policy_overrides(const CORBA_PolicyList& policies, CORBA_SetOverrideType how) {
    const std::lock_guard lock(m_mutex);
    m_policies = OB::overridden(m_policies, policies, how);
    OB::setDefaultTimeout(OB::timeoutIn(m_policies).value_or(0));
}

CORBA_PolicyList OB::overridden(const CORBA_PolicyList& current, const CORBA_PolicyList& overrides,
                                CORBA_SetOverrideType how) {
    CORBA_PolicyList result = how == CORBA_ADD_OVERRIDE ? current : CORBA_PolicyList();
    for (const CORBA_Policy_var& policy : overrides) {
        if (!policy) throw CORBA_BAD_PARAM("A policy is nil");
        CORBA_Policy_var* const same = findPolicy(result, policy->policy_type());
        same == result.end() ? result.append(policy) : void(*same = policy);
    }
    return result;
}

std::optional<std::uint32_t> OB::timeoutIn(const CORBA_PolicyList& policies) {
    const CORBA_Policy_var* const policy = findPolicy(policies, OB_TIMEOUT_POLICY);
    std::uint32_t milliseconds = 0;
    if (policy != policies.end() && ((*policy)->value() >>= milliseconds)) return milliseconds;
    return std::nullopt;
}
