// usage: model_server story | stop | orphan | failing-stop
// A configured server of the kind "report".
//
// story: reads configuration messages, one text form a line, and answers each with what its hooks did, then its
// response ("response ..." or "ignored") and "end". Its service "Cache" has two parameters: Threads, from 1 to 64, and
// Folder, a path under the placeholders of its install.
//
// The other modes end the factory with the code that stops the hosting server: "stop" has a hosting server, which
// says on which thread it was stopped; "orphan" has none, and "failing-stop" one whose stop() throws. Both of those
// end the process while a thread of theirs runs and while output waits in the buffer.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "keplibhelper/config_helper.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireobjhelper.h"
#include "support/orb.h"
#include "tnlib/log.h"
#include "tnlib/server.h"

using namespace Keplibhelper400;
using namespace TNLib400;

namespace {

void say(const std::string& line) {
    std::cout << line << '\n';
}

std::int32_t checkThreads(std::int32_t& threads, void* /*context*/) {
    return threads >= 1 && threads <= 64 ? 0 : 61;
}

class CacheServer : public VEMASimpleFactory2 {
public:
    CacheServer(CSmartRefCountPtr<SIServer> host)
        : VEMASimpleFactory2(test::loopbackOrb(), u"", u"report", u"", u"Sales", u"", u"", u"", false, std::move(host),
                             CParamLineArgs()) {}
    CacheServer() : VEMASimpleFactory2(test::loopbackOrb(), u"", u"report", u"", u"Sales", u"", u"", u"", false) {}

    void SIConfigChangeNotification() override {
        const CSmartRefCountPtr<SIConfigReader> desired = getConfigReader();
        const CSmartRefCountPtr<SIConfigActualReader> lastGood = getConfigActualReader();
        const SIConfigParamSetUnion cache(desired->getServiceParams(u"Cache"), lastGood->getServiceParams(u"Cache"));
        StackSIConfigActualBuilder services(*this, SIConfigHelper::eServiceEdges);
        StackSIConfigActualBuilder containers(*this, SIConfigHelper::eContainerEdges);
        SICABParamSet& actual = services.setParamSet(u"Cache");

        std::int32_t threads = 0;
        bool valid = SIConfigHelper::GetParam(u"Threads", cache, actual, checkThreads, false, nullptr, threads);
        SIPlaceholderMap placeholders;
        getPlaceholderMap(placeholders);
        SWCharString folder;
        valid = SIConfigHelper::GetPathParam(u"Folder", cache, actual, placeholders, nullptr, true, nullptr, folder) &&
                valid;
        say("threads " + std::to_string(threads));
        say("folder " + readableAnsi(folder));
        publishConfiguration(services, containers, valid);
    }
    // The default would publish again on every token; this server checks its parameters only when they change.
    void SIServerTokenNotification(const SWCharString& /*token*/) override {}
    void SIEnableNotification(bool enable) override { say(enable ? "enable 1" : "enable 0"); }
};

std::string flagText(const CWireObject& bag, std::int32_t id) {
    int value = 0;
    return bag.GetPropBoolean(id, value) ? std::to_string(value) : "-";
}

/// "Threads=8", or "Threads=8 refused=500/61", of each actual parameter published for Cache.
std::string publishedThreads(const CWireObject& response) {
    if (!response.isBagProp(WP_SI_ADM_UPD_SI_SERVICE_N)) return "";
    std::string text;
    for (const auto& edge : ListElements(response.GetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N))) {
        if (!edge.bag() || !edge.bag()->isBagProp(WP_SI_CONFIG_ACTUAL_N)) continue;
        for (const auto& param : ListElements(edge.bag()->GetPropBag(WP_SI_CONFIG_ACTUAL_N))) {
            SWCharString name;
            std::int32_t value = 0;
            param.bag()->GetPropString(WP_SI_NAME_N, name);
            if (name != u"Threads") continue;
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

void tell(const CacheServer& server, const CSmartRefCountPtr<const CWireObject>& response) {
    if (!response) {
        say("ignored");
    } else {
        say("response disabled=" + flagText(*response, WP_SI_DISABLED_N) +
            " target=" + flagText(*response, WP_SI_DISABLED_TARGET_N) + publishedThreads(*response));
    }
    say(std::string("server ") + (server.isDisabled() ? "disabled" : "enabled"));
    say("end");
    std::cout.flush();
}

int story() {
    const OBObjVar<CacheServer> server = new CacheServer;
    for (std::string line; std::getline(std::cin, line);) {
        const CWireObject bag{SAsciiString(line)};
        tell(*server, server->triggerStateChangeNotifications(&bag));
    }
    server->killServer(0);
    return 0;
}

class Host : public SIServer {
public:
    explicit Host(bool fails) : m_fails(fails) {}
    void stop() override {
        if (m_fails) throw std::runtime_error("cannot stop");
        say(std::this_thread::get_id() == m_creator ? "stopped on the calling thread" : "stopped on another thread");
    }

private:
    const bool m_fails;
    const std::thread::id m_creator = std::this_thread::get_id();
};

/// Says so if it is destroyed, which must not happen while threads still run.
struct Witness {
    ~Witness() { std::fputs("static destructors ran\n", stdout); }
};

int endWithStopCode(const std::string& mode) {
    const OBObjVar<CacheServer> server =
        mode == "orphan" ? new CacheServer : new CacheServer(makeRef<Host>(mode == "failing-stop"));
    if (mode == "stop") {
        server->killServer(VEMASimpleFactory::kStopServer);
        server->killServer(0);
        return 0;
    }
    static Witness witness;
    std::thread([] {
        for (std::string line; std::getline(std::cin, line);) continue;
    }).detach();
    std::fputs("buffered before the end", stdout);
    server->killServer(VEMASimpleFactory::kStopServer);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SLogger::Initialize(CParamLineArgs(u"-log off"));
    const std::string mode = argv[1];
    return mode == "story" ? story() : endWithStopCode(mode);
}
