// How a configuration message reaches the model, the hooks and the response.
#include <iterator>
#include <new>
#include <optional>

#include "keplibhelper/vemafactory2.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace config;

/// What one message brings. The objects are the message's own, shared: the model stores copies.
class VEMASimpleFactory2::Message {
public:
    // Reads the message without touching the factory, so takeIn can build it before taking the
    // lock.
    explicit Message(const CWireObject& message) {
        bool error = false;
        node = ExtractEnterpriseNode(error, &message);
        install = ExtractInstall(error, &message);
        container = ExtractServiceContainer(error, &message);
        services = ExtractServices(&message, error);
        server = ExtractServer(error, &message);
        // Without a server object the flags keep their false defaults; requireCompleteMessage
        // refuses such a message later.
        if (!server) return;
        isUpdate = IsDeltaMessage(server.get());
        hasConfigChanges = MessageHasConfigChanges(server);
        hasAuditChanges = MessageHasAuditChanges(server);
        hasTarget = server->GetPropBoolean(WP_SI_DISABLED_TARGET_N, target) != 0;
    }

    ConstBagPtr node;
    ConstBagPtr install;
    ConstBagPtr container;
    ConstBagPtr services;
    ConstBagPtr server;
    bool isUpdate = false;
    bool hasConfigChanges = false;
    bool hasAuditChanges = false;
    bool hasTarget = false;
    // Meaningful only together with hasTarget, since 0 is also the default. It is an int because
    // GetPropBoolean writes one.
    int target = 0;
};

namespace {

void traceModelError(VEMASimpleFactory2::STATE_ERROR error) {
    switch (error) {
    case VEMASimpleFactory2::MODEL_NOT_INITIALIZED:
        return TN_TRACE(
            "VEMASimpleFactory2::triggerStateChangeNotifications - caught model exception; server not initialized, "
            "incremental message rejected");
    case VEMASimpleFactory2::INCOMPLETE_MODEL:
        return TN_TRACE("VEMASimpleFactory2::triggerStateChangeNotifications - caught incomplete model exception");
    case VEMASimpleFactory2::UNKNOWN_MODEL_ERROR:
        return TN_TRACE("VEMASimpleFactory2::triggerStateChangeNotifications - caught unknown error model exception");
    }
}

ConstBagPtr copyOrNull(const ConstBagPtr& bag) {
    return bag ? makeRef<CWireObject>(*bag) : nullptr;
}

// The decision on the response's SI_DISABLED. P: a response was published; D: it holds SI_DISABLED; T: the message
// holds SI_DISABLED_TARGET.

enum class DisabledRule {
    Published,   ///< keep what was published, made true when the server cannot be enabled
    FromTarget,  ///< what the model wants and allows, and the target when that disables
    Untold,      ///< nothing is written
};

/// One row of the decision: what is known, then what is done. An empty condition matches either way.
struct DisabledCase {
    bool published;
    std::optional<bool> publishedDisabled;
    std::optional<bool> target;
    DisabledRule rule;
    bool newResponse;
    const char* traceBefore;
    const char* traceAfter;

