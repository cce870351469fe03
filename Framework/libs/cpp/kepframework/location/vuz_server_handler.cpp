// The "vuz" handler: factory services made on the server, their IORs, and the keep-alive pings of managed services.
#include "kepframework/vuz_server_handler.h"

#include <map>
#include <vector>

#include "heartbeat_pinger.h"
#include "kepframework/mrwlock.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/abuse.h"
#include "server_handler.internal.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;
using namespace handlers;

namespace {

constexpr FactoryCallTexts kFactoryServicesTexts{"addServices: server= %1, ior = %2, exception: %3",
                                                 "addServices(): server= %1, ior = %2, system exception: %3"};

/// The servers of one keep-alive round, each with its pinger and the cookies to send it.
class PingRound {
public:
    /// False when the server was seen already in this round.
    bool firstSighting(const SWCharString& name) { return m_seen.insert(name).second; }
    void add(const SWCharString& name, const SWCharString& pingerIor) {
        TN_ASSERT(!m_cookies.contains(name), "Server:%1 is already in the to-ping map", name);
        m_pingers[name] = pingerIor;
        m_toPing[name] = &m_cookies[name];
    }
    bool empty() const { return m_toPing.empty(); }
    SIMap<SWCharString, ServiceNames*>& toPing() { return m_toPing; }
    const SWCharString& pingerOf(const SWCharString& name) { return m_pingers[name]; }

private:
    SISet<SWCharString> m_seen;
    std::map<SWCharString, ServiceNames, std::less<>> m_cookies;
    SIMap<SWCharString, SWCharString> m_pingers;
    SIMap<SWCharString, ServiceNames*> m_toPing;
};

/// The factory services of one server, which it is asked to make in one call.
class FactoryServices {
public:
    void add(const Bag& service, const SWCharString& name) {
        m_bags.push_back(service);
        m_iors.emplace_back();
        m_names.append(CORBA_WString_var(name.c_str()));
        m_uris.append(CORBA_WString_var(u""));
    }
    bool empty() const { return m_bags.empty(); }

    /// Asks the server without the service manager's lock, so only the server's bag, which is not cached yet, is
    /// changed meanwhile: the IORs of the objects that it makes are kept for file().
    void makeOn(const Bag& server, const SWCharString& serverName) {
        const SWCharString ior = textOf(*server, WP_SI_SERVER_IOR_N);
        TN_TRACE("addServices(): ior = %1", ior);
        const OutsideManagerLock outside;
        callServerFactory(server, ior, kFactoryServicesTexts, [&](ImplServ_VEMAFactory& factory, CORBA_ORB& orb) {
            const ImplServ_VEMAFactory::SeqObjects_var objects = factory.newServices(m_names, m_uris);
            const std::uint32_t answered = objects ? objects->length() : 0;
            for (std::uint32_t i = 0; i < m_bags.size() && i < answered; ++i) {
                if (const CORBA_Object_var& object = (*objects)[i]) {
                    const CORBA_String_var text = orb.object_to_string(object);
                    m_iors[i] = SWCharStringFromAnsi(text.in());
                } else {
                    TN_TRACE("addServices(): service stub null?, server=%1, ior=%2", serverName, ior);
                }
            }
            // A reply with fewer objects than names asked for is a broken answer: the server is not to be used.
            if (answered < m_bags.size()) markFailed(kFactoryServicesTexts, server, ior, "too few objects returned");
        });
    }

