// The configured server: its life, its hooks' defaults and its model holder.
#include "keplibhelper/vemafactory2.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <utility>

#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

/// Ends the process at once. Threads may still run, so no static destructor must: only what waits in the output
/// buffers is written. Not every stream is flushed, since a thread that blocks in reading one holds its lock.
[[noreturn]] void endProcess() {
    // The C++ streams go first, because what they hand down can land in the C buffers that are
    // flushed next.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // `_Exit` runs no exit handlers or destructors and does not promise to flush, so all output
    // must be written before it.
    std::_Exit(-1);
}

// Reports a lack of memory and passes it on, so the constructor still fails with the same
// exception; other exceptions go through unreported. It takes a callable because the two
// constructors build the model from different arguments.
template <class Make>
std::unique_ptr<VEMASimpleFactory2::PrivateData> makeModel(const Make& make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        TN_FAIL("0", "VEMASimpleFactory2::VEMASimpleFactory2 - memory allocation failure");
        throw;
    }
}

/// Appends `required` to `ids`. What was appended before a lack of memory stays.
template <std::size_t N>
void appendIds(std::vector<std::int32_t>& ids, const std::int32_t (&required)[N], const char* failure) {
    try {
        // Appends without clearing or looking for duplicates: ids that the caller already holds
        // stay in front, and a second call adds the same ids again.
        for (const std::int32_t id : required) ids.push_back(id);
    } catch (const std::bad_alloc&) {
        TN_FAIL("false", failure);
        throw;
    }
}

}  // namespace

// Hands the model no `SIServer`, unlike the next constructor; `killServer` needs one to carry out
// `kStopServer`.
VEMASimpleFactory2::VEMASimpleFactory2(CORBA_ORB* orb, const SWCharString& name, const SWCharString& kind,
                                       const SWCharString& nameServerURI, const SWCharString& context,
                                       const SWCharString& interfaceSpec, const SWCharString& extra1,
                                       const SWCharString& extra2, bool registerInNameService)
    : VEMASimpleFactory(orb, name, kind, nameServerURI, context, interfaceSpec, extra1, extra2, registerInNameService),
      m_pd(makeModel([] { return std::make_unique<PrivateData>(); })) {}

VEMASimpleFactory2::VEMASimpleFactory2(CORBA_ORB* orb, const SWCharString& name, const SWCharString& kind,
                                       const SWCharString& nameServerURI, const SWCharString& context,
                                       const SWCharString& interfaceSpec, const SWCharString& extra1,
                                       const SWCharString& extra2, bool registerInNameService,
                                       CSmartRefCountPtr<SIServer> server, const CParamLineArgs& args)
    : VEMASimpleFactory(orb, name, kind, nameServerURI, context, interfaceSpec, extra1, extra2, registerInNameService),
      m_pd(makeModel([&] { return std::make_unique<PrivateData>(std::move(server), args); })) {}

// Defined here, where `PrivateData` is a complete type, as the `unique_ptr` needs that to delete
// it.
VEMASimpleFactory2::~VEMASimpleFactory2() = default;

// Handles `kStopServer` itself and leaves every other code to the base class. A stop that cannot
// be carried out, for want of a server or because `stop` throws, ends the process; after a normal
// stop the method just returns.
void VEMASimpleFactory2::killServer(std::uint16_t code) {
    // For the messages only: the signed form shows 65535 as -1. The comparison below uses the
    // unsigned code.
    const auto shownCode = static_cast<std::int16_t>(code);
    TN_TRACE("--> VEMASimpleFactory2::killServer(%1)", shownCode);
    if (code != kStopServer) return VEMASimpleFactory::killServer(code);

    // The local pointer holds a reference, so the server lives until `stop` has returned even if
    // the model lets go of it meanwhile.
    const CSmartRefCountPtr<SIServer> server = m_pd->getServer();
    if (!server) {
        TN_FAIL("false", "VEMASimpleFactory2::killServer - Unexpected: m_pd->getServer() == NULL!");
        endProcess();
    }
    try {
        // No exception may pass this point. `endProcess` does not return, so the caller never sees
        // a server that is half stopped.
        server->stop();
    } catch (...) {
        TN_FAIL("false",
                "VEMASimpleFactory2::killServer - Unknown exception caught in VEMASimpleFactory2::killServer(%1).",
                shownCode);
        endProcess();
    }
}

// Does nothing by default. The flag is not stored either, so this call does not change what
// `getDesiredEnableState` returns.
void VEMASimpleFactory2::SIEnableNotification(bool /*enable*/) {}

void VEMASimpleFactory2::SIServerTokenNotification(const SWCharString& /*token*/) {
    // A token leads to a configuration change notification only while the configuration is not
    // valid; otherwise it is ignored. The flag's lock is already released when the notification
    // runs, so that may use the model freely.
    if (!m_pd->isConfigValid()) SIConfigChangeNotification();
}

