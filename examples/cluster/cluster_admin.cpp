// What an administrator of the example's cluster does: finds the servers of a kind through the name service, and
// sends a configured server a configuration message, as the central management server would.
//
// usage: cluster_admin discover --kind KIND --name-server URI [--context CONTEXT]
//        cluster_admin configure --cms HOST:PORT --kind KIND --server NAME --version N --threads N [--update]
//
// "discover" prints "discovered NAME ...", the servers found in one search, sorted. "configure" sends the server,
// through setParamEx of its service "Configuration", a message that enables it and gives its service "Pages" that many
// threads: the whole model, or with --update only the service's edge. The message's objects have the version N, which
// must grow from one message to the next. It prints what the server answered: "ignored", or
//     response disabled=0|1|- Threads=N|- [refused=VALUE/ERROR]
// Both exit with 1 when they fail, and say why.
#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kepframework/kepframework.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/vemafactorymgr.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireobjhelper.h"
#include "program.h"

using namespace Keplibhelper400;
using TNLib400::CSmartRefCountPtr;
using TNLib400::readableAnsi;
using TNLib400::SWCharString;

namespace {

/// Keeps the names of the servers that come up.
class Names : public VEMASimpleFactoryMgrListener {
public:
    bool NotifyServerChange(const char16_t* serverName, ImplServ_VEMAFactory* /*factory*/, bool down) override {
        const std::scoped_lock guard(m_lock);
        if (!down) m_names.push_back(readableAnsi(serverName));
        return true;
    }
    std::vector<std::string> sorted() {
        const std::scoped_lock guard(m_lock);
        std::sort(m_names.begin(), m_names.end());
        return m_names;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_names;
};

int discover(IServiceMgr& manager, const cluster::Options& options) {
    const CORBA_ORB_var orb = manager.getORB();
    VEMASimpleFactoryMgr finder(orb, options.wide("kind"), options.wide("name-server"), options.wide("context"),
                                u"cluster_admin");
    const CSmartRefCountPtr<Names> names = new Names;
    finder.Start(names);
    finder.Stop();
    std::string line = "discovered";
    for (const std::string& name : names->sorted()) line += " " + name;
    cluster::say(line);
    return 0;
}

// The objects of the model. Their ids are those that the central management server gave them.
constexpr std::int32_t kPages = 101;
constexpr std::int32_t kContainer = 201;
constexpr std::int32_t kNode = 301;
constexpr std::int32_t kInstall = 401;
constexpr std::int32_t kServer = 501;

CWireObject listOf(const std::vector<CWireObject>& elements) {
    CWireObject list;
    std::int32_t number = 0;
    for (const CWireObject& element : elements) list.SetPropBag(listElementId(++number)) = element;
    list.SetPropLong(WP_SI_TOTAL_N, number);
    return list;
}

CWireObject infoObject(std::int32_t id, const SWCharString& name) {
    CWireObject object;
    object.SetPropLong(WP_SI_ID_N, id);
    object.SetPropString(WP_SI_NAME_N, name);
    object.SetPropLong(WP_SI_OBTYPE_N, 16);
    object.SetPropLong(WP_SI_PARENTID_N, 4);
    object.SetPropString(WP_SI_CUID_N, u"cuid-" + name);
    return object;
}

CWireObject edge(std::int32_t id, std::int32_t version) {
    CWireObject bag;
    bag.SetPropLong(WP_SI_ID_N, id);
    bag.SetPropLong(WP_SI_OBJ_VERSION_N, version);
    return bag;
}

/// The configuration message: the server object, with the thread count of Pages on its edge, and but for an update
/// the objects that it depends on.
CWireObject configurationMessage(const SWCharString& server, std::int32_t version, std::int32_t threads, bool update) {
    CWireObject pages = edge(kPages, version);
    CWireObject& threadsParam = pages.SetPropBag(WP_SI_CONFIG_N).SetPropBag(listElementId(1));
    threadsParam.SetPropString(WP_SI_NAME_N, u"Threads");
    threadsParam.SetPropLong(WP_SI_VALUE_N, threads);
    pages.SetPropBag(WP_SI_CONFIG_N).SetPropLong(WP_SI_TOTAL_N, 1);

    CWireObject serverObject = infoObject(kServer, server);
    serverObject.SetPropLong(WP_SI_OBJ_VERSION_N, version);
    serverObject.SetPropBoolean(WP_SI_DISABLED_TARGET_N, false);
    serverObject.SetPropBag(update ? WP_SI_ADM_UPD_SI_SERVICE_N : WP_SI_HOSTED_SERVICES_N) = listOf({pages});
    if (!update) serverObject.SetPropBag(WP_SI_CONFIGURED_CONTAINERS_N) = listOf({edge(kContainer, version)});

    CWireObject message;
    message.SetPropString(WP_SI_TOKEN_N, u"token-" + TNLib400::readableWide(std::to_string(version)));
    message.SetPropBag(WP_SI_SERVER_N) = listOf({serverObject});
    if (update) return message;
    message.SetPropBag(WP_SI_SERVICES_N) = listOf({infoObject(kPages, u"Pages")});
    message.SetPropBag(WP_SI_SERVICECONTAINER_N) = listOf({infoObject(kContainer, u"Container")});
    message.SetPropBag(WP_SI_ENTERPRISENODE_N) = listOf({infoObject(kNode, u"Node")});
    message.SetPropBag(WP_SI_INSTALL_N) = listOf({infoObject(kInstall, u"Install")});
    return message;
}

std::string flagText(const CWireObject& bag, std::int32_t id) {
    int value = 0;
    return bag.GetPropBoolean(id, value) ? std::to_string(value) : "-";
}

/// " Threads=N" and " refused=VALUE/ERROR" of the actual parameters that the response publishes.
std::string publishedThreads(const CWireObject& response) {
    std::string text;
    if (!response.isBagProp(WP_SI_ADM_UPD_SI_SERVICE_N)) return text;
    for (const auto& edge : ListElements(response.GetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N))) {
        if (!edge.bag() || !edge.bag()->isBagProp(WP_SI_CONFIG_ACTUAL_N)) continue;
        for (const auto& param : ListElements(edge.bag()->GetPropBag(WP_SI_CONFIG_ACTUAL_N))) {
            std::int32_t value = 0;
            text += " Threads=" + (param.bag()->GetPropLong(WP_SI_VALUE_N, value) ? std::to_string(value) : "-");
            if (!param.bag()->isBagProp(WP_SI_ERROR_DESCRIPTION_N)) continue;
            const CWireObject& error = param.bag()->GetPropBag(WP_SI_ERROR_DESCRIPTION_N);
            std::int32_t bad = 0;
            std::int32_t id = 0;
            error.GetPropLong(WP_SI_BAD_VALUE_N, bad);
            error.GetPropLong(WP_SI_ERROR_ID_N, id);
            text += " refused=" + std::to_string(bad) + "/" + std::to_string(id);
        }
    }
    return text;
}

int configure(IServiceMgr& manager, const cluster::Options& options) {
    ServerSpecPtr spec = new ServerSpec(options.wide("server"), options.wide("kind"), options.wide("cms"));
    const KEP_KEPa_KEPServiceAdminEx_var admin =
        KEP_KEPa_KEPServiceAdminEx::_narrow(CORBA_Object_var(manager.getUnmanagedService(u"Configuration", spec, u"")));
    if (!admin) throw std::runtime_error("the server has no configuration service");
    const auto version = static_cast<std::int32_t>(options.number("version", 1, 1, 1000000));
    const auto threads = static_cast<std::int32_t>(options.number("threads", 1, -1000000, 1000000));
    const CWireObject message = configurationMessage(options.wide("server"), version, threads, options.has("update"));
    CORBA_Any value;
    value <<= message.MakeURLA().c_str();
    CORBA_Any* answered = nullptr;
    admin->setParamEx(u"ConfigurationMessage", value, answered);
    const std::unique_ptr<CORBA_Any> answer(answered);
    admin->free();
    const char* text = nullptr;
    if (!(*answer >>= text)) throw std::runtime_error("the server's answer is no text");
    if (*text == '\0') {
        cluster::say("ignored");
        return 0;
    }
    const CWireObject response{TNLib400::SAsciiString(text)};
    cluster::say("response disabled=" + flagText(response, WP_SI_DISABLED_N) + publishedThreads(response));
    return 0;
}

int serve(const cluster::Options& options) {
    const ServiceMgrFactoryInit serviceManager;
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    if (!manager) throw std::runtime_error("the service manager cannot start");
    try {
        return options.has("discover") ? discover(*manager, options) : configure(*manager, options);
    } catch (const KEPFrameworkException& failure) {
        throw std::runtime_error("code " + std::to_string(failure.errCode()) + ", " + readableAnsi(failure.toString()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::string(argv[1]) != "discover" && std::string(argv[1]) != "configure")) {
        std::cerr << "usage: cluster_admin discover|configure --option value ...\n";
        return 2;
    }
    // The mode becomes a flag, so that the options that follow it read as the other programs' do.
    std::string mode = "--" + std::string(argv[1]);
    argv[1] = mode.data();
    return cluster::runProgram("cluster_admin", argc, argv, {"discover", "configure", "update"}, serve);
}