    /// Writes each IOR into its service's bag, with the service manager's lock held again. A bag that was dropped
    /// meanwhile is no longer cached, and what is written into it goes nowhere.
    void file() const {
        for (std::size_t i = 0; i < m_bags.size(); ++i) {
            if (!m_iors[i].empty()) m_bags[i]->SetProperty(WP_SI_SERVER_IOR_N, m_iors[i]);
        }
    }

private:
    std::vector<Bag> m_bags;
    std::vector<SWCharString> m_iors;
    KEP_SeqNames m_names;
    KEP_SeqNames m_uris;
};

void ping(IServiceMgr& manager, const SWCharString& server, const SWCharString& pingerIor,
          const ServiceNames& cookies) {
    if (pingerIor.empty()) TN_FAIL("!pingIOR.isEmpty()", "server's pinger ior should not be empty, server:%1", server);
    SeqSessionIds ids;
    for (const SWCharString& cookie : cookies) ids.append(CORBA_WString_var(cookie.c_str()));
    sendPing(manager.getORB(), pingerIor, std::move(ids), server,
             {"pingServers(): pinged Server = %1",
              "pingServers(): catch exception when pinging Server = %1: the ping was not delivered: %2"});
}

}  // namespace

VUZServerHandler::VUZServerHandler() {
    initialize();
}

VUZServerHandler::VUZServerHandler(SIArray<std::int32_t>& serverIndexIds, SIArray<Comparator>& serverComparators,
                                   SIArray<std::int32_t>& serviceIndexIds, SIArray<Comparator>& serviceComparators)
    : AbstractNewServerHandler(serverIndexIds, serverComparators, serviceIndexIds, serviceComparators) {
    initialize();
}

void VUZServerHandler::initialize() {
    pingerNeeded(true);
    m_queryIds = VUZ_QUERY_IDS;
}

void VUZServerHandler::addServices(Bag& server, const SWCharString& cluster, const SWCharString& serverName) {
    AbstractNewServerHandler::addServices(server, cluster, serverName);
    BagSet services;
    if (!getServices()->query(queryOf({{WP_SI_CLUSTER_NAME_N, cluster}, {SERVER_NAME, serverName}}), services)) return;
    FactoryServices factories;
    withFrameworkMemory([&] {
        for (const Bag& service : services) {
            const SWCharString name = textOf(*service, WP_SI_SERVICE_N);
            if (name.size() > FACTORY_SUFFIX_LENGTH && name.ends_with(FACTORY_SUFFIX)) factories.add(service, name);
        }
    });
    if (factories.empty()) return;
    factories.makeOn(server, serverName);
    factories.file();
}

bool VUZServerHandler::getServerIOR(const Bag& server, const Spec& spec, SWCharString& ior) {
    const SWCharString service = spec ? spec->getServiceName() : SWCharString();
    if (service.empty() || service.ends_with(FACTORY_SUFFIX) || !server) {
        return AbstractNewServerHandler::getServerIOR(server, spec, ior);
    }
    const SWCharString name = textOf(*server, SERVER_NAME);
    const SWCharString cluster = textOf(*server, WP_SI_CLUSTER_NAME_N);
    BagSet factories;
    if (!getServices()->query(
            queryOf(
                {{SERVER_NAME, name}, {WP_SI_CLUSTER_NAME_N, cluster}, {WP_SI_SERVICE_N, service + FACTORY_SUFFIX}}),
            factories)) {
        return AbstractNewServerHandler::getServerIOR(server, spec, ior);
    }
    if (factories.size() > 1) TN_FAIL("false", "Should only have one service: %1, %2, %3", name, service, cluster);
    return readText(**factories.begin(), WP_SI_SERVER_IOR_N, ior);
}

void VUZServerHandler::pingServers() {
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    auto* const own = dynamic_cast<ServiceMgr*>(manager.get());
    if (!own) return;
    PingRound round;
    {
        const MRWLockHelper<ServiceMgr> hold(own);
        BagSet bags;
        m_servers->bags(bags);
        withFrameworkMemory([&] {
            for (const Bag& bag : bags) {
                const SWCharString name = textOf(*bag, SERVER_NAME);
                if (!round.firstSighting(name)) continue;
                const SWCharString pingerIor = textOf(*bag, SERVER_PINGER);
                if (!pingerIor.empty()) round.add(name, pingerIor);
            }
        });
    }
    if (round.empty()) return;
    own->getServiceInfo(&round.toPing());
    for (const auto& [server, cookies] : round.toPing()) {
        if (!cookies->empty()) ping(*own, server, round.pingerOf(server), *cookies);
    }
}

}  // namespace Keplibhelper400
