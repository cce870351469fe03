#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "orb/any.h"
#include "orb/object.h"
#include "tnlib/export.h"

enum CORBA_PolicyType : std::uint32_t {
    /// An unsigned long: the milliseconds that a whole call may take before CORBA_NO_RESPONSE, or 0 for no limit.
    OB_TIMEOUT_POLICY,
    /// An unsigned long: the profile tag of the one transport to connect by. Only the ORB takes it, and only before its
    /// engine starts: a later change is reported as a failed assertion.
    OB_PROTOCOL_POLICY,
    /// A boolean: whether calls share the open connections to a server. The engine always shares them, so false is
    /// reported as having no effect.
    OB_CONNECTION_REUSE_POLICY,
    /// An unsigned long: the connections that the ORB opens to one server at most, 0 for the engine's own limit. Only
    /// the ORB takes it, and only before its engine starts: a later change is reported as a failed assertion.
    OB_CONNECTIONPOOL_POLICY,
    /// A boolean: whether a connection that the server closed is opened again for the next call. The engine always
    /// does so, and false is reported as having no effect.
    OB_RECONNECT_POLICY,
};

using CORBA_PolicyTypeSeq = OBFixSeq<CORBA_PolicyType>;

/// One setting of a reference or of the ORB, made by CORBA_ORB::create_policy(). Immutable.
class KEP_API CORBA_Policy : public CORBA_Object {
public:
    /// Raises CORBA_INV_POLICY for an unknown type, or a value that the type does not take.
    CORBA_Policy(CORBA_PolicyType type, CORBA_Any value);

    CORBA_PolicyType policy_type() const { return m_type; }
    const CORBA_Any& value() const { return m_value; }

private:
    CORBA_PolicyType m_type;
    CORBA_Any m_value;
};

using CORBA_Policy_var = OBObjVar<CORBA_Policy>;

/// The transport to connect by, as a profile tag: the value of an OB_PROTOCOL_POLICY.
class KEP_API OB_ProtocolPolicy : public CORBA_Policy {
public:
    explicit OB_ProtocolPolicy(CORBA_Any tag) : CORBA_Policy(OB_PROTOCOL_POLICY, std::move(tag)) {}
    static OB_ProtocolPolicy* _narrow(CORBA_Object* object) {
        return OBDuplicate(dynamic_cast<OB_ProtocolPolicy*>(object));
    }

    std::uint32_t tag() const;
};

/// The policies of the ORB, which hold for every reference that has none of its own of the type. Set them before
/// other threads make calls.
class KEP_API CORBA_PolicyManager : public CORBA_Object {
public:
    static CORBA_PolicyManager* _narrow(CORBA_Object* object) {
        return OBDuplicate(dynamic_cast<CORBA_PolicyManager*>(object));
    }

    void set_policy_overrides(const CORBA_PolicyList& policies, CORBA_SetOverrideType how);
    void remove_policy_overrides(const CORBA_PolicyTypeSeq& types);
    /// A new reference, or nil when there is no policy of the type.
    CORBA_Policy* get_policy(CORBA_PolicyType type);

private:
    void adopt(CORBA_PolicyList policies);

    std::mutex m_mutex;
    CORBA_PolicyList m_policies;
};

using CORBA_PolicyManager_var = OBObjVar<CORBA_PolicyManager>;