void VEMASimpleFactory2::SIAuditFieldsChangeNotification() {}

void VEMASimpleFactory2::initialize() {
    VEMASimpleFactory::initialize();
}

bool VEMASimpleFactory2::isConfigStale() const {
    return m_pd->isConfigStale();
}

// Reads the wish kept in the model, not whether the server is in fact enabled.
bool VEMASimpleFactory2::getDesiredEnableState() const {
    return m_pd->getDesiredEnableState();
}

// These five methods each append the property ids wanted from one kind of object, through
// `appendIds`, so its rules on existing ids and on lack of memory hold for all of them.
void VEMASimpleFactory2::GetRequiredServerProperties(std::vector<std::int32_t>& ids) {
    static constexpr std::int32_t kIds[] = {
        WP_SI_CONFIG_ERROR_N,         WP_SI_DISABLED_TARGET_N, WP_SI_DISABLED_N,
        WP_SI_FRIENDLY_NAME_N,        WP_SI_SERVER_KIND_N,     WP_SI_HOSTED_SERVICES_N,
        WP_SI_CONFIGURED_CONTAINERS_N};
    appendIds(ids, kIds, "VEMASimpleFactory2::GetRequiredServerProperties - Failure populating output property array");
}

void VEMASimpleFactory2::GetRequiredServiceProperties(std::vector<std::int32_t>& ids) {
    static constexpr std::int32_t kIds[] = {WP_SI_SUPPORTED_AUDIT_EVENTS_N, WP_SI_SERVICE_DEPENDENCIES_N};
    appendIds(ids, kIds, "VEMASimpleFactory2::GetRequiredServiceProperties - Failure populating output property array");
}

void VEMASimpleFactory2::GetRequiredInstallProperties(std::vector<std::int32_t>& ids) {
    static constexpr std::int32_t kIds[] = {WP_SI_PLACEHOLDERS_N};
    appendIds(ids, kIds, "VEMASimpleFactory2::GetRequiredInstallProperties - Failure populating output property array");
}

void VEMASimpleFactory2::GetRequiredEnterpriseNodeProperties(std::vector<std::int32_t>& ids) {
    static constexpr std::int32_t kIds[] = {WP_SI_PLACEHOLDERS_N};
    appendIds(ids, kIds,
              "VEMASimpleFactory2::GetRequiredEnterpriseNodeProperties - Failure populating output property array");
}

void VEMASimpleFactory2::GetRequiredContainerProperties(std::vector<std::int32_t>& ids) {
    static constexpr std::int32_t kIds[] = {WP_SI_SUPPORTED_AUDIT_EVENTS_N};
    appendIds(ids, kIds,
              "VEMASimpleFactory2::GetRequiredContainerProperties - Failure populating output property array");
}

// The model holder.

template <class Slot>
Slot VEMASimpleFactory2::PrivateData::get(const Slot& slot) const {
    // The copy that is returned is made before the guard goes, so its reference is taken while no
    // other thread can swap the slot. The argument is a reference to a member and must not be read
    // outside the lock.
    const JTCLockGuard guard(m_lock);
    return slot;
}

template <class Slot>
void VEMASimpleFactory2::PrivateData::set(Slot& slot, Slot bag) {
    {
        // The inner block ends the guard before `bag` dies. Dropping the last reference destroys a
        // whole bag, and other threads need not wait for that.
        const JTCLockGuard guard(m_lock);
        std::swap(slot, bag);
    }
    // `bag` now holds what the slot held, which goes after the lock.
}

bool VEMASimpleFactory2::PrivateData::setFlag(bool& flag, bool value) {
    const JTCLockGuard guard(m_lock);
    // Reads and writes in one locked step and returns the former value, so a caller could tell
    // whether it was the one to change the flag.
    return std::exchange(flag, value);
}

bool VEMASimpleFactory2::PrivateData::getFlag(const bool& flag) const {
    const JTCLockGuard guard(m_lock);
    return flag;
}

void VEMASimpleFactory2::PrivateData::setConfigStale(bool stale) {
    setFlag(m_configStale, stale);
}

bool VEMASimpleFactory2::PrivateData::isConfigStale() const {
    return getFlag(m_configStale);
}

void VEMASimpleFactory2::PrivateData::setDesiredEnableState(bool enable) {
    // Kept inverted: enabling stores false in `m_targetDisabled`, and `getDesiredEnableState`
    // turns it back.
    setFlag(m_targetDisabled, !enable);
}

bool VEMASimpleFactory2::PrivateData::getDesiredEnableState() const {
    return !getFlag(m_targetDisabled);
}

void VEMASimpleFactory2::PrivateData::setConfigValid(bool valid) {
    setFlag(m_configValid, valid);
}

bool VEMASimpleFactory2::PrivateData::isConfigValid() const {
    return getFlag(m_configValid);
}

