#include "keplibhelper/boa_address.h"

#include "orb/oci.h"
#include "tnlib/socket.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

template <class Info>
OBObjVar<OCI_AcceptorInfo> findAcceptorInfo(CORBA_BOA* boa, ImplServ_VEMAFactory* factory) {
    if (!boa || !factory) return nullptr;
    for (const auto& acceptor : OBObjVar<OCI_AccRegistry>(boa->get_acc_registry())->get_acceptors()) {
        OBObjVar<Info> info = Info::_narrow(OBObjVar<OCI_AcceptorInfo>(acceptor->get_info()));
        if (info && acceptor->is_local(factory)) return info;
    }
    return nullptr;
}

constexpr auto FindIIOPAcceptorInfo = findAcceptorInfo<OCI_IIOP_AcceptorInfo>;
constexpr auto FindSSLAcceptorInfo = findAcceptorInfo<OCI_SSL_AcceptorInfo>;

bool ResolveHostAddresses(SWCharString& host, std::vector<std::uint32_t>& addresses) {
    if (std::uint32_t dotted = 0; CSISocket::isValidIPAddrString(host, &dotted)) {
        CSISocket::gethostbyaddr(dotted, host);
        addresses.push_back(dotted);
        return true;
    }
    std::vector<std::uint32_t> found;
    if (!CSISocket::gethostbyname(host, found)) return false;
    addresses.insert(addresses.end(), found.begin(), found.end());
    return !found.empty();
}

}  // namespace

bool GetBOAHostAndPort(const CORBA_BOA_var& boa, ImplServ_VEMAFactory* factory, SWCharString& host,
                       std::vector<std::uint32_t>& addresses, std::uint16_t& port) {
    OBObjVar<OCI_AcceptorInfo> info = FindIIOPAcceptorInfo(boa, factory);
    if (!info) info = FindSSLAcceptorInfo(boa, factory);
    if (!info) {
        TN_FAIL("false", "How is this server bound to the orb?  There isn't an acceptor for it.");
        return false;
    }
    SWCharString name = SWCharStringFromAnsi(info->host());
    if (!ResolveHostAddresses(name, addresses)) return false;
    host = name;
    port = info->port();
    return true;
}

void ConvertIPAddress(std::uint32_t address, unsigned char bytes[4]) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(address >> (24 - 8 * i));
}

void ConvertIPAddress(const unsigned char bytes[4], std::uint32_t& address) {
    address = 0;
    for (int i = 0; i < 4; ++i) address = address << 8 | bytes[i];
}

}  // namespace Keplibhelper400
