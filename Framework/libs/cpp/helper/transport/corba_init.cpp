#include "keplibhelper/corba_init.h"

#include <algorithm>
#include <string>

#include "orb/orb.h"
#include "orb/properties.h"
#include "orb/socks.h"
#include "tnlib/numbers.h"
#include "tnlib/socks_registry.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

bool hasKnownVersion(const Registry_SocksServer& server) {
    return server.version == 4 || server.version == 5;
}

std::string loginOf(const Registry_SocksServer& server) {
    if (server.version != 5 || !server.authenticates) return {};
    return SOCKS::escape(SAnsiStringFromWide(server.userName)) + ':' +
           SOCKS::escape(SAnsiStringFromWide(server.password)) + '@';
}

std::string listOf(const Registry_SocksServers& servers) {
    std::string list(SOCKS::kScheme);
    for (const Registry_SocksServer& server : servers) {
        if (&server != servers.begin()) list += '&';
        appendNumber(list, server.version);
        list += ';' + loginOf(server) + SAnsiStringFromWide(server.host) + ':';
        appendNumber(list, server.port);
    }
    return list;
}

}  // namespace

bool CORBA_Init::WasInitialized() {
    return !CORBA_is_nil(CORBA_ORB_var(CORBA_ORB::_OB_instance()));
}

void CORBA_Init::AddSocksProperty() {
    TN_ASSERT(!WasInitialized(), "Trying to tell the orb about the socks server after the ORB was created.");
    Registry_SocksServers servers;
    if (!SocksServerRegistry(u"").Get(servers)) return;
    if (!std::ranges::all_of(servers, hasKnownVersion)) return TN_FAIL("Invalid socks version");
    OBProperties::instance()->setProperty(SOCKS::kInboundProperty, listOf(servers));
}

}  // namespace Keplibhelper400
