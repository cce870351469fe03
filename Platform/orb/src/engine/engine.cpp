#include "engine/engine.h"

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/omni.h"
#include "engine/process_end.h"
#include "engine/transports.h"
#include "orb/orb.h"
#include "tnlib/input_limits.h"
#include "tnlib/trace.h"

namespace {

using Options = std::vector<std::pair<const char*, std::string>>;

constinit std::atomic<bool> g_started{false};

Options options() {
    return {
        {"giopMaxMsgSize", std::to_string(TNLib400::kMaxMessageSize)},
        {"nativeCharCodeSet", "UTF-8"},
        // For a peer that names no code set, such as one reached by a URL.
        {"defaultWCharCodeSet", "UTF-16"},
    };
}

void traceEngineMessage(const char* message) {
    TN_TRACE("%1", TNLib400::trimmed(message));
}

/// When the target of a forward fails, the engine goes back to the first address, and by itself would do so for ever.
CORBA::Boolean retryOnceAfterForward(void*, CORBA::ULong retries, const CORBA::TRANSIENT& failure) {
    return retries == 0 && failure.minor() == omni::TRANSIENT_FailedOnForwarded &&
           failure.completed() == CORBA::COMPLETED_NO;
}

CORBA::ORB_ptr start() {
    if (!CORBA_ORB_var(CORBA_ORB::_OB_instance())) throw CORBA_BAD_INV_ORDER("CORBA_ORB_init has not been called");

    const OB::TransportPlan transports = OB::planTransports();
    OB::prepareTransports(transports);

    const Options values = options();
    std::vector<std::array<const char*, 2>> table;
    for (const auto& [name, value] : values) table.push_back({name, value.c_str()});
    table.push_back({nullptr, nullptr});

    omniORB::setLogFunction(traceEngineMessage);
    int argc = 0;
    CORBA::ORB_ptr orb = CORBA::ORB_init(argc, nullptr, "omniORB4", reinterpret_cast<const char*(*)[2]>(table.data()));
    OB::imposeTransports(transports);
    omniORB::installTransientExceptionHandler(nullptr, retryOnceAfterForward);
    OB::stopServingAtExit();
    g_started = true;
    return orb;
}

template <class Ours>
[[noreturn]] void raiseAs(const CORBA::SystemException& exception) {
    const char* const reason = exception.NP_minorString();
    throw Ours(reason ? reason : exception._name(), exception.minor(),
               static_cast<CORBA_CompletionStatus>(exception.completed()));
}

}  // namespace

namespace OB {

CORBA::ORB_ptr engine() {
    static CORBA::ORB* const orb = callEngine(start);
    return orb;
}

bool engineHasStarted() {
    return g_started;
}

void setDefaultTimeout(std::uint32_t milliseconds) {
    omniORB::setClientCallTimeout(milliseconds);
}

IOP_IOR iorOf(CORBA::Object_ptr object) {
    return iorFromText(CORBA::String_var(engine()->object_to_string(object)).in());
}

IOP_IOR iorFromUrl(const char* url) {
    return callEngine([url] { return iorOf(CORBA::Object_var(engine()->string_to_object(url))); });
}

void raiseOurs(const CORBA::SystemException& exception) {
    const std::string_view name = exception._name();
#define OB_RAISE_IF_NAMED(standard) \
    if (name == #standard) raiseAs<CORBA_##standard>(exception);
    OB_FOR_EACH_SYSTEM_EXCEPTION(OB_RAISE_IF_NAMED)
#undef OB_RAISE_IF_NAMED
    if (name == "TIMEOUT") raiseAs<CORBA_NO_RESPONSE>(exception);
    if (name == "CODESET_INCOMPATIBLE") raiseAs<CORBA_DATA_CONVERSION>(exception);
    raiseAs<CORBA_UNKNOWN>(exception);
}

void raiseInEngine(const CORBA_SystemException& exception) {
    const auto status = static_cast<CORBA::CompletionStatus>(exception.completed());
#define OB_RAISE_IF_TYPED(standard) \
    if (dynamic_cast<const CORBA_##standard*>(&exception)) throw CORBA::standard(exception.minor(), status);
    OB_FOR_EACH_SYSTEM_EXCEPTION(OB_RAISE_IF_TYPED)
#undef OB_RAISE_IF_TYPED
    throw CORBA::UNKNOWN(exception.minor(), status);
}

}  // namespace OB
