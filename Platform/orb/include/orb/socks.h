// TCP connections through SOCKS servers of version 4 or 5. No text of an exception or a trace shows a password.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tnlib/export.h"

namespace SOCKS {

struct Server {
    int version = 5;
    /// Empty for a server that asks for none.
    std::string user;
    std::string password;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const Server&) const = default;
};

/// The first is reached directly, and each of the others through the one before it.
using Chain = std::vector<Server>;

inline constexpr std::string_view kScheme = "socks://";
/// The property with the chain through which this process is reached from outside: a URI without its target.
inline constexpr std::string_view kInboundProperty = "ooc.orb.inboundSocksServer";

/// A host, or a host behind SOCKS servers: "socks://5;user:password@first:1080&4;second:1080/host".
class KEP_API URI {
public:
    struct KEP_API SyntaxError : std::runtime_error {
        using runtime_error::runtime_error;
    };

    /// Any text without "://" is a host. Throws SyntaxError, and then changes nothing.
    void parse(std::string_view text);

    bool usesSocks() const { return !m_mechanisms.empty(); }
    const std::string& targetHost() const { return m_targetHost; }
    const Chain& mechanisms() const { return m_mechanisms; }

private:
    std::string m_targetHost;
    Chain m_mechanisms;
};

/// A user name or a password as it stands in a URI.
KEP_API std::string escape(std::string_view text);

/// Connects `socket` to the target through `chain`, which must not be empty, and takes the time that passed off
/// `timeLeft`. Raises CORBA_SOCKS_SERVER or CORBA_SOCKS_NEGOTIATION.
KEP_API void negotiateConnection(int socket, const Chain& chain, const std::string& targetHost, std::uint16_t port,
                                 std::chrono::milliseconds& timeLeft);

/// Whether the reference says that its object is behind a firewall. That is traced, because calls will try the direct
/// way all the same. A damaged text raises a system exception.
KEP_API bool obtainFirewall(std::string_view iorText);

}  // namespace SOCKS

namespace OBFirewall {

/// Sets `chosen` to the servers of `mechanisms` that this process has to go through: all but those at the front that
/// it is itself behind. False when none is left.
KEP_API bool GetConnectingFirewall(const SOCKS::Chain& mechanisms, SOCKS::Chain& chosen);

}  // namespace OBFirewall
