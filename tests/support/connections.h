// The TCP connections of this machine, as /proc/net/tcp lists them.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct TcpConnection {
    std::uint16_t localPort = 0, remotePort = 0;
    /// Open both ways: ESTABLISHED.
    bool established = false;
    /// Bytes received that the owner has not read.
    unsigned long unread = 0;
};

/// Every IPv4 connection and listener of the machine, whoever holds it.
inline std::vector<TcpConnection> tcpConnections() {
    const auto portOf = [](const std::string& address) {
        return static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1), nullptr, 16));
    };
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::vector<TcpConnection> connections;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        connections.push_back({portOf(local), portOf(remote), state == "01",
                               std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16)});
    }
    return connections;
}

}  // namespace test
