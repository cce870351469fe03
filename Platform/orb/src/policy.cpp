/*
 * Checks policies, merges lists of them and keeps the ORB's own list. A policy's type and kind of
 * value are checked when it is made, so later readers can extract by type. The manager's setters
 * build a whole new list under its mutex and give it to adopt(), which compares it with the old
 * one, stores it and passes the time-out to the engine. CORBA_Object merges its own policies with
 * the same overridden().
 */
#include "orb/policy.h"

#include <algorithm>

#include "engine/engine.h"
#include "orb/exceptions.h"
#include "policy_list.h"
#include "tnlib/trace.h"

namespace {

// Gives the place of the first match, or end(). It looks through each pointer, so the list must
// hold no nil; overridden() refuses them.
auto* findPolicy(auto& policies, CORBA_PolicyType type) {
    return std::ranges::find(policies, type, [](const CORBA_Policy* policy) { return policy->policy_type(); });
}

CORBA_TCKind valueKindOf(CORBA_PolicyType type) {
    const bool isSwitch = type == OB_CONNECTION_REUSE_POLICY || type == OB_RECONNECT_POLICY;
    return isSwitch ? CORBA_tk_boolean : CORBA_tk_ulong;
}

/// The engine shares and reopens connections by itself, and cannot be told otherwise.
bool isSwitchedOff(const CORBA_PolicyList& policies, CORBA_PolicyType type) {
    const CORBA_Policy* const policy = OB::policyIn(policies, type);
    CORBA_Boolean on = 1;
    return policy && (policy->value() >>= CORBA_Any::to_boolean{on}) && !on;
}

bool changesBeforeStart(const CORBA_PolicyList& before, const CORBA_PolicyList& after, CORBA_PolicyType type) {
    // Compares the policy objects, not their values: a new policy with an equal value counts as a
    // change.
    return OB::policyIn(before, type) != OB::policyIn(after, type);
}

}  // namespace

CORBA_Policy::CORBA_Policy(CORBA_PolicyType type, CORBA_Any value) : m_type(type), m_value(std::move(value)) {
    // The highest type accepted. A type added above it must move this bound, and one with a
    // boolean value must also be named in valueKindOf().
    if (type > OB_RECONNECT_POLICY) throw CORBA_INV_POLICY("The policy type is unknown");
    if (m_value.kind() != valueKindOf(type)) throw CORBA_INV_POLICY("The policy's value is of the wrong type");
}

std::uint32_t OB_ProtocolPolicy::tag() const {
    std::uint32_t tag = 0;
    value() >>= tag;
    return tag;
}

void CORBA_PolicyManager::set_policy_overrides(const CORBA_PolicyList& policies, CORBA_SetOverrideType how) {
    // Held from reading the old list to storing the new one, so that of two changes at once
    // neither is lost.
    const std::lock_guard lock(m_mutex);
    adopt(OB::overridden(m_policies, policies, how));
}

void CORBA_PolicyManager::remove_policy_overrides(const CORBA_PolicyTypeSeq& types) {
    const std::lock_guard lock(m_mutex);
    CORBA_PolicyList kept;
    for (const CORBA_Policy_var& policy : m_policies) {
        if (std::ranges::count(types, policy->policy_type()) == 0) kept.append(policy);
    }
    adopt(std::move(kept));
}

CORBA_Policy* CORBA_PolicyManager::get_policy(CORBA_PolicyType type) {
    const std::lock_guard lock(m_mutex);
    // The new reference is taken under the lock; otherwise another thread could replace the list
    // and release the policy first.
    return OBDuplicate(OB::policyIn(m_policies, type));
}

// The caller holds m_mutex. The comparisons need the old list, so they come before the move.
void CORBA_PolicyManager::adopt(CORBA_PolicyList policies) {
    if (changesBeforeStart(m_policies, policies, OB_PROTOCOL_POLICY)) {
        TN_ASSERT(!OB::engineHasStarted(), "A change of the protocol policy has no effect: the ORB is already at work");
    }
    if (changesBeforeStart(m_policies, policies, OB_CONNECTIONPOOL_POLICY)) {
        TN_ASSERT(!OB::engineHasStarted(), "A change of the connection pool has no effect: the ORB is already at work");
    }
    TN_ASSERT(!isSwitchedOff(policies, OB_CONNECTION_REUSE_POLICY), "Connections are always shared among calls");
    TN_ASSERT(!isSwitchedOff(policies, OB_RECONNECT_POLICY), "Closed connections are always opened again");
    m_policies = std::move(policies);
    // Without a time-out policy the default becomes 0, so removing the policy also withdraws its
    // earlier value.
    OB::setDefaultTimeout(OB::timeoutIn(m_policies).value_or(0));
}

CORBA_PolicyList OB::overridden(const CORBA_PolicyList& current, const CORBA_PolicyList& overrides,
                                CORBA_SetOverrideType how) {
    // With types A and B set and an override for B, adding gives A and the new B; any other mode
    // gives the new B alone. When the overrides repeat a type, the last one stands.
    CORBA_PolicyList result = how == CORBA_ADD_OVERRIDE ? current : CORBA_PolicyList();
    for (const CORBA_Policy_var& policy : overrides) {
        if (!policy) throw CORBA_BAD_PARAM("A policy is nil");
        CORBA_Policy_var* const same = findPolicy(result, policy->policy_type());
        same == result.end() ? result.append(policy) : void(*same = policy);
    }
    return result;
}

CORBA_Policy* OB::policyIn(const CORBA_PolicyList& policies, CORBA_PolicyType type) {
    const CORBA_Policy_var* const policy = findPolicy(policies, type);
    return policy == policies.end() ? nullptr : policy->in();
}

std::optional<std::uint32_t> OB::timeoutIn(const CORBA_PolicyList& policies) {
    const CORBA_Policy* const policy = policyIn(policies, OB_TIMEOUT_POLICY);
    std::uint32_t milliseconds = 0;
    // A policy with the value 0 gives 0, not nullopt, so the two cases can be told apart.
    if (policy && (policy->value() >>= milliseconds)) return milliseconds;
    return std::nullopt;
}
