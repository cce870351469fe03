#include "engine/servants.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "engine/endpoints.h"
#include "engine/omni.h"
#include "engine/process_end.h"
#include "engine/streams.h"
#include "orb/call.h"
#include "tnlib/immortal.h"
#include "tnlib/trace.h"

#include <omniORB4/callHandle.h>

namespace OB {
namespace {

/// Runs a step of an upcall, and gives the engine the layer's failures in its own form.
void forEngine(const auto& step) {
    try {
        step();
    } catch (const CORBA_SystemException& failure) {
        TN_TRACE("A request ends with %1: %2", failure._type_id(), failure.reason());
        raiseInEngine(failure);
    } catch (const std::bad_alloc&) {
        throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_MAYBE);
    }
}

/// Writes nowhere. Once the engine has begun a reply it can only drop the connection, so a reply is tried out here
/// first, and the caller learns why it cannot be sent.
class TrialOutput final : public OBOutput {
public:
    void put8(std::uint8_t) override { count(1); }
    void put16(std::uint16_t) override { count(2); }
    void put32(std::uint32_t) override { count(4); }
    void put64(std::uint64_t) override { count(8); }
    void putArray(const void*, std::size_t numbers, std::size_t width) override { count(numbers * width); }
    void putString(const char* text) override { count(5 + std::strlen(text)); }
    void putWString(std::u16string_view text) override { count(4 + 2 * text.size()); }
    void putWChar(char16_t) override { count(3); }

private:
    void count(std::size_t octets) {
        m_size += octets;
        if (m_size > TNLib400::kMaxMessageSize) throw CORBA_MARSHAL("The reply is larger than a message may be");
    }

    std::size_t m_size = 0;
};

/// Carries a servant's declared exception through the engine into the reply.
class UserExceptionCarrier final : public CORBA::UserException {
public:
    explicit UserExceptionCarrier(const CORBA_UserException& exception) { m_exception.reset(exception._OB_clone()); }

    void _raise() const override { throw *this; }
    const char* _NP_repoId(int* size) const override {
        *size = static_cast<int>(std::strlen(m_exception->_OB_typeId()) + 1);
        return m_exception->_OB_typeId();
    }
    void _NP_marshal(cdrStream& stream) const override {
        EngineOutput out(stream);
        forEngine([&] { m_exception->_OB_marshalMembers(out); });
    }

private:
    CORBA::Exception* _NP_duplicate() const override { return new UserExceptionCarrier(*this); }
    const char* _NP_typeId() const override { return "Exception/UserException/Carrier"; }

    std::shared_ptr<const CORBA_UserException> m_exception;
};

class ServerDescriptor final : public omniCallDescriptor {
public:
    ServerDescriptor(const char* operation, OBUpcall& upcall, std::span<const char* const> raises)
        : omniCallDescriptor(runUpcall, operation, std::strlen(operation) + 1, false, raises.data(),
                             static_cast<int>(raises.size()), true),
          m_upcall(upcall),
          m_raises(raises) {}

    void unmarshalArguments(cdrStream& stream) override {
        EngineInput in(stream);
        forEngine([&] { m_upcall.unmarshalArguments(in); });
    }

    void marshalReturnedValues(cdrStream& stream) override {
        EngineOutput out(stream);
        forEngine([&] { m_upcall.marshalResults(out); });
    }

private:
    static void runUpcall(omniCallDescriptor* self, omniServant*) {
        forEngine([self] { static_cast<ServerDescriptor*>(self)->run(); });
    }

    /// The engine answers UNKNOWN for whatever else a servant throws.
    void run() {
        TrialOutput trial;
        try {
            m_upcall.run();
        } catch (const CORBA_UserException& exception) {
            if (std::ranges::count(m_raises, std::string_view(exception._OB_typeId())) == 0) {
                throw CORBA_UNKNOWN(exception._OB_typeId(), 0, CORBA_COMPLETED_MAYBE);
            }
            tryOut([&] { exception._OB_marshalMembers(trial); });
            throw UserExceptionCarrier(exception);
        }
        tryOut([&] { m_upcall.marshalResults(trial); });
    }

    /// The servant has run by now, so a failure must not invite the caller to repeat the request.
    static void tryOut(const auto& writeReply) {
        try {
            writeReply();
        } catch (CORBA_SystemException& failure) {
            failure.completed(CORBA_COMPLETED_YES);
            throw;
        }
    }

    OBUpcall& m_upcall;
    std::span<const char* const> m_raises;
};

class Request final : public OBRequest {
public:
    Request(omniCallHandle& handle, omniServant& target) : m_handle(handle), m_target(target) {}

