#include "engine/endpoints.h"

#include <string_view>
#include <utility>

#include "engine/omni.h"
#include "engine/servants.h"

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

}  // namespace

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
