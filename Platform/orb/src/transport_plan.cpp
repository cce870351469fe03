#include "transport_plan.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "orb/exceptions.h"
#include "orb/orb.h"
#include "orb/profiles.h"
#include "orb/properties.h"
#include "ssl_context.h"
#include "tnlib/socket.h"
#include "tnlib/strings.h"

namespace OB {
namespace {

using namespace TNLib400;

std::string property(std::string_view name) {
    return OBProperties::instance()->getProperty(name).value_or("");
}

/// White space around a property's text, as a settings file may hold, does not count.
std::string trimmedProperty(std::string_view name) {
    return std::string(trimmed(property(name)));
}

bool isSwitchedOn(std::string_view name) {
    return trimmedProperty(name) != "false";
}

bool policyAllows(std::uint32_t protocol) {
    const CORBA_Policy_var policy = CORBA_ORB_var(CORBA_ORB::_OB_instance())->_OB_policy(OB_PROTOCOL_POLICY);
    const OBObjVar<OB_ProtocolPolicy> only = OB_ProtocolPolicy::_narrow(policy);
    return !only || only->tag() == protocol;
}

std::string dottedAddressOf(const std::string& host) {
    std::uint32_t address = 0;
    if (!CSISocket::gethostbyname(SWCharStringFromAnsi(host), address)) return host;
    return SAsciiStringFromWide(CSISocket::dotted(address));
}

/// The port text as the engine takes it. The engine itself would listen on a port of its own choice for some texts that
/// name no port, such as 65536, and refuse others without naming the port. White space around the digits, as a
/// settings file may hold, does not count.
std::string portOf(const std::string& name) {
    const std::string text = property(name);
    const std::string_view digits = trimmed(text);
    if (digits.empty()) return {};
    std::uint16_t port = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, port);
    if (error == std::errc() && stop == end && port != 0) return std::to_string(port);
    throw CORBA_INITIALIZE("The port \"" + text + "\" of " + name +
                           " is no port: a port is a number from 1 to 65535, and without the property the system "
                           "picks one");
}

/// With or without a zone, as in fe80::1%eth0.
bool isIpv6Address(const std::string& text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &address) == 1;
}

/// The engine cannot listen on an IPv6 address without its brackets, and would say only that its transport failed.
std::string hostOf(const std::string& name) {
    std::string host = trimmedProperty(name);
    if (!isIpv6Address(host)) return host;
    throw CORBA_INITIALIZE("The host \"" + host + "\" of " + name +
                           " is an IPv6 address, which the ORB takes only in brackets: write it as [" + host + "]");
}

TransportPlan::Acceptor acceptor(Transport transport, const std::string& prefix) {
    const std::string host = hostOf(prefix + "host");
    const std::string numeric = trimmedProperty(prefix + "numeric");
    return {transport, numeric == "true" ? dottedAddressOf(host) : host, portOf(prefix + "port"),
            host.empty() && numeric == "false"};
}

std::vector<Transport> connectors(bool hasSsl) {
    std::vector<Transport> chosen;
    if (hasSsl && isSwitchedOn("ooc.fssl.add_fssl_connector") && policyAllows(FSSLIOP_TAG_FREESSL_IOP)) {
        chosen.push_back(Transport::Ssl);
    }
    if (isSwitchedOn("ooc.orb.add_iiop_connector") && policyAllows(IOP_TAG_INTERNET_IOP)) {
        chosen.push_back(Transport::Plain);
    }
    return chosen;
}

std::vector<TransportPlan::Acceptor> acceptors(bool hasSsl) {
    std::vector<TransportPlan::Acceptor> chosen;
    if (isSwitchedOn("ooc.boa.add_iiop_acceptor")) chosen.push_back(acceptor(Transport::Plain, "ooc.boa."));
    if (hasSsl && isSwitchedOn("ooc.fssl.add_fssl_acceptor")) chosen.push_back(acceptor(Transport::Ssl, "ooc.fssl."));
    return chosen;
}

}  // namespace

TransportPlan planTransports() {
    const FSSL_Context ssl = currentSslContext();
    TransportPlan plan{connectors(ssl != nullptr), acceptors(ssl != nullptr), ssl};
    if (plan.connectors.empty() || plan.acceptors.empty()) {
        throw CORBA_INITIALIZE(ssl ? "Every transport is switched off"
                                   : "Plain IIOP is switched off, and SSL has not been set up");
    }
    return plan;
}

}  // namespace OB
