// The default handling of a configuration change, for servers that declare no parameters of their own.
#include <new>
#include <vector>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/config_reader.h"
#include "keplibhelper/vemafactory2.h"
#include "tnlib/trace.h"
#include "vemafactory2.model.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

bool declaresParameters(const CSmartRefCountPtr<SICRParamSet>& set) {
    SIArray<SWCharString> names;
    return set && set->getParamList(names) && names.GetSize() > 0;
}

}  // namespace

void VEMASimpleFactory2::SIConfigChangeNotification() {
    bool valid = m_pd->getServerObject() && m_pd->getServicesObject() && m_pd->getContainerObject() &&
                 m_pd->getNodeObject() && m_pd->getInstallObject();
    try {
        if (valid) valid = declaresNoParameters();
    } catch (const std::bad_alloc&) {
        m_pd->setConfigValid(false);
        valid = false;
        TN_FAIL("false",
                "VEMASimpleFactory2::SIConfigChangeNotification - memory allocation failure while validating "
                "configuration; must assume bad configuration.  Server will be disabled.");
    }
    StackSIConfigActualBuilder services(*this, SIConfigHelper::eServiceEdges);
    StackSIConfigActualBuilder containers(*this, SIConfigHelper::eContainerEdges);
    if (!publishConfiguration(services, containers, valid))
        TN_FAIL("false", "VEMASimpleFactory2::SIConfigChangeNotification - publication of server configuration failed");
}

bool VEMASimpleFactory2::declaresNoParameters() {
    const CSmartRefCountPtr<SIConfigReader> reader = getConfigReader();
    std::vector<std::int32_t> serviceIds;
    std::vector<std::int32_t> containerIds;
    reader->getServiceIds(serviceIds);
    reader->getContainerIds(containerIds);
    bool valid = true;
    for (const std::int32_t id : serviceIds) {
        if (!declaresParameters(reader->getServiceParams(id))) continue;
        TN_FAIL("paramNameArray.GetSize() == 0",
                "VEMASimpleFactory2::SIConfigChangeNotification - servers that have services with SI_CONFIG parameters "
                "MUST override & implement their own VEMASimpleFactory2::SIServerTokenNotification");
        m_pd->setConfigValid(false);
        valid = false;
    }
    for (const std::int32_t id : containerIds) {
        if (!declaresParameters(reader->getContainerParams(id))) continue;
        TN_FAIL("containerIds.empty()",
                "VEMASimpleFactory2::SIConfigChangeNotification - servers whose container has SI_CONFIG parameters "
                "MUST override & implement their own VEMASimpleFactory2::SIServerTokenNotification");
        m_pd->setConfigValid(false);
        valid = false;
    }
    return valid;
}

}  // namespace Keplibhelper400
