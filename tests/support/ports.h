#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "tnlib/socket.h"

namespace test {

inline constexpr std::uint32_t kLoopback = 0x7F000001;
/// Another address of the loopback network, on which this machine listens as well.
inline constexpr std::uint32_t kOtherLoopback = 0x7F000002;

/// A loopback port that refuses connections until it listens. While it is held, the system gives it to no socket
/// that binds to a port of its choice or connects, but a server that reuses addresses may listen on it: so a server
/// that stops and starts again on a held port finds it free.
struct Port {
    explicit Port(std::uint16_t wanted = 0, std::uint32_t host = kLoopback) {
        if (TNLib400::CSISocket::bind(socket.get(), host, wanted) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot bind port " + std::to_string(wanted));
        }
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
        number = ntohs(address.sin_port);
    }

    TNLib400::ScopedSocket connect() const {
        TNLib400::ScopedSocket client(TNLib400::CSISocket::socket());
        EXPECT_EQ(TNLib400::CSISocket::connectEx(client.get(), u"localhost", number), 0);
        return client;
    }

    TNLib400::ScopedSocket socket{TNLib400::CSISocket::socket()};
    std::uint16_t number;
};

struct Listener : Port {
    explicit Listener(std::uint16_t wanted = 0, std::uint32_t host = kLoopback) : Port(wanted, host) {
        EXPECT_EQ(TNLib400::CSISocket::listen(socket.get(), 128), 0);
    }
};

/// Its queue is full, so the system drops further attempts without an answer.
struct SilentPort : Port {
    SilentPort() {
        TNLib400::CSISocket::listen(socket.get(), 0);
        filler = connect();
        EXPECT_EQ(TNLib400::CSISocket::isReadable(socket.get(), 30), 1);
    }

    TNLib400::ScopedSocket filler;
};

}  // namespace test