    // An empty condition falls back to the very value it is compared with, so it matches whatever
    // that value is.
    constexpr bool matches(bool p, bool d, bool t) const {
        return published == p && publishedDisabled.value_or(d) == d && target.value_or(t) == t;
    }
};

// The rows cover the eight combinations of the three conditions without overlap: the first, fourth
// and fifth match two each, the second and third one each. A row for an unpublished response has
// to ask for a new one, because answer writes through the response and there is no pending object
// to use.
constexpr DisabledCase kDisabledCases[] = {
    {true, true, std::nullopt, DisabledRule::Published, false, nullptr,
     "VEMASimpleFactory2::triggerStateChangeNotifications - reponse object published, SI_DISABLED exists and is %1"},
    {true, false, true, DisabledRule::FromTarget, false, nullptr,
     "VEMASimpleFactory2::triggerStateChangeNotifications - response object published, without SI_DISABLED.  "
     "Calculating it from known information."},
    {true, false, false, DisabledRule::Untold, false, nullptr,
     "VEMASimpleFactory2::triggerStateChangeNotifications - response object published, no disabled information in "
     "incoming target object."},
    {false, std::nullopt, true, DisabledRule::FromTarget, true,
     "VEMASimpleFactory2::triggerStateChangeNotifications - no response object published, disabled info exists in "
     "target settings.",
     nullptr},
    {false, std::nullopt, false, DisabledRule::Untold, true,
     "VEMASimpleFactory2::triggerStateChangeNotifications - no response object published, disabled info exists in "
     "target settings.",
     "VEMASimpleFactory2::triggerStateChangeNotifications - no incoming disabled information; SI_DISABLED will not be "
     "on response object"},
};

const DisabledCase& disabledCaseOf(bool published, bool publishedDisabled, bool target) {
    for (const DisabledCase& row : kDisabledCases) {
        if (row.matches(published, publishedDisabled, target)) return row;
    }
    return kDisabledCases[std::size(kDisabledCases) - 1];  // the rows cover every case
}

/// Writes SI_DISABLED as the rule says, and returns whether the factory ends up enabled.
bool applyDisabledRule(DisabledRule rule, CWireObject& response, bool valid, bool wanted) {
    switch (rule) {
    case DisabledRule::Published: {
        int disabled = 0;
        response.GetPropBoolean(WP_SI_DISABLED_N, disabled);
        if (!disabled && !valid)
            TN_TRACE(
                "VEMASimpleFactory2::triggerStateChangeNotifications - server configuration is not valid; server can "
                "not be enabled.");
        // Publishing can disable the server but not enable it against the model: a published 0
        // with a valid configuration but wanted false becomes 1, and the result is false.
        const bool value = disabled || !valid || !wanted;
        response.SetPropBoolean(WP_SI_DISABLED_N, value, 0);
        return !value;
    }
    case DisabledRule::FromTarget: {
        const bool value = !(wanted && valid);
        response.SetPropBoolean(WP_SI_DISABLED_N, value, 0);
        // When the server ends up disabled, the target is reported as disabled too; when it is
        // enabled, no target is written.
        if (value) response.SetPropBoolean(WP_SI_DISABLED_TARGET_N, 1, 0);
        return !value;
    }
    case DisabledRule::Untold: break;
    }
    // Nothing is written to the response, but the server still follows validity and the desired
    // state, so it can be disabled without the response saying so.
    return valid && wanted;
}

void traceResult(const CWireObject& response) {
    int disabled = 0;
    if (response.GetPropBoolean(WP_SI_DISABLED_N, disabled)) {
        TN_TRACE("VEMASimpleFactory2::triggerStateChangeNotifications - response object has SI_DISABLED value of %1",
                 disabled ? 1 : 0);
    } else {
        TN_TRACE("VEMASimpleFactory2::triggerStateChangeNotifications - response object has no SI_DISABLED field");
    }
}

}  // namespace

// Each exception is reported and thrown on, so the caller still has to handle it. The lock is
// taken inside takeIn and has been released by unwinding before a handler here runs. A null
// message gives nullptr and changes nothing.
CSmartRefCountPtr<const CWireObject> VEMASimpleFactory2::triggerStateChangeNotifications(const CWireObject* message) {
    if (!message) return nullptr;
    try {
        return takeIn(*message);
    } catch (const std::bad_alloc&) {
        TN_FAIL("false", "VEMASimpleFactory2::triggerStateChangeNotifications - Out of memory");
        throw;
    } catch (const STATE_ERROR error) {
        traceModelError(error);
        throw;
    } catch (...) {
        TN_FAIL("false", "VEMASimpleFactory2::triggerStateChangeNotifications - Unexpected exception");
        throw;
    }
}

CSmartRefCountPtr<const CWireObject> VEMASimpleFactory2::takeIn(const CWireObject& message) {
    // The token is passed on before the checks, so it takes effect even if the message is refused
    // afterwards.
    passOnToken(message);
    const Message incoming(message);
    // The guard lives until the function returns, so the hooks and the building of the answer also
    // run with the lock held.
    const JTCLockGuard guard(m_pd->lock());
    // Has to come before the completeness check, which judges the model with these objects already
    // in it. They stay stored even when a later step refuses the message.
    storeParentObjects(incoming);
    requireCompleteMessage(incoming);
    // A message with too low a version ends here with nullptr: no hook is called and no response
    // is built.
    if (!updateServerObject(incoming)) {
        TN_TRACE(
            "VEMASimpleFactory2::triggerStateChangeNotifications - version check failed.  Ignoring request message.");
        return nullptr;
    }
    if (incoming.hasConfigChanges) m_pd->setConfigStale(true);
    // Both the enable hook and answer read the desired state, so it must be brought up to date
    // before them.
    adoptDesiredState();
    callHooks(incoming);
    return answer(incoming);
}

void VEMASimpleFactory2::passOnToken(const CWireObject& message) {
    SWCharString token;
    if (message.GetPropString(WP_SI_TOKEN_N, token)) setServerToken(token);
}

// Replaces just the objects that the message brings. Those it leaves out remain from earlier
// messages, which is how a short message can still meet a complete model.
void VEMASimpleFactory2::storeParentObjects(const Message& message) {
    if (message.node) m_pd->setNodeObject(copyOrNull(message.node));
    if (message.install) m_pd->setInstallObject(copyOrNull(message.install));
    if (message.container) m_pd->setContainerObject(copyOrNull(message.container));
    // ExtractServices() has made a copy already.
    if (message.services) m_pd->setServicesObject(message.services);
}

