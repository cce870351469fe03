// The operations of CSISocket on the names of hosts and services.

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "posix.h"
#include "socket_support.h"
#include "tnlib/format.h"
#include "tnlib/numbers.h"
#include "tnlib/socket.h"

namespace TNLib400 {
namespace {

/// Takes the result of getaddrinfo() or getnameinfo().
bool lookedUp(int result) {
    switch (result) {
    case 0: return true;
    case EAI_AGAIN: socketFailure(CSISocket::kTryAgain); break;
    case EAI_MEMORY: socketFailure(ENOMEM); break;
    case EAI_SYSTEM: socketFailure(errno); break;
    default: socketFailure(CSISocket::kHostNotFound);
    }
    return false;
}

std::vector<std::uint32_t> distinctAddresses(const addrinfo* list) {
    std::vector<std::uint32_t> addresses;
    for (; list; list = list->ai_next) {
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
    }
    return addresses;
}

std::u16string_view firstLabel(std::u16string_view host) {
    return host.substr(0, host.find(u'.'));
}

bool differOnlyInDomain(std::u16string_view left, std::u16string_view right) {
    return !CSISocket::isValidIPAddrString(left) && !CSISocket::isValidIPAddrString(right) &&
           compareNoCase(firstLabel(left), firstLabel(right)) == 0;
}

enum class Match { No, Maybe, Yes };

Match compareHosts(std::u16string_view left, std::u16string_view right) {
    if (compareNoCase(left, right) == 0) return Match::Yes;
    std::vector<std::uint32_t> lefts, rights;
    if (!CSISocket::gethostbyname(left, lefts) || !CSISocket::gethostbyname(right, rights)) {
        return differOnlyInDomain(left, right) ? Match::Maybe : Match::No;
    }
    const bool shared = std::find_first_of(lefts.begin(), lefts.end(), rights.begin(), rights.end()) != lefts.end();
    return shared ? Match::Yes : Match::No;
}

Match compareServers(std::u16string_view left, std::u16string_view right, std::uint16_t defaultPort) {
    if (compareNoCase(left, right) == 0) return Match::Yes;
    SWCharString leftHost, rightHost;
    std::uint16_t leftPort = defaultPort, rightPort = defaultPort;
    const bool samePort = CSISocket::splitNamePort(left, leftHost, leftPort) &&
                          CSISocket::splitNamePort(right, rightHost, rightPort) && leftPort == rightPort;
    return samePort ? compareHosts(leftHost, rightHost) : Match::No;
}

}  // namespace

bool CSISocket::isValidIPAddrString(std::u16string_view text, std::uint32_t* address) {
    const auto exact = posix::exactText(text);
    in_addr parsed{};
    if (!exact || ::inet_pton(AF_INET, exact->c_str(), &parsed) != 1) return false;
    if (address) *address = ntohl(parsed.s_addr);
    return true;
}

SWCharString CSISocket::dotted(std::uint32_t address) {
    return formatText("%1.%2.%3.%4", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
}

bool CSISocket::gethostbyname(std::u16string_view host, std::vector<std::uint32_t>& addresses) {
    const auto name = posix::exactText(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!lookedUp(name && !name->empty() ? ::getaddrinfo(name->c_str(), nullptr, &hints, &found) : EAI_NONAME)) {
        return false;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    addresses = distinctAddresses(list.get());
    return true;
}

bool CSISocket::gethostbyname(std::u16string_view host, std::uint32_t& address) {
    std::vector<std::uint32_t> addresses;
    if (!gethostbyname(host, addresses)) return false;
    address = addresses.front();
    return true;
}

bool CSISocket::gethostbyname(SWCharString& host) {
    if (!host.empty()) return true;
    std::array<char, NI_MAXHOST> name{};
    if (!lookedUp(::gethostname(name.data(), name.size() - 1) == 0 ? 0 : EAI_SYSTEM)) return false;
    host = readableWide(name.data());
    return true;
}

int CSISocket::gethostbyaddr(std::uint32_t address, SWCharString& host) {
    const SocketAddress peer(address, 0);
    std::array<char, NI_MAXHOST> name{};
    if (!lookedUp(::getnameinfo(peer.get(), peer.size(), name.data(), name.size(), nullptr, 0, NI_NAMEREQD))) return -1;
    host = readableWide(name.data());
    return 0;
}

std::uint16_t CSISocket::getportbyname(const SAnsiString& service, std::uint16_t fallback) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 4096> storage{};
    if (!service.empty()) ::getservbyname_r(service.c_str(), "tcp", &entry, storage.data(), storage.size(), &found);
    return found ? ntohs(static_cast<std::uint16_t>(found->s_port)) : fallback;
}

bool CSISocket::splitNamePort(std::u16string_view text, SWCharString& host, std::uint16_t& port) {
    const std::size_t colon = text.find(u':');
    const bool valid = colon == text.npos || SWCharStringConv::FromString(text.substr(colon + 1), port);
    host = SWCharString(text.substr(0, colon));
    return valid;
}

bool CSISocket::matchhosts(std::u16string_view left, std::u16string_view right, std::uint16_t defaultPort,
                           bool* mayMatch) {
    const Match match = compareServers(left, right, defaultPort);
    if (mayMatch) *mayMatch = match == Match::Maybe;
    return match == Match::Yes;
}

}  // namespace TNLib400
