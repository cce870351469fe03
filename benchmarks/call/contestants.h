// The three ways to make a call that are compared. Each has a server, which prints its address and serves until its
// input ends, and a client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace bench {

struct Client {
    std::function<void()> emptyCall;
    /// Sends the sample properties, and returns how many came back.
    std::function<std::uint32_t()> propertiesCall;
};

struct Property {
    std::u16string name;
    std::variant<std::int32_t, bool, double, std::u16string> value;
};

/// Forty, like those of an info object.
std::vector<Property> sampleProperties();

void serveOurs();
Client connectOurs(const std::string& address);

void serveStock();
Client connectStock(const std::string& address);

/// Only the empty call: as many bytes each way, on a bare socket.
void serveTcp();
Client connectTcp(const std::string& address);

}  // namespace bench