// The server object must be in each message, while the other objects may have come with an earlier
// one and are looked for in the model.
void VEMASimpleFactory2::requireCompleteMessage(const Message& message) const {
    if (!message.server) {
        TN_FAIL("incomingServer",
                "VEMASimpleFactory2::triggerStateChangeNotifications - the incoming message is missing server object "
                "information.  Server can not be configured.");
        throw STATE_ERROR(INCOMPLETE_MODEL);
    }
    if (!m_pd->modelIsCompleteExceptForServer()) {
        TN_FAIL("false",
                "VEMASimpleFactory2::triggerStateChangeNotifications - the incoming message is incomplete.  Server can "
                "not be configured.");
        throw STATE_ERROR(INCOMPLETE_MODEL);
    }
}

// Returns false when the version check refuses the message, and throws for an update that arrives
// before any server object is stored. The check is finished before the merge starts, so a refused
// message leaves the server object as it was.
bool VEMASimpleFactory2::updateServerObject(const Message& message) {
    const BagPtr model = m_pd->getServerObject();
    if (!model) return adoptFirstServerObject(message);
    if (!VersionCheck(model, message.server)) return false;
    mergeServerObject(*model, message);
    return true;
}

bool VEMASimpleFactory2::adoptFirstServerObject(const Message& message) {
    if (message.isUpdate) {
        TN_FAIL("false",
                "VEMASimpleFactory2::triggerStateChangeNotifications - server received an update message, but the "
                "server is not yet initialized.  Update rejected.");
        throw STATE_ERROR(MODEL_NOT_INITIALIZED);
    }
    // A baseline without a version would make every later message fail its check, so it waits for one that has.
    if (!VersionCheck(nullptr, message.server)) return false;
    // Later messages are merged into this object in place, so it has to be a writable copy of its
    // own.
    m_pd->setServerObject(WritableServerCopy(*message.server));
    return true;
}

// Changes the stored server object directly, so nothing has to be set back. The object's own
// version is copied whichever parts the message changed, so that the next version check compares
// with this message.
void VEMASimpleFactory2::mergeServerObject(CWireObject& model, const Message& message) {
    if (message.hasConfigChanges) ApplyConfigActualDelta(&model, message.server.get(), WP_SI_CONFIG_N);
    if (message.hasAuditChanges) ApplyConfigActualDelta(&model, message.server.get(), WP_SI_ENABLED_AUDIT_EVENTS_N);
    if (message.hasTarget) model.SetPropBoolean(WP_SI_DISABLED_TARGET_N, message.target, 0);
    CopyObjectVersion(message.server.get(), &model);
}

void VEMASimpleFactory2::adoptDesiredState() {
    int targetDisabled = 0;
    // The property says disabled and the state says enabled, hence the negation: a target of 1
    // makes the desired state false. Without a target in the model, the previous desired state
    // stays.
    if (m_pd->getServerObject()->GetPropBoolean(WP_SI_DISABLED_TARGET_N, targetDisabled))
        m_pd->setDesiredEnableState(!targetDisabled);
}

// Runs after the merge, so the hooks find the new model. The configuration hook precedes the
// enable hook, and the token is announced just when the message brings a target, not whenever a
// token arrives.
void VEMASimpleFactory2::callHooks(const Message& message) {
    if (message.hasConfigChanges) SIConfigChangeNotification();
    if (message.hasTarget) {
        SIEnableNotification(m_pd->getDesiredEnableState());
        SIServerTokenNotification(getServerToken());
    }
    if (message.hasAuditChanges) SIAuditFieldsChangeNotification();
}

BagPtr VEMASimpleFactory2::answer(const Message& message) {
    // Read after the hooks, so a response object set while they ran is picked up here.
    const BagPtr pending = m_pd->getResponseObject();
    const bool valid = m_pd->isConfigValid();
    const bool wanted = m_pd->getDesiredEnableState();
    const DisabledCase& decision =
        disabledCaseOf(bool(pending), pending && pending->isBoolProp(WP_SI_DISABLED_N), message.hasTarget);

    if (decision.traceBefore) TN_TRACE("%1", decision.traceBefore);
    // Without a new response, response and pending are the same object, and what the rule writes
    // is seen by ReflectPublishedDisabledState below.
    BagPtr response = decision.newResponse ? makeRef<CWireObject>(TypeHolder::kVersion3) : pending;
    const bool enabledNow = applyDisabledRule(decision.rule, *response, valid, wanted);
    if (decision.traceAfter) TN_TRACE(decision.traceAfter, enabledNow ? 0 : 1);

    if (pending) {
        // Has to follow applyDisabledRule, since it copies the final SI_DISABLED, not the one
        // first published, into the model.
        ReflectPublishedDisabledState(pending.get(), m_pd->getServerObject());
        // Clears the pending response so that the next message does not find this one and take it
        // for its own.
        m_pd->setResponseObject(nullptr);
    }
    disableServer(!enabledNow);
    // Pruning comes before stamping, so versions are copied just for edges that stay in the
    // response.
    PruneUpdateEdges(response, message.server);
    StampUpdateVersions(m_pd->getServerObject(), response);
    traceResult(*response);
    return response;
}

}  // namespace Keplibhelper400
