/*
 * Tells a servant who is calling and a program where it listens. The caller is taken from the
 * request that the current thread serves, the acceptors from the engine's own endpoints, freshly
 * built at each query. An acceptor recognises an object as local by finding its own host and port
 * in the profiles of the object's IOR.
 */
#include "orb/oci.h"

#include <algorithm>
#include <string_view>

#include "engine/endpoints.h"
#include "orb/exceptions.h"
#include "orb/profiles.h"
#include "tnlib/socket.h"

namespace {

template <class Info>
Info* newInfo(OB::Transport transport, const auto& host, std::uint16_t port) {
    // The transport is a template argument of InfoOf, so a value known at run time has to choose
    // between two types here.
    if (transport == OB::Transport::Ssl) return new OB::InfoOf<Info, OB::Transport::Ssl>(host, port);
    return new OB::InfoOf<Info, OB::Transport::Plain>(host, port);
}

OCI_TransportInfo::InetAddr octetsOf(std::string_view host) {
    // How a socket that listens on every address shows an IPv4 peer.
    constexpr std::string_view kMappedPrefix = "::ffff:";
    if (host.starts_with(kMappedPrefix)) host.remove_prefix(kMappedPrefix.size());

    std::uint32_t address = 0;
    if (!TNLib400::CSISocket::isValidIPAddrString(TNLib400::SWCharStringFromAscii(host), &address)) {
        throw CORBA_NO_IMPLEMENT("The caller has no IPv4 address");
    }
    // The highest octet comes first: 0x0A000001 becomes 10, 0, 0, 1.
    return {CORBA_Octet(address >> 24), CORBA_Octet(address >> 16), CORBA_Octet(address >> 8), CORBA_Octet(address)};
}

bool leadsTo(const IOP_TaggedProfile& profile, const OCI_AcceptorInfo& acceptor) {
    if (profile.tag != IOP_TAG_INTERNET_IOP) return false;
    const IIOP_ProfileBody body = OB::bodyOf(profile);
    // Hosts are compared as they stand, without a lookup, so a name does not match its address. A
    // profile without an SSL port yields an empty optional, which equals no port.
    return body.host == acceptor.host() && (body.port == acceptor.port() || OB::sslPortOf(body) == acceptor.port());
}

}  // namespace

OCI_TransportInfo* OCI_Current::get_oci_transport_info() const {
    const std::optional<OB::Endpoint> caller = OB::CallerScope::caller();
    if (!caller) throw CORBA_BAD_INV_ORDER("This thread serves no request from the network");
    return newInfo<OCI_TransportInfo>(caller->transport, octetsOf(caller->host), caller->port);
}

bool OCI_Acceptor::is_local(CORBA_Object* object) const {
    return object && std::ranges::any_of(object->_OB_ior().profiles,
                                         [this](const auto& profile) { return leadsTo(profile, *m_info.in()); });
}

OBObjSeq<OCI_Acceptor> OCI_AccRegistry::get_acceptors() const {
    OBObjSeq<OCI_Acceptor> acceptors;
    for (const OB::Endpoint& own : OB::ownEndpoints()) {
        acceptors.append(new OCI_Acceptor(newInfo<OCI_AcceptorInfo>(own.transport, own.host, own.port)));
    }
    return acceptors;
}
