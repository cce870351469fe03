// Publication: what the server makes of its configuration, kept for the response to the next message.
#include <new>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/vemafactory2.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace config;

namespace {

struct RequiredVersionProperty {
    std::int32_t id;
    const char* expression;
    const char* missing;
};

constexpr RequiredVersionProperty kUpdateObjectSources[] = {
    {WP_SI_ID_N, "serverObj->GetPropLong( WP_SI_ID_N, si_id )",
     "VEMASimpleFactory2::createServerUpdateObject - Missing si_id property on source server object."},
    {WP_SI_OBTYPE_N, "serverObj->GetPropLong( WP_SI_OBTYPE_N, si_obtype )",
     "VEMASimpleFactory2::createServerUpdateObject - Missing si_obtype property on source server object."},
    {WP_SI_OBJ_VERSION_N, "serverObj->GetPropLong( WP_SI_OBJ_VERSION_N, si_version )",
     "VEMASimpleFactory2::createServerUpdateObject - Missing si_obj_version property on source server object."},
};

/// Whether the server object holds the ids that a response is made from.
bool canBeAnswered(const CWireObject& serverObj) {
    for (const RequiredVersionProperty& property : kUpdateObjectSources) {
        if (!serverObj.isLongProp(property.id)) return false;
    }
    return true;
}

/// Writes the sets of `builder` into the update list `listId` of the response. True when it has none to write.
bool writeActualConfig(const SIConfigActualBuilder& builder, CWireObject& response, std::int32_t listId) {
    return builder.numParamSets() == 0 || builder.toPropertyBag(response.SetPropBag(listId, 0));
}

}  // namespace

BagPtr VEMASimpleFactory2::createServerUpdateObject() {
    const BagPtr serverObj = m_pd->getServerObject();
    if (!serverObj) {
        TN_FAIL("m_pd->getServerObject() != NULL",
                "VEMASimpleFactory2::createServerUpdateObject - Server InfoObject "
                "is not yet available; can not create update object.");
        return nullptr;
    }
    for (const RequiredVersionProperty& property : kUpdateObjectSources) {
        if (serverObj->isLongProp(property.id)) continue;
        TN_FAIL(property.expression, property.missing);
        return nullptr;
    }
    try {
        return makeRef<CWireObject>(TypeHolder::kVersion3);
    } catch (const std::bad_alloc&) {
        TN_FAIL("false",
                "VEMASimpleFactory2::createServerUpdateObject - memory allocation failure while creating "
                "server update object; creation aborted.");
        return nullptr;
    }
}

bool VEMASimpleFactory2::publishConfiguration(const SIConfigActualBuilder& services,
                                              const SIConfigActualBuilder& containers, bool configIsValid) {
    // The lock is held throughout, so that no message hands the response back while it is being written.
    const JTCLockGuard guard(m_pd->lock());
    if (!configIsValid) {
        TN_TRACE(
            "VEMASimpleFactory2::publishConfiguration - configuration is not valid; setting server SI_DISABLED "
            "to %1",
            true);
        disableServer(true);
    }
    m_pd->setConfigValid(configIsValid);
    TN_ASSERT(configIsValid, "VEMASimpleFactory2::publishConfiguration: server will be disabled");
    const BagPtr serverObj = m_pd->getServerObject();
    if (!serverObj) {
        TN_FAIL("false",
                "VEMASimpleFactory2::publishConfiguration - Failed to create server update object; server "
                "infoobject not available.");
        return false;
    }
    const BagPtr pending = m_pd->getResponseObject();
    const BagPtr response = pending ? pending : createServerUpdateObject();
    if (!response) {
        TN_TRACE(
            "VEMASimpleFactory2::publishConfiguration - Failed to create server update object.  Publication of "
            "server settings failed.");
        // A server object that cannot be answered is no lack of memory: createServerUpdateObject() has reported it.
        if (!canBeAnswered(*serverObj)) return false;
        throw BadAllocation();
    }
    response->SetPropLong(WP_SI_CONFIG_ERROR_N, configIsValid ? 0 : 1, 0);
    if (!configIsValid) {
        response->SetPropBoolean(WP_SI_DISABLED_N, 1, 0);
        response->SetPropBoolean(WP_SI_DISABLED_TARGET_N, 1, 0);
        disableServer(true);
    }
    if (!writeActualConfig(services, *response, WP_SI_ADM_UPD_SI_SERVICE_N) ||
        !writeActualConfig(containers, *response, WP_SI_ADM_UPD_SI_SERVICECONTAINER_N))
        return false;
    m_pd->setResponseObject(response);
    ApplyConfigActualDelta(serverObj.get(), response.get(), WP_SI_CONFIG_ACTUAL_N);
    return true;
}

bool VEMASimpleFactory2::publishConfiguration(const SIConfigBuilder& /*services*/,
                                              const SIConfigBuilder& /*containers*/) {
    return false;
}

bool VEMASimpleFactory2::publishServerEnabledStatus(bool enable) {
    const JTCLockGuard guard(m_pd->lock());
    if (enable) m_pd->setConfigValid(true);
    return publishServiceEnabledStatusHelper(enable, 0);
}

bool VEMASimpleFactory2::publishServerDisabledWithError(std::int32_t errorId) {
    return publishServiceEnabledStatusHelper(false, errorId);
}

bool VEMASimpleFactory2::publishServiceEnabledStatusHelper(bool enable, std::int32_t errorId) {
    const JTCLockGuard guard(m_pd->lock());
    TN_TRACE("VEMASimpleFactory2::publishServiceEnabledStatusHelper - setting local server enable status to %1",
             enable);
    if (!enable) disableServer(true);
    const BagPtr pending = m_pd->getResponseObject();
    const BagPtr response = pending ? pending : createServerUpdateObject();
    if (!response) {
        TN_FAIL("responseObject != NULL",
                "VEMASimpleFactory2::publishServiceEnabledStatusHelper - memory allocation "
                "failure creating message response object.");
        return false;
    }
    if (!enable && errorId != 0) response->SetPropLong(WP_SI_CONFIG_ERROR_N, errorId, 0);
    // An enabled server has no error: one that an earlier publication left is taken back.
    std::int32_t publishedError = 0;
    if (enable && response->GetPropLong(WP_SI_CONFIG_ERROR_N, publishedError) && publishedError != 0)
        response->SetPropLong(WP_SI_CONFIG_ERROR_N, 0, 0);
    response->SetPropBoolean(WP_SI_DISABLED_N, !enable, 0);
    // The last publication decides the target too: one that agrees with what is wanted takes back an earlier change.
    if (enable != m_pd->getDesiredEnableState()) {
        response->SetPropBoolean(WP_SI_DISABLED_TARGET_N, !enable, 0);
    } else if (response->isExistingPropName(WP_SI_DISABLED_TARGET_N)) {
        response->RemovePropW(WP_SI_DISABLED_TARGET_N);
    }
    m_pd->setResponseObject(response);
    return true;
}

}  // namespace Keplibhelper400
