// The ends of the engine's connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orb/oci.h"

class omniCallHandle;

namespace OB {

struct Endpoint {
    Transport transport;
    std::string host;
    std::uint16_t port;
};

/// Where the process listens, as its references say it. This opens the ports.
std::vector<Endpoint> ownEndpoints();

/// Each endpoint that the engine is told to listen on and that the system refuses now, with the system's reason, as
/// "on port 2809 of 127.0.0.1: Address already in use", joined by "; ". Empty when there is none.
std::string refusedEndpoints();

/// Marks the request that this thread serves, until the end of the scope.
class CallerScope {
public:
    explicit CallerScope(omniCallHandle& request);
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;
    ~CallerScope();

    /// Where that request came from. None outside a scope, and for a request from within the process.
    static std::optional<Endpoint> caller();

private:
    omniCallHandle* m_outer;
};

}  // namespace OB
