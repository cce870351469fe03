#pragma once

#include <string>
#include <vector>

#include "orb/oci.h"
#include "orb/ssl.h"

namespace OB {

/// How the process will connect and listen.
struct TransportPlan {
    struct Acceptor {
        Transport transport;
        /// Empty for every address of the machine.
        std::string host;
        /// Empty for one that the system picks.
        std::string port;
        /// Whether references name the machine, and not one of its addresses.
        bool publishesMachineName;
    };

    /// Neither is empty, and each has the preferred one first.
    std::vector<Transport> connectors;
    std::vector<Acceptor> acceptors;
    /// Null unless SSL was set up.
    FSSL_Context ssl;
};

/// What the properties, the protocol policy and the SSL set-up ask for now. Raises CORBA_INITIALIZE when they leave no
/// way to connect or none to listen, which is so while they ask for SSL alone and it is not set up.
TransportPlan planTransports();

}  // namespace OB
