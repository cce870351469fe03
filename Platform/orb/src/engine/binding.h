#pragma once

#include <atomic>
#include <utility>

#include "orb/call.h"
#include "orb/ior.h"
#include "orb/policy.h"

class omniObjRef;

namespace OB {

/// The way to a remote object, shared by the references that were narrowed from one another. Safe from any thread.
class Binding {
public:
    Binding(IOP_IOR ior, CORBA_PolicyList policies) : m_ior(std::move(ior)), m_policies(std::move(policies)) {}
    ~Binding();

    const IOP_IOR& ior() const { return m_ior; }
    const CORBA_PolicyList& policies() const { return m_policies; }

    /// Sends the request, follows forwards, and reads the reply or throws the exception in it.
    void invoke(OBCall& call);

private:
    omniObjRef& target();

    const IOP_IOR m_ior;
    const CORBA_PolicyList m_policies;
    std::atomic<omniObjRef*> m_target{nullptr};  // made at the first call
};

}  // namespace OB
