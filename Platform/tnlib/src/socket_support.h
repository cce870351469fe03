// What the sources of CSISocket share.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace TNLib400 {

/// Sets the calling thread's last error to an errno or a CSISocket::Error, and returns -1.
int socketFailure(int error);

class SocketAddress {
public:
    SocketAddress(std::uint32_t address, std::uint16_t port) : m_value{AF_INET, htons(port), {htonl(address)}, {}} {}

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_value); }
    socklen_t size() const { return sizeof m_value; }

private:
    sockaddr_in m_value;
};

}  // namespace TNLib400
