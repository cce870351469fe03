// The process's one ORB and one object adapter. Making them only records that they exist: the engine starts with the
// first call or the first servant, and a process without a servant opens no port. Once made they stay, and need no
// shutdown before the process ends. Safe from any thread; every pointer returned is the caller's to release.
#pragma once

#include <cstdint>

#include "orb/any.h"
#include "orb/exceptions.h"
#include "orb/holders.h"
#include "orb/object.h"
#include "orb/oci.h"
#include "orb/policy.h"
#include "tnlib/export.h"

/// The object adapter, made once by CORBA_ORB::BOA_init(): how servants are served, and where they listen.
class KEP_API CORBA_BOA : public OBRefCount {
public:
    /// How the servants' requests get their threads. Any other model leaves the engine's own choice.
    enum ConcModel : std::int32_t {
        /// A thread for each connection.
        ConcModelThreadPerRequest = 4,
        /// The threads of conc_model_thread_pool(), shared by all connections.
        ConcModelThreadPool = 5,
    };

    /// Nil before CORBA_ORB::BOA_init().
    static CORBA_BOA* _OB_instance();

    /// Both take effect when the engine starts; a later change is reported as a failed assertion.
    static void conc_model(std::int32_t model);
    /// The threads of the pool, at least one.
    static void conc_model_thread_pool(std::int32_t threads);

    OCI_AccRegistry* get_acc_registry() const { return new OCI_AccRegistry; }
};

using CORBA_BOA_var = OBObjVar<CORBA_BOA>;

/// The ORB, made once by CORBA_ORB_init(): references as text, policies and servants' connections.
class KEP_API CORBA_ORB : public OBRefCount {
public:
    /// The one model of the client side, in which any thread may call at any time.
    static constexpr std::int32_t ConcModelThreaded = 2;

    /// Nil before CORBA_ORB_init().
    static CORBA_ORB* _OB_instance();
    /// The client side is always threaded: another model is reported, and has no effect.
    static void conc_model(std::int32_t model);

    /// The arguments are those of the standard mapping, and are not read: settings are OBProperties.
    CORBA_BOA* BOA_init(int argc = 0, char** argv = nullptr, const char* id = "");

    /// "IOR:" and hexadecimal digits, also for nil. This connects a servant.
    char* object_to_string(CORBA_Object* object);
    /// Takes an IOR or a corbaloc URL, with any white space around it, and contacts nobody. A damaged IOR raises a
    /// system exception whose reason quotes the start of the text.
    CORBA_Object* string_to_object(const char* text);
    /// Stops serving a servant and releases the ORB's reference to it. Calls that are inside it run to their end, and
    /// later ones raise CORBA_OBJECT_NOT_EXIST. Does nothing for an object that is not connected.
    void disconnect(CORBA_Object* servant);

    CORBA_Policy* create_policy(CORBA_PolicyType type, const CORBA_Any& value);
    /// The ORB's own objects: "ORBPolicyManager" and "OCICurrent". Nil for any other name.
    CORBA_Object* resolve_initial_references(const char* name);
    /// The policy manager's policy of the type, or nil.
    CORBA_Policy* _OB_policy(CORBA_PolicyType type) const { return m_policyManager->get_policy(type); }

private:
    CORBA_PolicyManager_var m_policyManager = new CORBA_PolicyManager;
};

using CORBA_ORB_var = OBObjVar<CORBA_ORB>;

/// The arguments are not read, but for `version`, which names the caller in the trace.
KEP_API CORBA_ORB* CORBA_ORB_init(int argc = 0, char** argv = nullptr, const char* id = "", const char* version = "");

/// Writes the exception's name and reason to the trace.
KEP_API void OBPrintException(const CORBA_SystemException& exception);
