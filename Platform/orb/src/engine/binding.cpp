#include "engine/binding.h"

#include <cstring>
#include <exception>
#include <limits>

#include "engine/omni.h"
#include "engine/streams.h"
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
        if (m_attempts++ > TNLib400::kMaxForwards) abandon(CORBA_TRANSIENT("The request was forwarded too often"));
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
        } catch (const CORBA_MARSHAL& failure) {
            abandon(CORBA_MARSHAL(failure.reason(), failure.minor(), status));
        } catch (const std::exception&) {
            abandon(std::current_exception());
        }
    }

    [[noreturn]] void abandon(const auto& failure) { abandon(std::make_exception_ptr(failure)); }

    /// Makes the engine give the call up, with an exception that it never retries.
    [[noreturn]] void abandon(std::exception_ptr failure) {
        m_failure = std::move(failure);
        throw CORBA::MARSHAL();
    }

    OBCall& m_call;
    std::exception_ptr m_failure;
    int m_attempts = 0;
};

omniObjRef* makeTarget(const IOP_IOR& ior, const CORBA_PolicyList& policies) {
    CORBA::Object_ptr object = engine()->string_to_object(iorToText(ior).c_str());
    if (const auto timeout = timeoutIn(policies)) {
        // To the engine, 0 is the ORB's default and not "no limit".
        omniORB::setClientCallTimeout(object, *timeout != 0 ? *timeout : std::numeric_limits<std::int32_t>::max());
    }
    return object->_PR_getobj();
}

}  // namespace

Binding::~Binding() {
    if (omniObjRef* made = m_target.load()) omni::releaseObjRef(made);
}

void Binding::invoke(OBCall& call) {
    ClientDescriptor(call).invokeOn(target());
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
