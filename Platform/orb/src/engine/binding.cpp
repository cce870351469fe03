#include "engine/binding.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "engine/omni.h"
#include "engine/process_end.h"
#include "engine/streams.h"
#include "engine/transports.h"
#include "orb/profiles.h"
#include "policy_list.h"
#include "tnlib/input_limits.h"

#include <omniORB4/IOP_C.h>
#include <omniORB4/callDescriptor.h>

namespace OB {
namespace {

/// One call in the engine's terms. The layer's exceptions do not travel through the engine, which would not know them:
/// they wait here until it has returned.
class ClientDescriptor final : public omniCallDescriptor {
public:
    explicit ClientDescriptor(OBCall& call)
        : omniCallDescriptor(nullptr, call.operation(), std::strlen(call.operation()) + 1, call.isOneway(), nullptr, 0,
                             false),
          m_call(call) {}

    void invokeOn(omniObjRef& target) {
        try {
            target._invoke(*this, /*do_assert=*/false);
        } catch (const CORBA::SystemException& exception) {
            if (!m_failure) raiseOurs(exception);
        }
        if (m_failure) std::rethrow_exception(m_failure);
    }

    /// Called before each attempt, so also after each forward.
    void initialiseCall(cdrStream&) override {
        if (m_attempts++ <= TNLib400::kMaxForwards) return;
        abandon(std::make_exception_ptr(CORBA_TRANSIENT("The request was forwarded too often")));
    }

    void marshalArguments(cdrStream& stream) override {
        EngineOutput out(stream);
        guarded(CORBA_COMPLETED_NO, [&] { m_call.marshalArguments(out); });
    }

    void unmarshalReturnedValues(cdrStream& stream) override {
        EngineInput in(stream);
        guarded(CORBA_COMPLETED_YES, [&] { m_call.unmarshalResults(in); });
    }

    void userException(cdrStream& stream, omni::IOP_C* client, const char* id) override {
        EngineInput in(stream);
        guarded(CORBA_COMPLETED_YES, [&] { m_failure = m_call.unmarshalException(id, in); });
        if (client) client->RequestCompleted(/*skip=*/!m_failure);
        if (!m_failure) m_failure = std::make_exception_ptr(CORBA_UNKNOWN());
    }

private:
    void guarded(CORBA_CompletionStatus status, const auto& step) {
        try {
            step();
        } catch (CORBA_SystemException& failure) {
            failure.completed(status);
            abandon(std::current_exception());
        } catch (const std::exception&) {
            abandon(std::current_exception());
        }
    }

    /// Makes the engine give the call up, with an exception that it never retries.
    [[noreturn]] void abandon(std::exception_ptr failure) {
        m_failure = std::move(failure);
        throw CORBA::MARSHAL();
    }

    OBCall& m_call;
    std::exception_ptr m_failure;
    int m_attempts = 0;
};

using EngineIor = std::unique_ptr<omniIOR, decltype([](omniIOR* ior) { ior->release(); })>;

/// Decoded here, because the engine leaks a damaged one that it decodes while it makes a reference.
EngineIor decodedIor(const IOP_IOR& ior) {
    OBMemoryOutput out;
    OBMarshal(ior.profiles, out);
    std::vector<CORBA_Octet> octets = std::move(out).octets();
    cdrMemoryStream in(octets.data(), octets.size());
    auto profiles = std::make_unique<IOP::TaggedProfileList>();
    *profiles <<= in;

    EngineIor decoded(new omniIOR(CORBA::string_dup(ior.type_id.c_str()), profiles.release()));
    const auto* iiop = std::ranges::find(ior.profiles, IOP::TAG_INTERNET_IOP, &IOP_TaggedProfile::tag);
    if (iiop != ior.profiles.end()) decoded->addr_selected_profile_index(static_cast<int>(iiop - ior.profiles.begin()));
    decoded->getIORInfo();
    return decoded;
}

omniObjRef* makeTarget(const IOP_IOR& ior, const CORBA_PolicyList& policies) {
    engine();
    omniObjRef* const target = omni::createObjRef(CORBA::Object::_PD_repoId, decodedIor(ior).release(), false);
    if (!target) throw CORBA_INV_OBJREF("The reference has no usable address");
    if (const auto timeout = timeoutIn(policies)) {
        // To the engine, 0 is the ORB's default and not "no limit".
        auto* const object = static_cast<CORBA::Object_ptr>(target->_ptrToObjRef(CORBA::Object::_PD_repoId));
        omniORB::setClientCallTimeout(object, *timeout != 0 ? *timeout : std::numeric_limits<std::int32_t>::max());
    }
    return target;
}

/// Our references name port 0 for plain IIOP when the server listens by SSL alone.
bool takesSslOnly(const IOP_IOR& ior) try {
    const auto* iiop = std::ranges::find(ior.profiles, IOP_TAG_INTERNET_IOP, &IOP_TaggedProfile::tag);
    if (iiop == ior.profiles.end()) return false;
    const IIOP_ProfileBody body = bodyOf(*iiop);
    return body.port == 0 && sslPortOf(body).has_value();
} catch (const CORBA_MARSHAL&) {
    return false;
}

}  // namespace

Binding::~Binding() {
    omniObjRef* const made = m_target.load();
    if (!made) return;
    try {
        const EngineCall underWay;
        omni::releaseObjRef(made);
    } catch (const CORBA_BAD_INV_ORDER&) {
        // The engine has ended, and the process ends with it: the reference is left to that end.
    }
}

/// The engine says only that it could not connect.
void Binding::invoke(OBCall& call) try {
    const EngineCall underWay;
    ClientDescriptor(call).invokeOn(target());
} catch (const CORBA_TRANSIENT& failure) {
    if (connectsBySsl() || !takesSslOnly(m_ior)) throw;
    throw CORBA_TRANSIENT(OB_SSL_ONLY_REASON, failure.minor(), failure.completed());
}

omniObjRef& Binding::target() {
    omniObjRef* earlier = m_target.load(std::memory_order_acquire);
    if (earlier) return *earlier;

    omniObjRef* const made = callEngine([this] { return makeTarget(m_ior, m_policies); });
    if (m_target.compare_exchange_strong(earlier, made)) return *made;
    omni::releaseObjRef(made);
    return *earlier;
}

}  // namespace OB
