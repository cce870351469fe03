// Configuration messages as the central management server sends them, and a configured server that records its
// hooks.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/config_reader.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireobjhelper.h"
#include "support/orb.h"

namespace test {

using namespace Keplibhelper400;
using namespace TNLib400;

// The model of every test: two services, a container, a node, an install and the server.
inline constexpr std::int32_t kCache = 101;
inline constexpr std::int32_t kReport = 102;
inline constexpr std::int32_t kContainer = 201;
inline constexpr std::int32_t kNode = 301;
inline constexpr std::int32_t kInstall = 401;
inline constexpr std::int32_t kServer = 501;

/// A list: SI_TOTAL and the elements "1" to "N".
inline CWireObject listOf(std::initializer_list<CWireObject> elements) {
    CWireObject list;
    std::int32_t number = 0;
    for (const CWireObject& element : elements) list.SetPropBag(listElementId(++number)) = element;
    list.SetPropLong(WP_SI_TOTAL_N, number);
    return list;
}

inline CWireObject infoObject(std::int32_t id, const char16_t* name, const char16_t* cuid = u"") {
    CWireObject object;
    object.SetPropLong(WP_SI_ID_N, id);
    object.SetPropString(WP_SI_NAME_N, name);
    object.SetPropLong(WP_SI_OBTYPE_N, 16);
    object.SetPropLong(WP_SI_PARENTID_N, 4);
    if (*cuid) object.SetPropString(WP_SI_CUID_N, cuid);
    return object;
}

/// A declared set of long parameters.
inline CWireObject longParams(std::initializer_list<std::pair<const char16_t*, std::int32_t>> params) {
    CWireObject set;
    std::int32_t number = 0;
    for (const auto& [name, value] : params) {
        CWireObject& param = set.SetPropBag(listElementId(++number));
        param.SetPropString(WP_SI_NAME_N, name);
        param.SetPropLong(WP_SI_VALUE_N, value);
    }
    set.SetPropLong(WP_SI_TOTAL_N, number);
    return set;
}

/// An edge, with its declared set when `config` is given.
inline CWireObject edge(std::int32_t id, std::int32_t version, std::optional<CWireObject> config = std::nullopt) {
    CWireObject bag;
    bag.SetPropLong(WP_SI_ID_N, id);
    bag.SetPropLong(WP_SI_OBJ_VERSION_N, version);
    if (config) bag.SetPropBag(WP_SI_CONFIG_N) = *config;
    return bag;
}

/// A server object. A full one carries its edges as SI_HOSTED_SERVICES and SI_CONFIGURED_CONTAINERS, an update one as
/// SI_ADM_UPD_SI_SERVICE and SI_ADM_UPD_SI_SERVICECONTAINER.
struct ServerObject {
    ServerObject& at(std::int32_t objectVersion) {
        version = objectVersion;
        return *this;
    }
    ServerObject& targeting(std::optional<bool> disabled) {
        targetDisabled = disabled;
        return *this;
    }
    ServerObject& withServices(std::optional<CWireObject> edges) {
        services = std::move(edges);
        return *this;
    }
    ServerObject& withContainers(std::optional<CWireObject> edges) {
        containers = std::move(edges);
        return *this;
    }
    ServerObject& asUpdate(bool update = true) {
        isUpdate = update;
        return *this;
    }

    std::int32_t version = 1;
    std::optional<bool> targetDisabled;
    std::optional<CWireObject> services = listOf({edge(kCache, 1), edge(kReport, 1)});
    std::optional<CWireObject> containers = listOf({edge(kContainer, 1)});
    bool isUpdate = false;

