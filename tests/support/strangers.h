// Connections that strangers open and hold to a process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/ports.h"
#include "support/process.h"
#include "tnlib/socket.h"

namespace test {

/// Raises this process's soft limit of descriptors within its hard one, for itself and the children that it starts
/// from here on. False when the hard limit is too low.
inline bool allowDescriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

/// Connects `count` times at once to a loopback port, and sends each connection `bytes`. A connection that the port's
/// queue cannot take within the time of a connect fails the test.
inline std::vector<TNLib400::ScopedSocket> holdConnections(std::uint16_t port, int count, std::string_view bytes = {}) {
    std::vector<TNLib400::ScopedSocket> held;
    std::vector<pollfd> pending;
    sockaddr_in address{AF_INET, htons(port), {htonl(kLoopback)}, {}};
    for (int i = 0; i < count; ++i) {
        TNLib400::ScopedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int begun = ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        EXPECT_TRUE(begun == 0 || errno == EINPROGRESS) << "connection " << i << ": " << std::strerror(errno);
        pending.push_back({socket.get(), POLLOUT, 0});
        held.push_back(std::move(socket));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TNLib400::CSISocket::kConnectSeconds);
    while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
        if (::poll(pending.data(), pending.size(), 100) > 0) {
            std::erase_if(pending, [](const pollfd& watch) { return watch.revents != 0; });
        }
    }
    EXPECT_EQ(pending.size(), 0U) << "connections that the port did not take";
    for (const TNLib400::ScopedSocket& socket : held) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        EXPECT_EQ(error, 0) << std::strerror(error);
        ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK);
        if (!bytes.empty()) {
            EXPECT_EQ(TNLib400::CSISocket::send(socket.get(), bytes.data(), bytes.size()), std::ssize(bytes));
        }
    }
    return held;
}

/// The connections that wait in the queue of the loopback port `port` for its process to take them; -1 when nothing
/// listens there.
inline int waitingToBeTakenAt(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const bool isAtPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port;
        // A listening socket counts in its receive queue the connections that wait to be accepted.
        if (isAtPort && state == "0A")
            return static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return -1;
}

}  // namespace test
