// How a server makes itself known to a central server: it commits its server object to the central server's info
// store, as any client that has the right to write there would.
#pragma once

#include <string>
#include <vector>

#include "keplibhelper/idl.h"
#include "store.h"

namespace cluster {

/// The URI under which servers ask central servers for the info store.
inline constexpr const char16_t* kDiscoveryUri = u"vema:iiop://;S2SDSCVRY=true";

/// The info store of the central server at "host:port", found through the IOR that its port gives for "dmr". The
/// caller frees it. Throws std::runtime_error when the port gives no IOR, and the ORB's exceptions.
KEP_KEPi_InfoStoreEx3_var infoStoreAt(CORBA_ORB* orb, const std::string& address);

/// Stores `server` in the central server at `address`, or replaces its earlier object. Throws as infoStoreAt(), and
/// KEP_kep_abuse when the central server refuses the object.
void publish(CORBA_ORB* orb, const std::string& address, const InfoObject& server);

/// The server objects of the central servers that the central server at `address` knows. Throws as publish().
std::vector<InfoObject> centralServersAt(CORBA_ORB* orb, const std::string& address);

}  // namespace cluster
