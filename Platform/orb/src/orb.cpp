/*
 * Offers programs the ORB and the BOA on top of the engine. The two init functions create one
 * instance of each class at the first call, and later calls hand out further references to it.
 * Threading choices go straight to the engine, while object references pass through IORs on their
 * way to and from text.
 */
#include "orb/orb.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/servants.h"
#include "orb/exceptions.h"
#include "orb/ior.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

namespace {

// Set to null before any constructor of a static object runs, so _OB_instance() may be called that
// early. It stays null until the matching init function has run.
template <class T>
constinit std::atomic<T*> g_instance{nullptr};

/// The first reference is never released.
template <class T>
T* instantiate() {
    // The language runs this initialisation once, even when several threads arrive together; the
    // others wait for it. The global is set in the same step.
    static T* const instance = g_instance<T> = new T;
    return OBDuplicate(instance);
}

/// An IOR, or what the engine makes of a corbaloc URL.
IOP_IOR referenceIn(const std::string& text) {
    if (text.starts_with("corbaloc:")) return OB::iorFromUrl(text.c_str());
    if (!text.starts_with(OB::kIorPrefix)) {
        throw CORBA_INV_OBJREF("A reference begins with \"IOR:\" or \"corbaloc:\": " + OB::quotedStart(text));
    }
    return OB::iorFromText(text);
}

}  // namespace

CORBA_BOA* CORBA_BOA::_OB_instance() {
    return OBDuplicate(g_instance<CORBA_BOA>.load());
}

CORBA_ORB* CORBA_ORB::_OB_instance() {
    return OBDuplicate(g_instance<CORBA_ORB>.load());
}

void CORBA_BOA::conc_model(std::int32_t model) {
    // A model other than these two goes to the engine as 0. The number of threads is left open
    // here, as the model is in conc_model_thread_pool().
    const bool isOwnChoice = model == ConcModelThreadPerRequest || model == ConcModelThreadPool;
    OB::setServerThreads(isOwnChoice ? model : 0, std::nullopt);
}

void CORBA_BOA::conc_model_thread_pool(std::int32_t threads) {
    OB::setServerThreads(std::nullopt, threads);
}

void CORBA_ORB::conc_model(std::int32_t model) {
    TN_ASSERT(model == ConcModelThreaded, "The client side is always threaded: the model %1 has no effect", model);
}

void OBPrintException(const CORBA_SystemException& exception) {
    TN_TRACE("%1: %2, minor code %3", exception._type_id(), exception.reason(), exception.minor());
}

CORBA_ORB* CORBA_ORB_init(int, char**, const char*, const char* version) {
    TN_TRACE("CORBA_ORB_init: %1", version);
    return instantiate<CORBA_ORB>();
}

CORBA_BOA* CORBA_ORB::BOA_init(int, char**, const char*) {
    return instantiate<CORBA_BOA>();
}

char* CORBA_ORB::object_to_string(CORBA_Object* object) {
    return CORBA_string_dup(OB::iorToText(object ? object->_OB_ior() : IOP_IOR()).c_str());
}

CORBA_Object* CORBA_ORB::string_to_object(const char* text) {
    if (!text) throw CORBA_BAD_PARAM("The text of a reference is nil");
    // referenceIn() tests the prefix at the very first character, so the text is trimmed
    // beforehand.
    const std::string reference(TNLib400::trimmed(text));
    return OB::referenceTo<CORBA_Object>(referenceIn(reference))._retn();
}

void CORBA_ORB::disconnect(CORBA_Object* servant) {
    // The mark and the release below depend on the engine's answer, so a servant it reports as not
    // disconnected keeps its count. The mark comes before the release, which may destroy the
    // servant.
    if (!servant || !OB::disconnectServant(*servant)) return;
    dynamic_cast<CORBA_Object_skel&>(*servant).m_isDisconnected = true;
    OBRelease(servant);
}

CORBA_Policy* CORBA_ORB::create_policy(CORBA_PolicyType type, const CORBA_Any& value) {
    return type == OB_PROTOCOL_POLICY ? new OB_ProtocolPolicy(value) : new CORBA_Policy(type, value);
}

CORBA_Object* CORBA_ORB::resolve_initial_references(const char* name) {
    const std::string_view wanted = name ? name : "";
    // The policy manager stays with the ORB, so the caller gets an added reference, whereas
    // OCI_Current is made anew. An unknown or null name gives null, not an exception.
    if (wanted == "ORBPolicyManager") return OBDuplicate(m_policyManager.in());
    return wanted == "OCICurrent" ? new OCI_Current : nullptr;
}
