// This process's connect(), which follows the detours of relay.h and leaves every other connection as it is.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <mutex>

#include "support/relay.h"

namespace {

std::mutex g_lock;
std::map<std::uint16_t, std::uint16_t> g_detours;

using Connect = int (*)(int, const sockaddr*, socklen_t);

Connect systemConnect() {
    static const Connect found = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    return found;
}

/// The port that a connection to loopback `port` goes to, 0 for none.
std::uint16_t detourOf(std::uint16_t port) {
    const std::lock_guard<std::mutex> guard(g_lock);
    const auto found = g_detours.find(port);
    return found == g_detours.end() ? 0 : found->second;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int connect(int socket, const sockaddr* address, socklen_t size) {
    if (address && address->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
        sockaddr_in target;
        std::memcpy(&target, address, sizeof target);
        const std::uint16_t to =
            target.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? detourOf(ntohs(target.sin_port)) : 0;
        if (to != 0) {
            target.sin_port = htons(to);
            return systemConnect()(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    }
    return systemConnect()(socket, address, size);
}

namespace test {

Detour::Detour(std::uint16_t from, std::uint16_t to) : m_from(from) {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_detours[from] = to;
}

Detour::~Detour() {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_detours.erase(m_from);
}

}  // namespace test