// The caller shares the bag and may keep it after the slot has been given another one; it then
// goes on reading the former bag.
ConstBagPtr VEMASimpleFactory2::PrivateData::getServicesObject() const {
    return get(m_services);
}

ConstBagPtr VEMASimpleFactory2::PrivateData::getContainerObject() const {
    return get(m_container);
}

ConstBagPtr VEMASimpleFactory2::PrivateData::getNodeObject() const {
    return get(m_node);
}

ConstBagPtr VEMASimpleFactory2::PrivateData::getInstallObject() const {
    return get(m_install);
}

// The pointer is to a bag that can be changed and is shared with the slot. The lock covers the
// fetching of the pointer, not later work on the bag; `snapshotServerObject` gives a copy instead.
BagPtr VEMASimpleFactory2::PrivateData::getServerObject() const {
    return get(m_serverObj);
}

BagPtr VEMASimpleFactory2::PrivateData::getResponseObject() const {
    return get(m_responseObject);
}

void VEMASimpleFactory2::PrivateData::setServicesObject(ConstBagPtr bag) {
    set(m_services, std::move(bag));
}

void VEMASimpleFactory2::PrivateData::setContainerObject(ConstBagPtr bag) {
    set(m_container, std::move(bag));
}

void VEMASimpleFactory2::PrivateData::setNodeObject(ConstBagPtr bag) {
    set(m_node, std::move(bag));
}

void VEMASimpleFactory2::PrivateData::setInstallObject(ConstBagPtr bag) {
    set(m_install, std::move(bag));
}

void VEMASimpleFactory2::PrivateData::setServerObject(BagPtr bag) {
    set(m_serverObj, std::move(bag));
}

void VEMASimpleFactory2::PrivateData::setResponseObject(BagPtr bag) {
    set(m_responseObject, std::move(bag));
}

ConstBagPtr VEMASimpleFactory2::PrivateData::snapshotServerObject() const {
    const JTCLockGuard guard(m_lock);
    // The copy is made while the lock is held, so the slot cannot be swapped halfway. Later writes
    // through the pointer from `getServerObject` do not go into the returned bag. An empty slot
    // gives null.
    return m_serverObj ? makeRef<CWireObject>(*m_serverObj) : nullptr;
}

namespace {

// What `checkSlots` reports for one slot of the model: the failed condition as text and one
// message for each of the two checks.
struct SlotCheck {
    const char* expression;
    const char* missing;
    const char* missingExceptServer;  ///< null for the server's own slot
};

// Matched by position with `present` in `checkSlots`: services, container, node, server, install.
// The loop runs over the length of this table, so a new row needs a new entry there at the same
// place.
constexpr SlotCheck kSlotChecks[] = {
    {"m_services != NULL", "VEMASimpleFactory2::PrivateData::modelIsComplete - missing services",
     "VEMASimpleFactory2::PrivateData::modelIsCompleteExceptForServer - missing services"},
    {"m_container != NULL", "VEMASimpleFactory2::PrivateData::modelIsComplete - missing container",
     "VEMASimpleFactory2::PrivateData::modelIsCompleteExceptForServer - missing container"},
    {"m_node != NULL", "VEMASimpleFactory2::PrivateData::modelIsComplete - missing enterprise node",
     "VEMASimpleFactory2::PrivateData::modelIsCompleteExceptForServer - missing enterprise node"},
    {"m_serverObj != NULL", "VEMASimpleFactory2::PrivateData::modelIsComplete - missing server", nullptr},
    {"m_install != NULL", "VEMASimpleFactory2::PrivateData::modelIsComplete - missing install",
     "VEMASimpleFactory2::PrivateData::modelIsCompleteExceptForServer - missing install"},
};

}  // namespace

bool VEMASimpleFactory2::PrivateData::modelIsComplete() const {
    return checkSlots(true);
}

bool VEMASimpleFactory2::PrivateData::modelIsCompleteExceptForServer() const {
    return checkSlots(false);
}

// All slots are looked at under one lock, so the answer describes a single moment. It does not
// stop at the first gap: with node and server both missing, `checkSlots(true)` reports two
// failures and `checkSlots(false)` one, and both return false.
bool VEMASimpleFactory2::PrivateData::checkSlots(bool withServer) const {
    const JTCLockGuard guard(m_lock);
    const bool present[] = {bool(m_services), bool(m_container), bool(m_node), bool(m_serverObj), bool(m_install)};
    bool complete = true;
    for (std::size_t slot = 0; slot < std::size(kSlotChecks); ++slot) {
        const char* const message = withServer ? kSlotChecks[slot].missing : kSlotChecks[slot].missingExceptServer;
        // A null message means that this check does not ask for the slot, so a missing server
        // neither reports nor counts when `withServer` is false.
        if (present[slot] || !message) continue;
        TN_FAIL(kSlotChecks[slot].expression, message);
        complete = false;
    }
    return complete;
}

}  // namespace Keplibhelper400
