// The ORB's ends of the network: where it listens, and where a request comes from. Safe from any thread; every pointer
// returned is the caller's to release.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "orb/object.h"
#include "orb/sequence.h"
#include "tnlib/export.h"

/// The connection that a request came by.
class KEP_API OCI_TransportInfo : public CORBA_Object {
public:
    using InetAddr = std::array<CORBA_Octet, 4>;

    OCI_TransportInfo(InetAddr address, std::uint16_t port) : m_address(address), m_port(port) {}

    /// In the order of the dotted form.
    const InetAddr& remote_addr() const { return m_address; }
    std::uint16_t remote_port() const { return m_port; }

private:
    InetAddr m_address;
    std::uint16_t m_port;
};

/// A port that the ORB listens on, with the host that its references name.
class KEP_API OCI_AcceptorInfo : public CORBA_Object {
public:
    OCI_AcceptorInfo(std::string host, std::uint16_t port) : m_host(std::move(host)), m_port(port) {}

    const std::string& host() const { return m_host; }
    std::uint16_t port() const { return m_port; }

private:
    std::string m_host;
    std::uint16_t m_port;
};

namespace OB {

enum class Transport { Plain, Ssl };

template <class Info, Transport>
class KEP_API InfoOf final : public Info {
public:
    using Info::Info;
    static InfoOf* _narrow(CORBA_Object* object) { return OBDuplicate(dynamic_cast<InfoOf*>(object)); }
};

}  // namespace OB

using OCI_IIOP_TransportInfo = OB::InfoOf<OCI_TransportInfo, OB::Transport::Plain>;
using OCI_SSL_TransportInfo = OB::InfoOf<OCI_TransportInfo, OB::Transport::Ssl>;
using OCI_IIOP_AcceptorInfo = OB::InfoOf<OCI_AcceptorInfo, OB::Transport::Plain>;
using OCI_SSL_AcceptorInfo = OB::InfoOf<OCI_AcceptorInfo, OB::Transport::Ssl>;

/// The ORB's initial reference "OCICurrent".
class KEP_API OCI_Current : public CORBA_Object {
public:
    static OCI_Current* _narrow(CORBA_Object* object) { return OBDuplicate(dynamic_cast<OCI_Current*>(object)); }

    /// Of the request that this thread serves. Raises CORBA_BAD_INV_ORDER when it serves none from the network, and
    /// CORBA_NO_IMPLEMENT when the caller has no IPv4 address.
    OCI_TransportInfo* get_oci_transport_info() const;
};

/// One end where the ORB listens.
class KEP_API OCI_Acceptor : public CORBA_Object {
public:
    explicit OCI_Acceptor(OBObjVar<OCI_AcceptorInfo> info) : m_info(std::move(info)) {}

    /// Whether the object's reference leads to this acceptor. This connects a servant.
    bool is_local(CORBA_Object* object) const;
    OCI_AcceptorInfo* get_info() const { return OBDuplicate(m_info.in()); }

private:
    OBObjVar<OCI_AcceptorInfo> m_info;
};

/// The ends where the object adapter listens.
class KEP_API OCI_AccRegistry : public CORBA_Object {
public:
    /// This opens the ports, unless a servant has already.
    OBObjSeq<OCI_Acceptor> get_acceptors() const;
};
