// A configured server of any kind. It takes its configuration from the messages that arrive through setParamEx of its
// service "Configuration", runs its service "Pages" with the number of threads that they give, and tells its central
// servers whenever it is enabled or disabled. Its info store holds one server object, named after this server and of
// its kind, so that a client can tell which server answered.
//
// usage: configured_server --kind KIND --name NAME [--host 127.0.0.1] [--name-server URI] [--context CONTEXT]
//                          [--cms HOST:PORT]... [--time-limit SECONDS]
//
// It takes a port from the system, binds its name in the name service when it is given one, and publishes itself,
// disabled, to each central server. Once it serves it prints
//     ready KIND NAME HOST:PORT IOR
// and after each configuration message "configured threads=N enabled" (or "disabled"). It stops as the ordinary server
// does, and then tells the central servers that it is no longer alive.
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "info_store.h"
#include "keplibhelper/config_helper.h"
#include "keplibhelper/service_names.h"
#include "keplibhelper/vemafactory2.h"
#include "program.h"
#include "publication.h"
#include "service_admin.h"

using namespace cluster;
using namespace Keplibhelper400;
using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

namespace {

// README: begin server
/// Accepts from 1 to 64 threads; any other number is refused with the error id 61.
std::int32_t checkThreads(std::int32_t& threads, void* /*context*/) {
    return threads >= 1 && threads <= 64 ? 0 : 61;
}

class PageServer : public VEMASimpleFactory2 {
public:
    using VEMASimpleFactory2::VEMASimpleFactory2;

    /// Takes the desired thread count, or else the last good one, and publishes what it runs with.
    void SIConfigChangeNotification() override {
        const CSmartRefCountPtr<SIConfigReader> desired = getConfigReader();
        const CSmartRefCountPtr<SIConfigActualReader> lastGood = getConfigActualReader();
        const SIConfigParamSetUnion pages(desired->getServiceParams(u"Pages"), lastGood->getServiceParams(u"Pages"));
        StackSIConfigActualBuilder services(*this, SIConfigHelper::eServiceEdges);
        StackSIConfigActualBuilder containers(*this, SIConfigHelper::eContainerEdges);
        std::int32_t threads = 0;
        const bool valid = SIConfigHelper::GetParam(u"Threads", pages, services.setParamSet(u"Pages"), checkThreads,
                                                    false, nullptr, threads);
        if (valid) m_threads = threads;
        publishConfiguration(services, containers, valid);
    }

    std::int32_t threads() const { return m_threads; }

private:
    std::atomic<std::int32_t> m_threads{0};
};
// README: end server

/// Hands the configuration message that setParamEx carries, as text, to the server, and answers with the text of the
/// server's response: empty when the message was stale and ignored.
class Configuration : public ServiceAdmin {
public:
    Configuration(PageServer& server, std::function<void()> configured)
        : m_server(server), m_configured(std::move(configured)) {}

    char16_t* getName() override { return CORBA_wstring_dup(u"Configuration"); }