    std::string_view operation() const override { return m_operation; }
    void serve(OBUpcall& upcall, std::span<const char* const> raises) override {
        ServerDescriptor descriptor(m_handle.operation_name(), upcall, raises);
        m_handle.upcall(&m_target, descriptor);
    }

private:
    omniCallHandle& m_handle;
    omniServant& m_target;
    std::string_view m_operation = m_handle.operation_name();
};

/// What the engine serves in a servant's place. The engine may hold on to it after the servant has gone.
class Delegate final : public PortableServer::ServantBase {
public:
    explicit Delegate(CORBA_Object& servant) : m_typeId(servant._OB_typeId()), m_servant(&servant) {}

    void forgetServant() {
        const std::lock_guard lock(m_mutex);
        m_servant = nullptr;
    }

    const char* _mostDerivedRepoId() override { return m_typeId; }
    CORBA::Boolean _is_a(const char* id) override { return servant()->_is_a(id); }
    CORBA::Boolean _non_existent() override { return servant()->_non_existent(); }
    /// After false the engine serves the standard operations, and refuses any other with BAD_OPERATION.
    CORBA::Boolean _dispatch(omniCallHandle& handle) override {
        const CallerScope caller(handle);
        Request request(handle, *this);
        return servant()->_OB_dispatch(request);
    }

private:
    CORBA_Object_var servant() {
        const std::lock_guard lock(m_mutex);
        if (!m_servant) throw CORBA::OBJECT_NOT_EXIST();
        return OBDuplicate(m_servant);
    }

    const char* m_typeId;
    std::mutex m_mutex;
    CORBA_Object* m_servant;
};

/// The engine says only that it could not listen, and traces where.
PortableServer::POA_ptr rootAdapter() try {
    const CORBA::Object_var object = engine()->resolve_initial_references("RootPOA");
    PortableServer::POA_ptr poa = PortableServer::POA::_narrow(object);
    PortableServer::POAManager_var(poa->the_POAManager())->activate();
    return poa;
} catch (const CORBA::INITIALIZE& failure) {
    const std::string refused = refusedEndpoints();
    if (refused.empty()) throw;
    throw CORBA_INITIALIZE("The ORB cannot listen " + refused, failure.minor(),
                           static_cast<CORBA_CompletionStatus>(failure.completed()));
}

/// The object adapter. Its first use opens the port; a failed one is tried again at the next use.
PortableServer::POA_ptr adapter() {
    static PortableServer::POA* const root = rootAdapter();
    return root;
}

/// A servant's place in the engine, for as long as this object lives.
class Activation {
public:
    explicit Activation(CORBA_Object& servant)
        : m_delegate(new Delegate(servant)),
          m_id(adapter()->activate_object(m_delegate)),
          m_ior(iorOf(CORBA::Object_var(adapter()->id_to_reference(m_id)))) {}
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
    ~Activation() {
        m_delegate->forgetServant();
        if (!engineHasEnded()) adapter()->deactivate_object(m_id);
    }

    const IOP_IOR& ior() const { return m_ior; }

private:
    PortableServer::Servant_var<Delegate> m_delegate;
    PortableServer::ObjectId_var m_id;
    IOP_IOR m_ior;
};

/// A profile holds the address and the object's key, and peers pass it on untouched.
std::string_view identityOf(const IOP_IOR& ior) {
    const auto& profile = ior.profiles[0].profile_data;
    return {reinterpret_cast<const char*>(profile.begin()), profile.length()};
}

struct ServantTable {
    std::mutex mutex;
    std::unordered_map<const CORBA_Object*, Activation> activations;
    std::unordered_map<std::string_view, CORBA_Object*> byIdentity;  // the keys point into the activations
};

ServantTable& servantTable() {
    static const TNLib400::Immortal<ServantTable> table;
    return *table;
}

}  // namespace

void openPorts() {
    callEngine(adapter);
}

IOP_IOR connectServant(CORBA_Object& servant) {
    ServantTable& table = servantTable();
    const std::lock_guard lock(table.mutex);
    const auto [entry, isNew] = callEngine([&] { return table.activations.try_emplace(&servant, servant); });
    if (isNew) table.byIdentity.emplace(identityOf(entry->second.ior()), OBDuplicate(&servant));
    return entry->second.ior();
}

bool disconnectServant(const CORBA_Object& servant) {
    ServantTable& table = servantTable();
    const std::lock_guard lock(table.mutex);
    const auto entry = table.activations.find(&servant);
    if (entry == table.activations.end()) return false;
    table.byIdentity.erase(identityOf(entry->second.ior()));
    table.activations.erase(entry);
    return true;
}

CORBA_Object_var findServant(const IOP_IOR& ior) {
    ServantTable& table = servantTable();
    const std::lock_guard lock(table.mutex);
    const auto entry = table.byIdentity.find(identityOf(ior));
    return entry == table.byIdentity.end() ? nullptr : OBDuplicate(entry->second);
}

}  // namespace OB
