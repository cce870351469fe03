/*
 * Reads the address of the caller being served and puts a timeout on a remote object. GetClientIP
 * gets the current transport from the ORB and tries it as IIOP, then as SSL.
 */
#include "keplibhelper/remote_calls.h"

#include <exception>

#include "keplibhelper/boa_address.h"
#include "orb/oci.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

OBObjVar<OCI_TransportInfo> currentTransport(CORBA_ORB& orb) {
    const OBObjVar<OCI_Current> current =
        OCI_Current::_narrow(CORBA_Object_var(orb.resolve_initial_references("OCICurrent")));
    return current->get_oci_transport_info();
}

template <class Info>
bool readCaller(OCI_TransportInfo* transport, std::uint32_t& address, std::uint16_t& port) {
    const OBObjVar<Info> info = Info::_narrow(transport);
    // A transport of another kind leaves both outputs untouched, so the next kind can be tried.
    if (!info) return false;
    ConvertIPAddress(info->remote_addr().data(), address);
    port = info->remote_port();
    return true;
}

}  // namespace

bool GetClientIP(CORBA_ORB* orb, std::uint32_t& address, std::uint16_t& port) {
    if (!orb) return false;
    try {
        const OBObjVar<OCI_TransportInfo> transport = currentTransport(*orb);
        const bool isKnown = readCaller<OCI_IIOP_TransportInfo>(transport, address, port) ||
                             readCaller<OCI_SSL_TransportInfo>(transport, address, port);
        if (!isKnown) TN_FAIL("false", "unsupported oci transport type");
        return isKnown;
    } catch (const std::exception&) {
        return false;
    }
}

CORBA_Object_var SetTimeoutOnRemoteObject(CORBA_Object_var object, const CORBA_ORB_var& orb, std::uint32_t timeout) {
    // A null or local object comes back as it is. Otherwise the timeout holds for the returned
    // reference, so callers must go on with that one.
    if (!object || object->_is_local()) return object;
    CORBA_Any milliseconds;
    milliseconds <<= timeout;
    return object->_set_policy_overrides({orb->create_policy(OB_TIMEOUT_POLICY, milliseconds)}, CORBA_ADD_OVERRIDE);
}

}  // namespace Keplibhelper400