    void setParamEx(const char16_t* name, const CORBA_Any& value, CORBA_Any*& answer) override {
        const char* text = nullptr;
        if (std::u16string_view(name) != u"ConfigurationMessage" || !(value >>= text)) {
            refuse(1, "setParamEx takes the text of a ConfigurationMessage");
        }
        CSmartRefCountPtr<const CWireObject> response;
        try {
            const CWireObject message{TNLib400::SAsciiString(text)};
            response = m_server.triggerStateChangeNotifications(&message);
        } catch (VEMASimpleFactory2::STATE_ERROR error) {
            refuse(2, "the configuration is incomplete, error " + std::to_string(error));
        }
        answer = new CORBA_Any;
        *answer <<= response ? response->MakeURLA().c_str() : "";
        m_configured();
    }

private:
    PageServer& m_server;
    const std::function<void()> m_configured;
};

/// The server as its central servers list it.
InfoObject serverObject(const Options& options, const std::string& address, const std::string& ior, bool disabled) {
    InfoObject server(kServersFolder, options.wide("name"));
    server.properties.SetPropString(WP_SI_SERVER_KIND_N, options.wide("kind"));
    server.properties.SetPropString(WP_SI_SERVER_NAME_N, TNLib400::readableWide(address));
    server.properties.SetPropString(WP_SI_SERVER_IOR_N, TNLib400::readableWide(ior));
    server.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
    server.properties.SetPropBoolean(WP_SI_DISABLED_N, disabled);
    server.properties.SetPropDateTime(WP_SI_TIMESTAMP_N, TNLib400::SDateTime::GetCurrentDateTime());
    return server;
}

/// Publishes `server` to each central server that still listens.
void publishToAll(CORBA_ORB* orb, const std::vector<std::string>& centralServers, const InfoObject& server) {
    for (const std::string& central : centralServers) {
        try {
            publish(orb, central, server);
        } catch (const std::exception&) {
            // Gone: it lists nobody any more.
        }
    }
}

/// Gives out its info store, and its configuration service; the names of both are those of the platform.
class PageFactory : public PageServer {
public:
    PageFactory(CORBA_ORB* orb, const Options& options, const std::string& address)
        : PageServer(orb, options.wide("name"), options.wide("kind"), options.wide("name-server"),
                     options.wide("context"), TNLib400::readableWide(address), u"", u"",
                     !options.text("name-server").empty()) {
        InfoObject self(kServersFolder, options.wide("name"));
        self.properties.SetPropString(WP_SI_SERVER_KIND_N, options.wide("kind"));
        m_store.put(std::move(self));
    }

    /// Called after each configuration message.
    std::function<void()> configured;

    CORBA_Object* newService(const char16_t* service, const char16_t* /*uri*/) override {
        const std::u16string_view wanted = service;
        if (wanted == NativeChar_Services::KEPi_IInfoStore) return newInfoStore({m_store, m_unfreed});
        if (wanted == u"Configuration") return new Configuration(*this, [this] { configured(); });
        throw connection_failure(1, KEP_sev_error, u"no such service");
    }

    KEP_SeqNames* getServices() override {
        KEP_SeqNames_var names = new KEP_SeqNames;
        names->append(NativeChar_Services::KEPi_IInfoStore);
        names->append(u"Configuration");
        return names._retn();
    }

private:
    Store m_store;
    std::atomic<std::int64_t> m_unfreed{0};
};

int serve(const Options& options) {
    if (options.text("kind").empty() || options.text("name").empty()) throw std::invalid_argument("--kind and --name");
    const std::string host = options.text("host", "127.0.0.1");
    const CORBA_ORB_var orb = startOrb(host);
    const auto started = startFactory<PageFactory>(
        host, 0, true, [&](const std::string& at) { return new PageFactory(orb, options, at); });
    const OBObjVar<PageFactory>& factory = started.first;
    const std::string& address = started.second;
    const std::string ior = CORBA_String_var(orb->object_to_string(factory)).in();
    const std::vector<std::string> centralServers = options.all("cms");
    std::mutex publishing;
    bool published = true;
    factory->configured = [&] {
        const std::scoped_lock guard(publishing);
        const bool disabled = factory->isDisabled();
        if (disabled != published) publishToAll(orb, centralServers, serverObject(options, address, ior, disabled));
        published = disabled;
        say("configured threads=" + std::to_string(factory->threads()) + (disabled ? " disabled" : " enabled"));
    };
    try {
        for (const std::string& central : centralServers)
            publish(orb, central, serverObject(options, address, ior, true));
    } catch (...) {
        factory->killServer(0);
        throw;
    }
    say("ready " + options.text("kind") + " " + options.text("name") + " " + address + " " + ior);

    const std::string reason = serveUntilStopped(options.number("time-limit", 0, 0, 86400), [](const std::string&) {});
    InfoObject gone = serverObject(options, address, ior, true);
    gone.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 0);
    publishToAll(orb, centralServers, gone);
    factory->killServer(0);
    say("stopped " + reason);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cluster::runProgram("configured_server", argc, argv, {}, serve);
}
