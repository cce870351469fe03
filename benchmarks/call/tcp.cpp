/*
 * The floor for the cost of a call: fixed-size messages go back and forth on a loopback socket
 * without any ORB. The server prints its port, takes one connection and answers each request until
 * the client closes.
 */
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "contestants.h"
#include "tnlib/socket.h"

namespace bench {
namespace {

using TNLib400::CSISocket;
using TNLib400::ScopedSocket;

// The GIOP messages of Mirror::nothing().
constexpr std::size_t kRequestSize = 60;
constexpr std::size_t kReplySize = 24;

// Turns off Nagle's algorithm, which could hold small messages back.
void sendAtOnce(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool put(int socket, std::size_t size) {
    // The buffer fits a request, the larger message; `size` must not exceed it.
    const char bytes[kRequestSize] = {};
    return ::send(socket, bytes, size, 0) > 0;
}

bool get(int socket, std::size_t size) {
    char bytes[kRequestSize];
    // Waits for the whole message. A closed connection gives 0, which ends the server's loop.
    return ::recv(socket, bytes, size, MSG_WAITALL) > 0;
}

}  // namespace

void serveTcp() {
    const ScopedSocket listener(CSISocket::socket());
    // Port 0 lets the system choose a free one, which is read back below.
    CSISocket::bind(listener.get(), INADDR_LOOPBACK, 0);
    CSISocket::listen(listener.get(), 1);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
    std::cout << ntohs(address.sin_port) << std::endl;

    const ScopedSocket peer(CSISocket::accept(listener.get()));
    sendAtOnce(peer.get());
    while (get(peer.get(), kRequestSize) && put(peer.get(), kReplySize)) continue;
}

Client connectTcp(const std::string& address) {
    // Shared, so copies of the client use one connection.
    const auto socket = std::make_shared<ScopedSocket>(CSISocket::socket());
    CSISocket::connectEx(socket->get(), u"127.0.0.1", static_cast<std::uint16_t>(std::stoi(address)));
    sendAtOnce(socket->get());
    const auto pingPong = [socket] {
        if (!put(socket->get(), kRequestSize) || !get(socket->get(), kReplySize)) throw std::runtime_error("no answer");
    };
    return {pingPong, {}};
}

}  // namespace bench
