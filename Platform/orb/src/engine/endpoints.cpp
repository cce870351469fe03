#include "engine/endpoints.h"

#include <string>
#include <string_view>
#include <utility>

#include "engine/omni.h"
#include "engine/servants.h"
#include "tnlib/socket.h"

#include <omniORB4/callHandle.h>
#include <omniORB4/internal/objectAdapter.h>
#include <omniORB4/omniURI.h>

namespace OB {
namespace {

constinit thread_local omniCallHandle* t_request = nullptr;

/// Reads "giop:tcp:HOST:PORT" or "giop:ssl:HOST:PORT".
std::optional<Endpoint> endpointFrom(const char* text) {
    constexpr std::string_view kPlainPrefix = "giop:tcp:";
    const std::string_view uri = text ? text : "";
    const bool isPlain = uri.starts_with(kPlainPrefix);
    if (!isPlain && !uri.starts_with("giop:ssl:")) return std::nullopt;

    CORBA::UShort port = 0;
    const CORBA::String_var host = omni::omniURI::extractHostPort(text + kPlainPrefix.size(), port);
    if (!host.in()) return std::nullopt;
    return Endpoint{isPlain ? Transport::Plain : Transport::Ssl, host.in(), port};
}

/// Why the system does not let a socket be bound to `endpoint` now, or nothing.
std::optional<std::string> bindingRefusal(const Endpoint& endpoint) {
    using TNLib400::CSISocket;
    std::uint32_t address = CSISocket::kAnyAddress;
    const TNLib400::SWCharString host = TNLib400::SWCharStringFromAnsi(endpoint.host);
    if (!host.empty() && !CSISocket::gethostbyname(host, address)) return "the host is not known";
    const TNLib400::ScopedSocket trial(CSISocket::socket());
    if (trial && CSISocket::bind(trial.get(), address, endpoint.port) == 0) return std::nullopt;
    return TNLib400::readableAnsi(CSISocket::getLastErrorStr());
}

std::string described(const Endpoint& endpoint, const std::string& refusal) {
    return std::string(endpoint.transport == Transport::Ssl ? "for SSL on " : "on ") + "port " +
           std::to_string(endpoint.port) + " of " + (endpoint.host.empty() ? "every address" : endpoint.host) + ": " +
           refusal;
}

}  // namespace

std::string refusedEndpoints() {
    std::string refused;
    for (const auto* const wanted : omni::omniObjAdapter::options.endpoints) {
        const auto endpoint = endpointFrom(wanted->uri);
        const auto refusal = endpoint ? bindingRefusal(*endpoint) : std::nullopt;
        if (refusal) refused += (refused.empty() ? "" : "; ") + described(*endpoint, *refusal);
    }
    return refused;
}

std::vector<Endpoint> ownEndpoints() {
    openPorts();
    const auto& published = omni::omniObjAdapter::listMyEndpoints();
    std::vector<Endpoint> endpoints;
    for (CORBA::ULong i = 0; i < published.length(); ++i) {
        if (auto endpoint = endpointFrom(published[i])) endpoints.push_back(std::move(*endpoint));
    }
    return endpoints;
}

CallerScope::CallerScope(omniCallHandle& request) : m_outer(std::exchange(t_request, &request)) {}

CallerScope::~CallerScope() {
    t_request = m_outer;
}

std::optional<Endpoint> CallerScope::caller() {
    return endpointFrom(t_request ? t_request->peeraddress() : nullptr);
}

}  // namespace OB
