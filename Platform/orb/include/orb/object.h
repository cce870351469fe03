#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "orb/cdr.h"
#include "orb/holders.h"
#include "orb/ior.h"
#include "orb/sequence.h"
#include "tnlib/export.h"

class CORBA_Policy;
class OBCall;
class OBRequest;
namespace OB {
class Binding;
}

using CORBA_PolicyList = OBObjSeq<CORBA_Policy>;
enum CORBA_SetOverrideType { CORBA_SET_OVERRIDE, CORBA_ADD_OVERRIDE };

/// An object reference; nil is the null pointer. Any number of threads may call through one reference at once.
///
/// One made with `new` has no connection: what a derived class does not override raises CORBA_NO_IMPLEMENT, and it
/// cannot be passed to a peer.
class KEP_API CORBA_Object : public OBRefCount {
public:
    static constexpr const char* _OB_id = "IDL:omg.org/CORBA/Object:1.0";

    CORBA_Object() = default;
    ~CORBA_Object() override = default;

    static CORBA_Object* _duplicate(CORBA_Object* object) { return OBDuplicate(object); }
    static CORBA_Object* _nil() { return nullptr; }

    /// Asks the object, unless this reference's own class says yes.
    virtual bool _is_a(const char* id);
    /// True when the server says that the object is gone. A server that cannot be reached raises.
    virtual bool _non_existent();
    virtual const char* _OB_typeId() const { return _OB_id; }
    /// This object as the class of the interface `id`, without a new count, or null.
    virtual void* _OB_narrowHelp(std::string_view id) { return id == _OB_id ? this : nullptr; }
    /// Serves `request`, or returns false for an operation that the object does not have.
    virtual bool _OB_dispatch(OBRequest&) { return false; }

    /// Whether this is the object itself, and not a way to reach it.
    bool _is_local() const { return !m_binding; }
    /// A new reference to the same object, with other policies. A local object raises CORBA_NO_IMPLEMENT.
    CORBA_Object* _set_policy_overrides(const CORBA_PolicyList& policies, CORBA_SetOverrideType how);

    /// Always asks the object. False without a connection.
    bool _OB_remoteIsA(const char* id);
    /// Gives a new reference the target and the policies of `other`.
    void _OB_copyFrom(const CORBA_Object& other) { m_binding = other.m_binding; }
    /// Gives a new reference its target. Nothing is sent before the first call.
    void _OB_bind(IOP_IOR ior);
    /// The reference as it travels. This connects a servant, and raises CORBA_MARSHAL for any other local object.
    IOP_IOR _OB_ior();
    void _OB_invoke(OBCall& call);

private:
    std::shared_ptr<OB::Binding> m_binding;
};

using CORBA_Object_ptr = CORBA_Object*;
using CORBA_Object_var = OBObjVar<CORBA_Object>;

/// Base of the servants. A servant is served, on the ORB's threads and on several at once, from the first time that its
/// reference is written out, as text or in a message, until CORBA_ORB::disconnect(). For that time the ORB holds a
/// reference to it, and reading its reference back within the process gives the servant itself.
class KEP_API CORBA_Object_skel : public virtual CORBA_Object {
public:
    /// A servant that is destroyed while connected stops being served, but no call may be inside it then.
    ~CORBA_Object_skel() override;
    /// True from CORBA_ORB::disconnect() until the servant is connected again.
    bool _non_existent() override { return m_isDisconnected; }

protected:
    CORBA_Object_skel() = default;

private:
    friend class CORBA_Object;
    friend class CORBA_ORB;

    std::atomic<bool> m_isDisconnected{false};
};

namespace OB {

template <class T>
concept Interface = std::is_base_of_v<CORBA_Object, T>;

/// A new reference when `object` is already of the class T, else nil.
template <class T>
T* narrowLocally(CORBA_Object* object) {
    return object ? OBDuplicate(static_cast<T*>(object->_OB_narrowHelp(T::_OB_id))) : nullptr;
}

/// What T::_narrow() does: a new reference of the class T, or nil when the object says that it is no T.
template <class T>
T* narrow(CORBA_Object* object) {
    T* typed = narrowLocally<T>(object);
    if (!typed && object && object->_OB_remoteIsA(T::_OB_id)) {
        typed = new T;
        typed->_OB_copyFrom(*object);
    }
    return typed;
}

/// What T::_unchecked_narrow() does: a new reference of the class T on trust, with no call to the object; nil for nil.
template <class T>
T* uncheckedNarrow(CORBA_Object* object) {
    T* typed = narrowLocally<T>(object);
    if (!typed && object) {
        typed = new T;
        typed->_OB_copyFrom(*object);
    }
    return typed;
}

/// The connected servant that `ior` names, or nil.
KEP_API CORBA_Object_var findServant(const IOP_IOR& ior);

/// A reference of the class T, on trust: the object is not asked.
template <class T>
OBObjVar<T> referenceTo(IOP_IOR ior) {
    if (ior.profiles.length() == 0) return nullptr;
    if (T* servant = narrowLocally<T>(findServant(ior))) return servant;
    OBObjVar<T> stub = new T;
    stub->_OB_bind(std::move(ior));
    return stub;
}

}  // namespace OB

KEP_API void OBMarshal(CORBA_Object* object, OBOutput& out);

template <OB::Interface T>
void OBUnmarshal(OBObjVar<T>& object, OBInput& in) {
    IOP_IOR ior;
    OBUnmarshal(ior, in);
    object = OB::referenceTo<T>(std::move(ior));
}
