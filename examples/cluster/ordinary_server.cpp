// An ordinary server of any kind: its factory answers IOR requests on its port and/or is registered in the name
// service, and it publishes itself to central servers, whose info stores then list it.
//
// usage: ordinary_server --kind KIND --name NAME [--host 127.0.0.1] [--port N | --no-port] [--name-server URI]
//                        [--context CONTEXT] [--cms HOST:PORT]... [--service NAME]... [--admin-service NAME]...
//                        [--property NAME=VALUE]... [--disabled] [--extended] [--refuse] [--time-limit SECONDS]
//
// Without --port it takes one from the system; with --no-port it needs --name-server. A --property value that is an
// integer is a long, any other a text; its name must be one that every process knows. "--service InfoStore" offers an
// info store that holds one server object, named after this server and of its kind, so that a client can tell which
// server answered. --extended makes the factory of the extended interface, which exchanges cookies; --refuse makes it
// refuse every service. Once it serves it prints
//     ready KIND NAME HOST:PORT IOR
// (HOST:PORT is "-" with --no-port). To the input line "counters" it answers "counters pings=P services=S unfreed=U",
// U being the info stores and iterators not yet freed; to "pinged" with "pinged ID ID ...", the distinct ids (session
// ids or cookies) that came with its pings, sorted; and to "requests" with a line "request\tSERVICE\tURI\tCOOKIE" for
// each service asked for so far, then "requests COUNT". It stops as the central server does, and then tells the
// central servers that it is no longer alive.
#include <charconv>
#include <memory>
#include <stdexcept>

#include "ordinary_services.h"
#include "program.h"
#include "publication.h"

using namespace cluster;
using namespace Keplibhelper400;
using TNLib400::SWCharString;

namespace {

constexpr std::int32_t kFirstNumberedId = 0x1000000;

/// NAME=VALUE as a property of `server`.
void addProperty(InfoObject& server, const std::string& assignment) {
    const std::size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    const std::int32_t id = CWireObject::LookupProperty(TNLib400::readableWide(name));
    if (equals == std::string::npos || id <= 0 || id >= kFirstNumberedId) {
        throw std::invalid_argument("--property wants a known NAME=VALUE, not " + assignment);
    }
    const std::string value = assignment.substr(equals + 1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (!value.empty() && error == std::errc() && end == value.data() + value.size()) {
        server.properties.SetPropLong(id, number);
    } else {
        server.properties.SetPropString(id, TNLib400::readableWide(value));
    }
}

InfoObject serverObject(const Options& options, const std::string& address, const std::string& ior) {
    InfoObject server(kServersFolder, options.wide("name"));
    server.properties.SetPropString(WP_SI_SERVER_KIND_N, options.wide("kind"));
    server.properties.SetPropString(WP_SI_SERVER_NAME_N, TNLib400::readableWide(address));
    server.properties.SetPropString(WP_SI_SERVER_IOR_N, TNLib400::readableWide(ior));
    server.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
    server.properties.SetPropBoolean(WP_SI_DISABLED_N, options.has("disabled"));
    server.properties.SetPropDateTime(WP_SI_TIMESTAMP_N, TNLib400::SDateTime::GetCurrentDateTime());
    for (const std::string& property : options.all("property")) addProperty(server, property);
    return server;
}

std::vector<SWCharString> widened(const std::vector<std::string>& texts) {
    std::vector<SWCharString> wide;
    wide.reserve(texts.size());
    for (const std::string& text : texts) wide.push_back(TNLib400::readableWide(text));
    return wide;
}

template <class Factory>
OrdinaryFactory* makeFactory(CORBA_ORB* orb, const Options& options, const std::string& address) {
    Offer offer{widened(options.all("service")), widened(options.all("admin-service")), options.has("refuse")};
    const SWCharString interfaceSpec = address == "-" ? SWCharString() : TNLib400::readableWide(address);
    return new Factory(orb, options.wide("name"), options.wide("kind"), options.wide("name-server"),
                       options.wide("context"), interfaceSpec, std::move(offer));
}

/// Tells each central server, as far as it still listens, that this server has stopped.
void withdraw(CORBA_ORB* orb, const std::vector<std::string>& centralServers, InfoObject server) {
    server.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 0);
    for (const std::string& central : centralServers) {
        try {
            publish(orb, central, server);
        } catch (const std::exception&) {
            // Gone before this server: it lists nobody any more.
        }
    }
}

int serve(const Options& options) {
    if (options.text("kind").empty() || options.text("name").empty()) throw std::invalid_argument("--kind and --name");
    const std::string host = options.text("host", "127.0.0.1");
    const CORBA_ORB_var orb = startOrb(host);
    const auto started = startFactory<OrdinaryFactory>(
        host, static_cast<std::uint16_t>(options.number("port", 0, 1, 65535)), !options.has("no-port"),
        [&](const std::string& at) {
            return options.has("extended") ? makeFactory<ExtendedFactory>(orb, options, at)
                                           : makeFactory<OrdinaryFactory>(orb, options, at);
        });
    const OBObjVar<OrdinaryFactory>& factory = started.first;
    const std::string& address = started.second;
    const std::string ior = CORBA_String_var(orb->object_to_string(factory)).in();
    const InfoObject server = serverObject(options, address, ior);
    const std::vector<std::string> centralServers = options.all("cms");
    try {
        for (const std::string& central : centralServers) publish(orb, central, server);
    } catch (...) {
        factory->killServer(0);
        throw;
    }
    say("ready " + options.text("kind") + " " + options.text("name") + " " + address + " " + ior);

    const std::string reason =
        serveUntilStopped(options.number("time-limit", 0, 0, 86400), [&](const std::string& line) {
            if (line == "counters") say(factory->countersLine());
            if (line == "pinged") say(factory->pingedLine());
            if (line == "requests") {
                for (const std::string& request : factory->requestLines()) say(request);
            }
        });
    withdraw(orb, centralServers, server);
    factory->killServer(0);
    say("stopped " + reason);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cluster::runProgram("ordinary_server", argc, argv, {"no-port", "disabled", "extended", "refuse"}, serve);
}
