// A cluster for the service manager to find its way through: the example central server as a process, with server
// factories published to it. The process's service manager is made once, for every test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "examples/cluster.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/property_ids.h"
#include "managed.h"
#include "scripted_factory.h"
#include "support/scratch.h"
#include "tnlib/strings.h"

namespace test {

using Keplibhelper400::IServiceMgr;
using Keplibhelper400::KEPFrameworkException;
using Keplibhelper400::ServerKinds;
using Keplibhelper400::ServerSpec;
using Keplibhelper400::ServerSpecPtr;
using Keplibhelper400::ServiceMgrFactory;
using TNLib400::SWCharString;

inline SWCharString wide(const std::string& text) {
    return TNLib400::SWCharStringFromAnsi(text);
}

inline std::string narrow(const SWCharString& text) {
    return TNLib400::readableAnsi(text);
}

/// Each cluster has a name of its own, so that what the manager keeps of one never answers for another.
inline std::string freshClusterName() {
    static std::atomic<int> count{0};
    return "cluster" + std::to_string(++count);
}

/// A central server and its cluster.
struct Cluster {
    explicit Cluster(std::vector<std::string> options = {})
        : name(freshClusterName()), central(optionsOf(name, std::move(options))) {}

    static std::vector<std::string> optionsOf(const std::string& cluster, std::vector<std::string> options) {
        options.insert(options.begin(), {"--name", "cms-" + cluster, "--cluster", cluster});
        return options;
    }

    /// Publishes a server object for `factory` (any object, or nil for a server without a reference).
    void publish(const std::u16string& server, const std::u16string& kind, CORBA_Object* factory, bool alive = true) {
        Keplibhelper400::CWireObject bag;
        bag.SetPropString(Keplibhelper400::WP_SI_SERVER_KIND_N, kind);
        bag.SetPropString(Keplibhelper400::WP_SI_SERVER_NAME_N, u"127.0.0.1:1");
        bag.SetPropString(Keplibhelper400::WP_SI_SERVER_IOR_N,
                          factory ? wide(iorOf(factory)) : SWCharString(u"IOR:00"));
        bag.SetPropLong(Keplibhelper400::WP_SI_SERVER_IS_ALIVE_N, alive ? 1 : 0);
        KEP_KEPi_InfoWireObjects3 batch;
        KEP_KEPi_info_wire_ob3 object;
        object.parentId = 16;
        object.name = server.c_str();
        object.propBag = bag.MakeURLA().c_str();
        batch.append(std::move(object));
        KEP_KEPi_InfoWireObjects3_var committed;
        central.infoStore()->commitEx3(1200, 0, batch, committed.out());
    }

    /// "127.0.0.1:PORT", as the central server calls itself.
    SWCharString cms() const { return wide(central.address); }
    SWCharString cluster() const { return wide("@" + name); }

    ServerSpecPtr spec(const std::u16string& server, const std::u16string& kind) const {
        return new ServerSpec(server, kind, cms());
    }
    ServerSpecPtr groupSpec(const std::u16string& kind, int group, int mode) const {
        return new ServerSpec(u"", kind, cms(), ServerSpec::UNSPECIFIED, true, group, mode);
    }

    std::string name;
    CentralServer central;
};

inline TNLib400::CSmartRefCountPtr<IServiceMgr> manager() {
    return ServiceMgrFactory::getServiceMgr();
}

/// The member that a request for the info store of the central server `cluster` ("@CLUSTER") went to, or the code
/// that it failed with.
inline std::string memberFor(const SWCharString& cluster, const char16_t* uri) {
    std::string member;
    const int code = codeOf([&] {
        ServerSpecPtr spec = new ServerSpec(cluster, ServerKinds::CMS, cluster);
        const CORBA_Object_var store(manager()->getUnmanagedService(u"InfoStore", spec, uri));
        if (store) member = narrow(spec->getName());
    });
    return code == -1 ? member : "code " + std::to_string(code);
}

/// The manager's controller, which the framework's own classes reach.
inline Keplibhelper400::ServerController& controller() {
    return *Keplibhelper400::ServerController::of(manager().get());
}

/// The process's service manager, on loopback and with an empty registry, for the length of the test program. The
/// test program registers it once.
class ManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
        ServiceMgrFactory::init();
        ASSERT_TRUE(ServiceMgrFactory::getServiceMgr());
    }
    void TearDown() override { ServiceMgrFactory::release(); }

private:
    ScratchRegistry m_registry;
};

}  // namespace test
