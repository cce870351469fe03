/*
 * Starts a small cluster of server processes and logs a client on to it. Farm keeps a slot for
 * each process, and an empty slot means that the process is down: a kill empties it, and a restart
 * fills it with a new Program, which waits for the ready line. The addresses read from such lines
 * go into the commands of programs started later, so the central servers come before the servers
 * that name them. Client logs on at one central server and uses that session for a managed service
 * and its proxy.
 */
#include "servers.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "kepframework/service_mgr.h"
#include "keplibhelper/kep_i_proxy.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/wireob.h"

namespace bench {

using namespace Keplibhelper400;
using TNLib400::SWCharString;

namespace {

// Given to the central servers in their environment and sent by Client at logon, so both sides
// have to use this one constant.
constexpr const char* kPassword = "bench";

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

/// Narrows to the info store, and takes its services from the unmanaged road.
class InfoStoreHelper : public AbstractStubHelper {
public:
    CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) override {
        return KEP_KEPi_InfoStoreEx4::_narrow(object.in());
    }
    void releaseStub(CORBA_Object*&) override {}
};

class InfoStoreHelpers : public IManagedServiceHelperFactory {
public:
    IManagedService::IStubHelper* createHelper() const override { return new InfoStoreHelper; }
};

TNLib400::CSmartRefCountPtr<IServiceMgr> manager() {
    return ServiceMgrFactory::getServiceMgr();
}

}  // namespace

Program::Program(std::vector<std::string> command, const std::vector<std::string>& environment)
    : Process(command, environment) {
    const std::vector<std::string> words = wordsOf(readLine());
    // The line has the form "ready KIND NAME HOST:PORT IOR". A name with a space in it would make
    // six words and count as a failed start.
    if (words.size() != 5 || words[0] != "ready") throw std::runtime_error(command[0] + " did not start");
    name = words[2];
    address = words[3];
    port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

Farm::Farm(std::string cluster, int centrals) : m_cluster(std::move(cluster)) {
    m_centrals.resize(static_cast<std::size_t>(centrals));
    m_centralPorts.assign(static_cast<std::size_t>(centrals), 0);
    // Each central server is told of those started before it: of three, the first gets no peer,
    // the second one and the third two.
    for (std::size_t i = 0; i < m_centrals.size(); ++i) startCentral(i);
}

void Farm::addServer(const std::string& name) {
    // The entry has to exist first, because startServer() finds its slot by name. Names must be
    // unique, as the start would otherwise replace the program of each entry with that name.
    m_servers.emplace_back(name, nullptr);
    startServer(name);
}

void Farm::killServer(const std::string& name) {
    for (auto& [server, program] : m_servers) {
        if (server == name) program.reset();
    }
}

void Farm::restartCentral(std::size_t i) {
    if (!m_centrals.at(i)) startCentral(i);
}

void Farm::restartServer(const std::string& name) {
    for (auto& [server, program] : m_servers) {
        if (server == name && !program) startServer(name);
    }
}

SWCharString Farm::cms(std::size_t i) const {
    // Takes the port from m_centralPorts and not from the Program, so the address can still be
    // asked for while that server is down.
    return TNLib400::SWCharStringFromAnsi("127.0.0.1:" + std::to_string(m_centralPorts.at(i)));
}

void Farm::startCentral(std::size_t i) {
    std::vector<std::string> command = {
        CENTRAL_SERVER, "--time-limit", "600", "--cluster", m_cluster, "--name", "cms" + std::to_string(i),
        "--service",    "c1=Reports"};
    // Port 0 marks a first start, where the program picks its own port. A later start asks for the
    // same one again, so addresses that clients already hold stay valid.
    if (m_centralPorts[i] != 0) command.insert(command.end(), {"--port", std::to_string(m_centralPorts[i])});
    for (const auto& peer : m_centrals) {
        if (peer) command.insert(command.end(), {"--peer", peer->address});
    }
    // The slot is filled only after the new program has reported ready; if that throws, it stays
    // empty and a restart can be tried again.
    m_centrals[i] =
        std::make_unique<Program>(command, std::vector<std::string>{std::string("CENTRAL_SERVER_PASSWORD=") + kPassword,
                                                                    "CENTRAL_SERVER_CLUSTER_KEY=bench-cluster"});
    m_centralPorts[i] = m_centrals[i]->port;
}

void Farm::startServer(const std::string& name) {
    std::vector<std::string> command = {
        ORDINARY_SERVER, "--time-limit", "600",       "--kind",   TNLib400::readableAnsi(kKind),
        "--name",        name,           "--service", "InfoStore"};
    for (const auto& central : m_centrals) {
        if (central) command.insert(command.end(), {"--cms", central->address});
    }
    for (auto& [server, program] : m_servers) {
        if (server == name) program = std::make_unique<Program>(command, std::vector<std::string>{});
    }
}

Client::Client(const Farm& farm, std::size_t central, const ServerSpecPtr& spec) {
    const SWCharString cms = farm.cms(central);
    ServerSpecPtr centralSpec = new ServerSpec(cms, ServerKinds::CMS, cms);
    const KEP_KEPs_LogonEx3_var logon =
        KEP_KEPs_LogonEx3::_narrow(CORBA_Object_var(manager()->getUnmanagedService(u"Logon", centralSpec, u"")));
    if (!logon) throw std::runtime_error("no logon service");
    const std::string credentials = std::string("user:") + kPassword;
    KEP_KEPs_Buffer buffer;
    for (const char c : credentials) buffer.append(static_cast<CORBA_Octet>(c));
    CORBA_String_var answer;
    KEP_KEPs_Buffer_var challenge;
    logon->UserLogonEx3(1200, buffer, u"", answer.out(), challenge.out());
    const CWireObject bag{TNLib400::SAsciiString(answer.in())};
    SWCharString id, failoverToken;
    bag.GetPropString(WP_SI_SESSIONID_N, id);
    bag.GetPropString(WP_SI_FAILOVER_TOKEN_N, failoverToken);
    uri = SWCharString(u"vema:iiop://") + cms + u";SI_SESSIONID=" + id;
    token = cms + u"@" + failoverToken;
    ServerSpecPtr requested = spec;
    service = manager()->getManagedService(u"bench", kService, requested, uri, token, InfoStoreHelpers());
    proxy = new KEP_KEPi_InfoStoreEx4Proxy(service);
}

std::string Client::nameFound(const char16_t* query) const {
    return bench::nameFound(proxy, query);
}

std::string Client::serverName() const {
    return TNLib400::readableAnsi(service->getSvr()->getName());
}

KEP_KEPi_InfoStoreEx4_var plainStore(ServerSpecPtr spec) {
    // The temporary _var releases the general reference once _narrow() has made the typed one that
    // the caller gets.
    return KEP_KEPi_InfoStoreEx4::_narrow(CORBA_Object_var(manager()->getUnmanagedService(kService, spec, u"")));
}

}  // namespace bench
