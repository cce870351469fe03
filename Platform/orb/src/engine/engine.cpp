#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/omni.h"
#include "engine/process_end.h"
#include "engine/transports.h"
#include "orb/orb.h"
#include "orb/properties.h"
#include "tnlib/input_limits.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

namespace {

using Options = std::vector<std::pair<const char*, std::string>>;

constinit std::atomic<bool> g_started{false};
constinit std::atomic<std::int32_t> g_serverModel{0};
constinit std::atomic<std::int32_t> g_serverPoolSize{0};

/// White space around the digits, as a settings file may hold, does not count.
std::optional<std::uint32_t> numberIn(const std::optional<std::string>& text) {
    std::uint32_t number = 0;
    if (!text) return std::nullopt;
    const std::string_view digits = TNLib400::trimmed(*text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::optional<std::uint32_t> propertyNumber(std::string_view name) {
    return numberIn(OBProperties::instance()->getProperty(name));
}

/// The ORB's connection-pool policy, else its property; nothing for 0 or neither.
std::optional<std::uint32_t> connectionsPerServer() {
    const CORBA_Policy_var policy = CORBA_ORB_var(CORBA_ORB::_OB_instance())->_OB_policy(OB_CONNECTIONPOOL_POLICY);
    std::uint32_t count = 0;
    const std::optional<std::uint32_t> chosen =
        policy && (policy->value() >>= count) ? count : propertyNumber("ooc.orb.connectionPool");
    return chosen.value_or(0) > 0 ? chosen : std::nullopt;
}

/// An incoming connection that carries no whole request for this long is closed, so that strangers who open
/// connections and send nothing, or half a request, cannot hold the process's descriptors for long. A caller opens
/// the connection again for its next call.
constexpr std::uint32_t kMostIdleServerSeconds = 60;
/// Beyond this many incoming connections, a thread for each gives way to the pool, and below the second again.
constexpr std::uint32_t kMostDedicatedThreads = 256;
constexpr std::uint32_t kDedicatedThreadsAgain = 192;
/// The pool that serves the connections beyond that limit. A connection that holds half a request holds a thread of
/// it until the request is whole or the connection is closed.
constexpr std::uint32_t kOverflowPoolThreads = 64;

/// Idle connections are closed after the seconds of the client and server time-outs, incoming ones within the limit.
void addConnectionSettings(Options& options) {
    if (const auto count = connectionsPerServer())
        options.emplace_back("maxGIOPConnectionPerServer", std::to_string(*count));
    if (const auto seconds = propertyNumber("ooc.orb.client_timeout")) {
        options.emplace_back("outConScanPeriod", std::to_string(*seconds));
    }
    // The engine looks for idle connections this often, in seconds, and so closes them at a multiple of it.
    options.emplace_back("scanGranularity", "1");
    // To the engine, 0 would mean never.
    const std::uint32_t serverSeconds = propertyNumber("ooc.orb.server_timeout").value_or(0);
    const bool isWithinLimit = serverSeconds > 0 && serverSeconds < kMostIdleServerSeconds;
    options.emplace_back("inConScanPeriod", std::to_string(isWithinLimit ? serverSeconds : kMostIdleServerSeconds));
}

/// A thread for each connection, or a pool. However many connections there are, they cost a bounded number of threads.
void addServerThreads(Options& options) {
    const std::int32_t model = g_serverModel;
    if (model == CORBA_BOA::ConcModelThreadPool) {
        options.emplace_back("threadPerConnectionPolicy", "0");
        options.emplace_back("maxServerThreadPoolSize", std::to_string(std::max<std::int32_t>(g_serverPoolSize, 1)));
        return;
    }
    if (model == CORBA_BOA::ConcModelThreadPerRequest) options.emplace_back("threadPerConnectionPolicy", "1");
    options.emplace_back("threadPerConnectionUpperLimit", std::to_string(kMostDedicatedThreads));
    options.emplace_back("threadPerConnectionLowerLimit", std::to_string(kDedicatedThreadsAgain));
    options.emplace_back("maxServerThreadPoolSize", std::to_string(kOverflowPoolThreads));
}

Options options() {
    Options chosen = {
        {"giopMaxMsgSize", std::to_string(TNLib400::kMaxMessageSize)},
        {"nativeCharCodeSet", "UTF-8"},
        // For a peer that names no code set, such as one reached by a URL.
        {"defaultWCharCodeSet", "UTF-16"},
    };
    addConnectionSettings(chosen);
    addServerThreads(chosen);
    return chosen;
}

/// Beyond it the engine dumps the bytes of its messages, and with them passwords, session ids and tokens.
constexpr CORBA::ULong kMostDetailedTraceLevel = 29;

void traceEngineMessage(const char* message) {
    TN_TRACE("%1", TNLib400::trimmed(message));
}

/// The engine takes its trace settings from its own when it starts, such as ORBtraceLevel in the environment. Its time
/// stamps come from localtime(), whose one buffer its threads would share, so they are left out.
void makeEngineTracesSafe() {
    omniORB::traceLevel = std::min(omniORB::traceLevel, kMostDetailedTraceLevel);
    omniORB::traceTime = false;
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
    makeEngineTracesSafe();
    OB::imposeTransports(transports);
    omniORB::installTransientExceptionHandler(nullptr, retryOnceAfterForward);
    OB::endEngineAtExit();
    g_started = true;
    return orb;
}

/// The engine's name of the minor code, but where that name points to a user exception alone: the engine gives the
/// same code to whatever a servant throws that is no CORBA exception.
const char* reasonOf(const CORBA::SystemException& exception) {
    if (std::string_view(exception._name()) == "UNKNOWN" && exception.minor() == omni::UNKNOWN_UserException) {
        return "The server's servant threw an exception of its own that is no CORBA exception, or a user exception "
               "that the operation does not declare";
    }
    const char* const reason = exception.NP_minorString();
    return reason ? reason : exception._name();
}

template <class Ours>
[[noreturn]] void raiseAs(const CORBA::SystemException& exception) {
    throw Ours(reasonOf(exception), exception.minor(), static_cast<CORBA_CompletionStatus>(exception.completed()));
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

void setServerThreads(std::optional<std::int32_t> model, std::optional<std::int32_t> poolSize) {
    const bool changes = (model && *model != g_serverModel) || (poolSize && *poolSize != g_serverPoolSize);
    TN_ASSERT(!changes || !engineHasStarted(), "A change of the server's threads has no effect: the ORB is at work");
    if (model) g_serverModel = *model;
    if (poolSize) g_serverPoolSize = *poolSize;
}

IOP_IOR iorOf(CORBA::Object_ptr object) {
    return iorFromText(CORBA::String_var(engine()->object_to_string(object)).in());
}

IOP_IOR iorFromUrl(const char* url) {
    const EngineCall underWay;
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
