/*
 * Stands for remote and local objects alike. A reference with a binding sends its calls through it
 * and answers from its IOR and policies. Without one the object is local, cannot be invoked here,
 * and gets an IOR by being connected as a servant. Marshalling rests on _OB_ior(), so passing a
 * servant on is what connects it.
 */
#include "orb/object.h"

#include "engine/binding.h"
#include "engine/servants.h"
#include "orb/call.h"
#include "orb/exceptions.h"
#include "policy_list.h"

bool CORBA_Object::_is_a(const char* id) {
    return _OB_narrowHelp(id) != nullptr || _OB_remoteIsA(id);
}

bool CORBA_Object::_non_existent() {
    // CORBA_OBJECT_NOT_EXIST is itself the answer. Other exceptions pass to the caller, since they
    // do not settle whether the object exists.
    try {
        return OB::invoke<CORBA_Boolean>(*this, "_non_existent") != 0;
    } catch (const CORBA_OBJECT_NOT_EXIST&) {
        return true;
    }
}

CORBA_Object* CORBA_Object::_set_policy_overrides(const CORBA_PolicyList& policies, CORBA_SetOverrideType how) {
    if (!m_binding) throw CORBA_NO_IMPLEMENT();
    CORBA_PolicyList own = OB::overridden(m_binding->policies(), policies, how);
    if (OB::policyIn(own, OB_PROTOCOL_POLICY)) throw CORBA_NO_PERMISSION("Only the ORB takes a protocol policy");
    CORBA_Object_var other = new CORBA_Object;
    // The copy gets a binding of its own for the same IOR, so this reference keeps its policies.
    other->m_binding = std::make_shared<OB::Binding>(m_binding->ior(), std::move(own));
    return other._retn();
}

bool CORBA_Object::_OB_remoteIsA(const char* id) {
    return m_binding && OB::invoke<CORBA_Boolean>(*this, "_is_a", OB::in(id)) != 0;
}

void CORBA_Object::_OB_bind(IOP_IOR ior) {
    m_binding = std::make_shared<OB::Binding>(std::move(ior), CORBA_PolicyList());
}

IOP_IOR CORBA_Object::_OB_ior() {
    if (m_binding) return m_binding->ior();
    auto* const servant = dynamic_cast<CORBA_Object_skel*>(this);
    if (!servant) throw CORBA_MARSHAL("A local object that is no servant cannot be passed on");
    // A servant passed on after CORBA_ORB::disconnect() is connected again, so the mark set there
    // is withdrawn.
    servant->m_isDisconnected = false;
    return OB::connectServant(*this);
}

void CORBA_Object::_OB_invoke(OBCall& call) {
    if (!m_binding) throw CORBA_NO_IMPLEMENT();
    m_binding->invoke(call);
}

CORBA_Object_skel::~CORBA_Object_skel() {
    OB::disconnectServant(*this);
}

void OBMarshal(CORBA_Object* object, OBOutput& out) {
    OBMarshal(object ? object->_OB_ior() : IOP_IOR(), out);
}
