// A stand-in central server, for trying clients out: it answers for the kind "dmr" on its port and gives out an info
// store (queries one at a time or in a batch, and commits of server objects), a pinger and a logon service. It is
// strict, so that a client's faults show.
//
// usage: central_server [--host 127.0.0.1] [--port N] [--name NAME] [--cluster cluster] [--name-server URI]
//                       [--batch-size 2] [--time-limit SECONDS] [--group ID=MEMBER,...[/SUBGROUP,...]]...
//                       [--service CUID=NAME]... [--peer HOST:PORT]... [--listed-host HOST]
//                       [--endless-answer-to TEXT [--endless-batch 0]]
//
// Without --port it takes one from the system, and without --name it is "central-PORT". Its server object lists it
// as HOST:PORT, the address it listens on, or with --listed-host under another name of its host, as a client may
// name it otherwise than it names itself. Each --peer is a central
// server of the same cluster that runs already: they learn of each other, so that every one lists them all. A user logs
// on with "NAME:PASSWORD", where PASSWORD is the value of the environment variable CENTRAL_SERVER_PASSWORD; without it
// only failover tokens log on. The members of a cluster take each other's failover tokens when they are given the same
// secret in the environment variable CENTRAL_SERVER_CLUSTER_KEY; without it a server takes only its own. Once it serves
// it prints
//     ready dmr NAME HOST:PORT IOR
// To the input line "counters" it answers "counters logons=L failover-logons=F pings=P unknown-ids=K unfreed=U
// batches=B", B the further batches that its iterators were asked for, and to "pings ID" it answers "pings N", the
// number of pings of its session ID. A query whose text holds the TEXT of --endless-answer-to is answered through an
// iterator that never ends: after the results each batch brings as many small server objects of their own as
// --endless-batch says, up to the batch size, or none, and each time it says that more come. It stops at the end of its
// input, on SIGINT or SIGTERM, or after the time limit, and prints "stopped input", "stopped signal" or "stopped time".
#include <cstdlib>
#include <stdexcept>

#include "central_services.h"
#include "keplibhelper/wireobjhelper.h"
#include "program.h"
#include "publication.h"

using namespace cluster;
using namespace Keplibhelper400;
using TNLib400::SWCharString;

namespace {

std::pair<std::string, std::string> splitAt(const std::string& text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return {text, ""};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> items;
    for (std::string rest = text; !rest.empty();) {
        auto [item, more] = splitAt(rest, ',');
        if (!item.empty()) items.push_back(item);
        rest = more;
    }
    return items;
}

/// "101=alpha,beta/102": the group 101 with the servers alpha and beta, and the group 102 inside it.
InfoObject groupFrom(const std::string& text) {
    const auto [id, lists] = splitAt(text, '=');
    const auto [members, subgroups] = splitAt(lists, '/');
    InfoObject group(0, SWCharString(u"group ") + TNLib400::readableWide(id), kServerGroupType);
    group.uid = static_cast<std::uint32_t>(std::stoul(id));
    Keplibhelper400::CWireObject_Array memberList(group.properties.SetPropBag(WP_SI_GROUP_MEMBERS_N));
    for (const std::string& member : listOf(members)) memberList.Append(TNLib400::readableWide(member));
    Keplibhelper400::CWireObject_Array subgroupList(group.properties.SetPropBag(WP_SI_SUBGROUPS_N));
    for (const std::string& subgroup : listOf(subgroups)) subgroupList.Append(std::stoi(subgroup));
    return group;
}

/// "CUID=NAME"
InfoObject serviceFrom(const std::string& text) {
    const auto [cuid, name] = splitAt(text, '=');
    InfoObject service(kServicesFolder, TNLib400::readableWide(name));
    service.properties.SetPropString(WP_SI_CUID_N, TNLib400::readableWide(cuid));
    return service;
}

InfoObject clusterObject(const SWCharString& name) {
    InfoObject cluster(0, name);
    cluster.uid = kClusterObjectId;
    cluster.properties.SetPropString(WP_SI_CLUSTER_NAME_N, name);
    return cluster;
}

InfoObject serverObject(const SWCharString& name, const SWCharString& address, const std::string& ior) {
    InfoObject server(kServersFolder, name);
    server.properties.SetPropString(WP_SI_SERVER_KIND_N, u"dmr");
    server.properties.SetPropString(WP_SI_SERVER_NAME_N, address);
    server.properties.SetPropString(WP_SI_SERVER_IOR_N, TNLib400::readableWide(ior));
    server.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
    return server;
}

/// Makes this server and its peers, the other central servers of its cluster, known to each other.
void joinPeers(CORBA_ORB* orb, Store& store, const std::vector<std::string>& peers, const InfoObject& self) {
    for (const std::string& peer : peers) {
        publish(orb, peer, self);
        for (InfoObject& central : centralServersAt(orb, peer)) {
            if (!sameText(central.name, self.name)) store.put(std::move(central));
        }
    }
}

/// Tells the peers, as far as they still listen, that this server has stopped.
void leavePeers(CORBA_ORB* orb, const std::vector<std::string>& peers, InfoObject self) {
    self.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 0);
    for (const std::string& peer : peers) {
        try {
            publish(orb, peer, self);
        } catch (const std::exception&) {
            // Gone before this server.
        }
    }
}

