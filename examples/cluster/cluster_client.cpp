// A client of the platform: it logs on at a central server, keeps an info store of a server of the kind that it wants
// in its session, and queries it for the server object that the info store holds. The info store is managed, so a
// call through it goes on to another server when its server dies, and to another central server of the cluster when
// its central server dies.
//
// usage: cluster_client --cms HOST:PORT --kind KIND [--criteria CRITERION] [--user NAME]
//
// The password of the user is the value of the environment variable CLIENT_PASSWORD. After the logon it prints
//     logged on NAME at HOST:PORT
// and then, for each input line "call", the object that the server's info store holds, how many servers of the kind
// the central server's info store lists, and where the session is now:
//     info object NAME kind=KIND from NAME; the central server lists N of the kind; session at HOST:PORT
// or "failed: ..." and why. It ends at the end of its input. A logon that the central server refuses ends it with
//     cluster_client: the logon was refused: REASON
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "kepframework/kepframework.h"
#include "keplibhelper/exception_mapping.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/kep_i_proxy.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/wireob.h"

using namespace Keplibhelper400;
using TNLib400::CSmartRefCountPtr;
using TNLib400::readableAnsi;
using TNLib400::readableWide;
using TNLib400::SWCharString;

namespace {

// README: begin client
/// The first argument of the calls of the central server's logon service and of the info stores.
constexpr std::int32_t kTag = 1200;

/// Narrows what a server gives to an info store.
struct InfoStoreHelper : AbstractStubHelper {
    CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) override {
        return KEP_KEPi_InfoStoreEx4::_narrow(object.in());
    }
    void releaseStub(CORBA_Object*&) override {}
};
struct InfoStoreHelpers : IManagedServiceHelperFactory {
    IManagedService::IStubHelper* createHelper() const override { return new InfoStoreHelper; }
};

struct Session {
    SWCharString uri;    // "vema:iiop://CMS;SI_SESSIONID=ID"
    SWCharString token;  // "CMS@FAILOVERTOKEN"
};

/// Logs "user:password" on at the central server `cms`; throws std::runtime_error, with the central server's reason,
/// when it is refused.
Session logOn(IServiceMgr& manager, const SWCharString& cms, const std::string& credentials) {
    ServerSpecPtr central = new ServerSpec(cms, ServerKinds::CMS, cms);
    const KEP_KEPs_LogonEx3_var logon =
        KEP_KEPs_LogonEx3::_narrow(CORBA_Object_var(manager.getUnmanagedService(u"Logon", central, u"")));
    if (!logon) throw std::runtime_error("the central server gives no logon service");
    KEP_KEPs_Buffer buffer;
    for (const char c : credentials) buffer.append(static_cast<CORBA_Octet>(c));
    CORBA_String_var answer;
    KEP_KEPs_Buffer_var challenge;
    try {
        if (logon->UserLogonEx3(kTag, buffer, u"", answer.out(), challenge.out()) != KEP_KEPs_S_GRANTED) {
            throw std::runtime_error("the logon was refused");
        }
    } catch (const KEP_kep_abuse& refusal) {  // the central server's reason is the text of its message
        throw std::runtime_error("the logon was refused: " + readableAnsi(getKEPExceptionMsg(refusal)));
    }
    const CWireObject granted{TNLib400::SAsciiString(answer.in())};
    SWCharString id, failoverToken;
    granted.GetPropString(WP_SI_SESSIONID_N, id);
    granted.GetPropString(WP_SI_FAILOVER_TOKEN_N, failoverToken);
    return {u"vema:iiop://" + cms + u";SI_SESSIONID=" + id, cms + u"@" + failoverToken};
}

