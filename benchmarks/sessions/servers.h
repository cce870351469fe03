// The example cluster's programs, each in a process of its own, and a managed info store on them, for the benchmarks
// of managed services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kepframework/managed_service.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/idl.h"
#include "support/managed_client.h"
#include "support/process.h"
#include "tnlib/strings.h"

namespace bench {

inline constexpr const char16_t* kKind = u"pageserver";
inline constexpr const char16_t* kService = u"InfoStore";
using test::kServerQuery;
using test::kServiceQuery;
using test::nameFound;

/// A program of the cluster that has said it is ready. It is killed when the object ends.
struct Program : test::Process {
    /// Throws std::runtime_error when the program does not start.
    Program(std::vector<std::string> command, const std::vector<std::string>& environment);

    std::string name;
    /// "127.0.0.1:PORT"
    std::string address;
    std::uint16_t port = 0;
};

/// Central servers of one cluster, each a peer of the others, and ordinary servers of the kind kKind that offer an info
/// store and are published to all of them. Any of them can be killed and started again on its port.
class Farm {
public:
    /// Each farm of a program needs a cluster name of its own.
    Farm(std::string cluster, int centrals);

    void addServer(const std::string& name);
    void killCentral(std::size_t i) { m_centrals.at(i).reset(); }
    void killServer(const std::string& name);
    /// Starts what is down again, on its port.
    void restartCentral(std::size_t i);
    void restartServer(const std::string& name);

    /// The central server `i` as the client names it, "127.0.0.1:PORT".
    TNLib400::SWCharString cms(std::size_t i) const;
    std::size_t centralCount() const { return m_centralPorts.size(); }

private:
    void startCentral(std::size_t i);
    void startServer(const std::string& name);

    std::string m_cluster;
    std::vector<std::unique_ptr<Program>> m_centrals;
    std::vector<std::uint16_t> m_centralPorts;
    std::vector<std::pair<std::string, std::unique_ptr<Program>>> m_servers;
};

/// A user's session at the central server `central` of the farm, a managed info store inside it, and its proxy.
struct Client {
    /// Throws what the service manager throws.
    Client(const Farm& farm, std::size_t central, const Keplibhelper400::ServerSpecPtr& spec);

    /// The name of the one object that the query finds through the proxy, or a text that says what it found.
    std::string nameFound(const char16_t* query) const;
    /// The name of the server that the service is on now.
    std::string serverName() const;

    TNLib400::SWCharString uri;
    TNLib400::SWCharString token;
    TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService> service;
    KEP_KEPi_InfoStoreEx4_var proxy;
};

/// The info store of `spec`'s server, asked for without a session and nothing kept: a plain stub.
KEP_KEPi_InfoStoreEx4_var plainStore(Keplibhelper400::ServerSpecPtr spec);

}  // namespace bench