void fill(Store& store, const Options& options) {
    store.put(clusterObject(options.wide("cluster", "cluster")));
    for (const std::string& group : options.all("group")) store.put(groupFrom(group));
    for (const std::string& service : options.all("service")) store.put(serviceFrom(service));
}

int serve(const Options& options) {
    // Clients may call the services until the process ends, so what they share is never destroyed.
    const char* clusterKey = std::getenv("CENTRAL_SERVER_CLUSTER_KEY");
    static Central* const shared = new Central(clusterKey ? clusterKey : "", options.text("cluster", "cluster"));
    Central& central = *shared;
    central.batchSize = static_cast<std::uint32_t>(options.number("batch-size", 2, 1, 1000));
    central.endlessAnswerTo = options.wide("endless-answer-to", "");
    central.endlessBatchObjects = static_cast<std::uint32_t>(options.number("endless-batch", 0, 0, 1000));
    if (const char* password = std::getenv("CENTRAL_SERVER_PASSWORD")) central.password = password;
    fill(central.store, options);

    const std::string host = options.text("host", "127.0.0.1");
    const CORBA_ORB_var orb = startOrb(host);
    SWCharString name;
    const auto started = startFactory<CentralFactory>(
        host, static_cast<std::uint16_t>(options.number("port", 0, 1, 65535)), true, [&](const std::string& at) {
            name = options.wide("name", "central-" + at.substr(at.rfind(':') + 1));
            return new CentralFactory(orb, name, TNLib400::readableWide(at), options.wide("name-server"), central);
        });
    const OBObjVar<CentralFactory>& factory = started.first;
    const std::string& address = started.second;
    const std::string ior = CORBA_String_var(orb->object_to_string(factory)).in();
    const std::string listed =
        options.has("listed-host") ? options.text("listed-host") + address.substr(address.rfind(':')) : address;
    const InfoObject self = serverObject(name, TNLib400::readableWide(listed), ior);
    central.store.put(self);
    const std::vector<std::string> peers = options.all("peer");
    try {
        joinPeers(orb, central.store, peers, self);
    } catch (...) {
        factory->killServer(0);
        throw;
    }
    say("ready dmr " + TNLib400::readableAnsi(name) + " " + address + " " + ior);

    const std::string reason =
        serveUntilStopped(options.number("time-limit", 0, 0, 86400), [&](const std::string& line) {
            if (line == "counters") say(central.countersLine());
            if (line.starts_with("pings ")) say(central.pingsLine(TNLib400::readableWide(line.substr(6))));
        });
    leavePeers(orb, peers, self);
    factory->killServer(0);
    say("stopped " + reason);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cluster::runProgram("central_server", argc, argv, {}, serve);
}