    CWireObject bag() const {
        CWireObject server = infoObject(kServer, u"Alpha", u"cuid-server");
        server.SetPropLong(WP_SI_OBJ_VERSION_N, version);
        if (targetDisabled) server.SetPropBoolean(WP_SI_DISABLED_TARGET_N, *targetDisabled);
        if (services) server.SetPropBag(isUpdate ? WP_SI_ADM_UPD_SI_SERVICE_N : WP_SI_HOSTED_SERVICES_N) = *services;
        if (containers) {
            server.SetPropBag(isUpdate ? WP_SI_ADM_UPD_SI_SERVICECONTAINER_N : WP_SI_CONFIGURED_CONTAINERS_N) =
                *containers;
        }
        return server;
    }
};

inline CWireObject placeholders(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
    CWireObject list;
    std::int32_t number = 0;
    for (const auto& [name, value] : entries) {
        CWireObject& entry = list.SetPropBag(listElementId(++number));
        entry.SetPropString(WP_SI_NAME_N, name);
        entry.SetPropString(WP_SI_VALUE_N, value);
    }
    list.SetPropLong(WP_SI_TOTAL_N, number);
    return list;
}

/// A message with the server object and, unless `withParents` is false, the services, container, node and install.
inline CWireObject message(const CWireObject& server, bool withParents = true) {
    CWireObject bag;
    bag.SetPropString(WP_SI_TOKEN_N, u"token-1");
    bag.SetPropBag(WP_SI_SERVER_N) = listOf({server});
    if (!withParents) return bag;
    bag.SetPropBag(WP_SI_SERVICES_N) =
        listOf({infoObject(kCache, u"Cache", u"cuid-cache"), infoObject(kReport, u"Report", u"cuid-report")});
    bag.SetPropBag(WP_SI_SERVICECONTAINER_N) = listOf({infoObject(kContainer, u"Container", u"cuid-container")});
    CWireObject node = infoObject(kNode, u"Node", u"cuid-node");
    node.SetPropBag(WP_SI_PLACEHOLDERS_N) = placeholders({{u"ROOT", u"/srv/node"}});
    bag.SetPropBag(WP_SI_ENTERPRISENODE_N) = listOf({node});
    CWireObject install = infoObject(kInstall, u"Install", u"cuid-install");
    install.SetPropBag(WP_SI_PLACEHOLDERS_N) = placeholders({{u"InstallDir", u"/opt/app"}});
    bag.SetPropBag(WP_SI_INSTALL_N) = listOf({install});
    return bag;
}

inline CWireObject message(const ServerObject& server, bool withParents = true) {
    return message(server.bag(), withParents);
}

/// A property of a result, or nothing.
inline std::optional<std::int32_t> longOf(const CWireObject& bag, std::int32_t id) {
    std::int32_t value = 0;
    return bag.GetPropLong(id, value) ? std::optional(value) : std::nullopt;
}

inline std::optional<bool> boolOf(const CWireObject& bag, std::int32_t id) {
    int value = 0;
    return bag.GetPropBoolean(id, value) ? std::optional(value != 0) : std::nullopt;
}

/// A configured server whose hooks record their calls and then do what the test says, the default unless told.
class RecordingServer : public VEMASimpleFactory2 {
public:
    using Hook = std::function<void(RecordingServer&)>;

    RecordingServer() : VEMASimpleFactory2(loopbackOrb(), u"", u"report", u"", u"Sales", u"", u"", u"", false) {}

    void SIConfigChangeNotification() override {
        run("config", onConfigChange, [this] { VEMASimpleFactory2::SIConfigChangeNotification(); });
    }
    void SIEnableNotification(bool enable) override {
        record(enable ? "enable 1" : "enable 0");
        if (onEnable) onEnable(*this);
    }
    void SIServerTokenNotification(const SWCharString& token) override {
        run("token " + readableAnsi(token), onToken, [&] { VEMASimpleFactory2::SIServerTokenNotification(token); });
    }
    void SIAuditFieldsChangeNotification() override {
        run("audit", onAudit, [] {});
    }

    std::vector<std::string> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void forgetCalls() {
        const std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    Hook onConfigChange;
    Hook onEnable;
    Hook onToken;
    Hook onAudit;

private:
    void record(std::string call) {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    template <class Default>
    void run(std::string call, const Hook& hook, const Default& byDefault) {
        record(std::move(call));
        if (hook) {
            hook(*this);
        } else {
            byDefault();
        }
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

/// A hook that does nothing, so that a test publishes what it wants.
inline const RecordingServer::Hook kNothing = [](RecordingServer&) {};

/// Holds a configured server for one test, and ends it as a factory must be ended.
class ServerFixture {
public:
    ServerFixture() : m_server(new RecordingServer) {}
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;
    ~ServerFixture() { m_server->killServer(0); }

    RecordingServer& operator*() const { return *m_server; }
    RecordingServer* operator->() const { return m_server.in(); }

private:
    OBObjVar<RecordingServer> m_server;
};

/// The response to `bag`, which must be one.
inline CSmartRefCountPtr<const CWireObject> respond(RecordingServer& server, const CWireObject& bag) {
    auto response = server.triggerStateChangeNotifications(&bag);
    EXPECT_TRUE(response);
    return response;
}

}  // namespace test