/// The first object that the query finds, as "NAME kind=KIND", and how many it found.
std::pair<std::string, std::uint32_t> query(KEP_KEPi_InfoStoreEx4& store, const char16_t* text) {
    KEP_KEPi_InfoWireObjects3_var objects;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store.queryEx3(kTag, 0, text, objects.out(), rest.out());
    if (rest) rest->free();  // a batch is enough here
    if (objects->length() == 0) return {"nothing", 0};
    const CWireObject properties{TNLib400::SAsciiString((*objects)[0].propBag.view())};
    SWCharString kind;
    properties.GetPropString(WP_SI_SERVER_KIND_N, kind);
    return {readableAnsi((*objects)[0].name.view()) + " kind=" + readableAnsi(kind), objects->length()};
}

/// The central server of the session that `service` is in: the host and port of its URI.
std::string centralServerOf(const IManagedService& service) {
    const std::string uri = readableAnsi(service.getURI());
    const std::size_t start = uri.find("//") + 2;
    return uri.substr(start, uri.find(';') - start);
}

int run(const SWCharString& cms, const SWCharString& kind, const SWCharString& criteria, const std::string& user) {
    const ServiceMgrFactoryInit serviceManager;  // the first one starts the ORB
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    if (!manager) throw std::runtime_error("the service manager cannot start; the log says why");
    const char* password = std::getenv("CLIENT_PASSWORD");
    const Session session = logOn(*manager, cms, user + ":" + (password ? password : ""));

    // Two info stores in the session: one of a server of the kind that meets the criteria, and the central server's.
    ServerSpecPtr spec = new ServerSpec(u"", kind, cms, u"", criteria, true);
    const CSmartRefCountPtr<IManagedService> service =
        manager->getManagedService(u"", u"InfoStore", spec, session.uri, session.token, InfoStoreHelpers());
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(service);
    ServerSpecPtr centralSpec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const CSmartRefCountPtr<IManagedService> centralService =
        manager->getManagedService(u"", u"InfoStore", centralSpec, session.uri, session.token, InfoStoreHelpers());
    const KEP_KEPi_InfoStoreEx4_var centralStore = new KEP_KEPi_InfoStoreEx4Proxy(centralService);
    std::cout << "logged on " << user << " at " << readableAnsi(cms) << std::endl;

    const SWCharString listed =
        u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = '" + kind +
        u"') ORDER BY SI_NAME ASC";
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "call") continue;
        try {
            const std::string found =
                query(*store, u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16) ORDER BY SI_NAME ASC")
                    .first;
            const std::uint32_t servers = query(*centralStore, listed.c_str()).second;
            std::cout << "info object " << found << " from " << readableAnsi(service->getSvr()->getName())
                      << "; the central server lists " << servers << " of the kind; session at "
                      << centralServerOf(*centralService) << std::endl;
        } catch (const KEPFrameworkException& failure) {
            std::cout << "failed: code " << failure.errCode() << ", " << readableAnsi(failure.toString()) << std::endl;
        } catch (const CORBA_Exception& failure) {
            std::cout << "failed: " << failure.what() << std::endl;
        }
    }
    return 0;
}
// README: end client

/// The value after `--name`, or `otherwise`.
std::string option(int argc, char** argv, const std::string& name, const std::string& otherwise = "") {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name) return argv[i + 1];
    }
    return otherwise;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cms = option(argc, argv, "cms");
    const std::string kind = option(argc, argv, "kind");
    if (cms.empty() || kind.empty()) {
        std::cerr << "usage: cluster_client --cms HOST:PORT --kind KIND [--criteria CRITERION] [--user NAME]\n";
        return 2;
    }
    try {
        return run(readableWide(cms), readableWide(kind), readableWide(option(argc, argv, "criteria")),
                   option(argc, argv, "user", "demo"));
    } catch (const KEPFrameworkException& failure) {
        std::cerr << "cluster_client: code " << failure.errCode() << ", " << readableAnsi(failure.toString()) << '\n';
    } catch (const std::exception& failure) {
        std::cerr << "cluster_client: " << failure.what() << '\n';
    }
    return 1;
}
