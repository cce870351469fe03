// The SOCKS servers through which connections reach this machine. docs/transport.md lists the values.
#pragma once

#include <cstdint>
#include <string_view>

#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// A version or a port that cannot be read is 0.
struct Registry_SocksServer {
    std::int32_t version = 0;
    SWCharString host;
    std::uint16_t port = 0;
    bool authenticates = false;
    SWCharString userName;
    SWCharString password;
};

using Registry_SocksServers = SIArray<Registry_SocksServer>;

/// The machine's list of SOCKS servers, read afresh at each Get(), like any Registry key.
class KEP_API SocksServerRegistry : public CompanyRegistry {
public:
    explicit SocksServerRegistry(std::u16string_view subKey);

    /// Replaces `servers` by the configured ones, in their order. False when there are none.
    bool Get(Registry_SocksServers& servers) const;
};

}  // namespace TNLib400
