#include "engine/transports.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/omni.h"
#include "ssl_context.h"

#include <omniORB4/internal/objectAdapter.h>
#include <omniORB4/internal/transportRules.h>
#include <omniORB4/sslContext.h>

namespace OB {
namespace {

std::atomic<bool> g_connectsBySsl{false};

/// Takes the place of all that the engine would set up from its own files and options.
class EngineSslContext final : public sslContext {
public:
    explicit EngineSslContext(FSSL_Context context) : m_context(std::move(context)) {
        // The engine sets the info callback of its SSL contexts itself, after set_certificate().
        info_callback = SslContext::traceRefusal;
    }

private:
    void set_certificate() override { m_context->configure(*get_SSL_CTX()); }
    int set_verify_mode() override { return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT; }
    void set_privatekey() override {}
    void set_CA() override {}
    void set_DH() override {}
    void set_ephemeralRSA() override {}
    void seed_PRNG() override {}

    FSSL_Context m_context;
};

class EveryAddress final : public omni::transportRules::Rule {
public:
    EveryAddress() : Rule("*") {}
    CORBA::Boolean match(const char*) override { return true; }
};

const char* nameOf(Transport transport) {
    return transport == Transport::Ssl ? "ssl" : "tcp";
}

void imposeConnectors(const std::vector<Transport>& connectors) {
    CORBA::StringSeq names;
    names.length(static_cast<CORBA::ULong>(connectors.size()));
    for (CORBA::ULong i = 0; i < names.length(); ++i) names[i] = nameOf(connectors[i]);
    omni::transportRules::clientRules().reset();
    omni::transportRules::clientRules().addRule(new EveryAddress, names);
    g_connectsBySsl = std::ranges::find(connectors, Transport::Ssl) != connectors.end();
}

void imposeAcceptors(const std::vector<TransportPlan::Acceptor>& acceptors) {
    using Options = omni::omniObjAdapter::Options;
    Options& options = omni::omniObjAdapter::options;
    for (const Options::EndpointURI* foreign : options.endpoints) delete foreign;
    options.endpoints.clear();
    for (const TransportPlan::Acceptor& acceptor : acceptors) {
        const std::string uri =
            std::string("giop:") + nameOf(acceptor.transport) + ":" + acceptor.host + ":" + acceptor.port;
        options.endpoints.push_back(new Options::EndpointURI{uri.c_str(), /*no_publish=*/false});
    }
    options.publish = CORBA::string_dup(acceptors.front().publishesMachineName ? "hostname" : "addr");
}

}  // namespace

void prepareTransports(const TransportPlan& plan) {
    delete std::exchange(sslContext::singleton, plan.ssl ? new EngineSslContext(plan.ssl) : nullptr);
}

void imposeTransports(const TransportPlan& plan) {
    imposeConnectors(plan.connectors);
    imposeAcceptors(plan.acceptors);
}

bool connectsBySsl() {
    return g_connectsBySsl;
}

}  // namespace OB
