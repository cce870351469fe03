// What the test programs that are clients of managed services share: a stub helper for any interface, the way a
// user logs on at a central server, what the logon's answer makes of the session, and the queries that tell the
// example cluster's info stores apart.
#pragma once

#include <string>
#include <vector>

#include "kepframework/cluster_cache_manager.h"
#include "kepframework/managed_service.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/wireob.h"
#include "tnlib/strings.h"

namespace test {

/// A helper that narrows to `Interface`, taking services from the unmanaged road.
template <class Interface>
class StubHelper : public Keplibhelper400::AbstractStubHelper {
public:
    explicit StubHelper(bool stateful = false) : m_stateful(stateful) {}

    CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) override { return Interface::_narrow(object.in()); }
    void releaseStub(CORBA_Object*&) override {}
    bool isStateful() const override { return m_stateful; }

private:
    const bool m_stateful;
};

template <class Interface>
class HelperFactory : public Keplibhelper400::IManagedServiceHelperFactory {
public:
    explicit HelperFactory(bool stateful = false) : m_stateful(stateful) {}

    Keplibhelper400::IManagedService::IStubHelper* createHelper() const override {
        return new StubHelper<Interface>(m_stateful);
    }

private:
    const bool m_stateful;
};

/// A session as a user's logon at a central server gives it: the URI, which ends with "SI_SESSIONID=" and the id, the
/// failover token, "CMS@TOKEN", and the id.
struct LoggedOn {
    TNLib400::SWCharString uri;
    TNLib400::SWCharString token;
    TNLib400::SWCharString id;
};

/// Asks `logon` to log "NAME:PASSWORD" on; false when it refuses.
inline bool logOnWith(KEP_KEPs_LogonEx3& logon, const std::string& credentials, CORBA_String_var& answer) {
    KEP_KEPs_Buffer buffer;
    for (const char c : credentials) buffer.append(static_cast<CORBA_Octet>(c));
    KEP_KEPs_Buffer_var challenge;
    return logon.UserLogonEx3(1200, buffer, u"", answer.out(), challenge.out()) == KEP_KEPs_S_GRANTED;
}

/// An ordinary server's info store of the example cluster holds one object, named after its server.
inline constexpr const char16_t* kServerQuery =
    u"SELECT SI_SERVER_KIND FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16) ORDER BY SI_NAME ASC";
/// Every central server of the example cluster holds the one service object "Reports".
inline constexpr const char16_t* kServiceQuery =
    u"SELECT SI_NAME FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC";

/// The name of the one object that the query finds, or how many objects it found instead.
inline std::string nameFound(KEP_KEPi_InfoStoreEx4* store, const char16_t* query) {
    KEP_KEPi_InfoWireObjects3_var objects;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    store->queryEx3(1200, 0, query, objects.out(), rest.out());
    if (objects->length() != 1 || rest) return std::to_string(objects->length()) + " objects";
    return TNLib400::readableAnsi((*objects)[0].name.view());
}

/// How a client names a central server: as the server lists itself ("127.0.0.1:PORT"), by another name of its host
/// ("localhost:PORT"), or by its cluster ("@CLUSTER", whose members the client remembers).
enum class Naming { AsListed, ByHostName, ByCluster };

inline const char* nameOf(Naming naming) {
    return naming == Naming::AsListed ? "AsListed" : naming == Naming::ByHostName ? "ByHostName" : "ByCluster";
}

/// The name under which a client that names central servers so calls the one at `address` ("127.0.0.1:PORT") of the
/// cluster `cluster` (without its "@").
inline TNLib400::SWCharString clientNameOf(Naming naming, const std::string& address, const std::string& cluster) {
    switch (naming) {
    case Naming::AsListed: return TNLib400::readableWide(address);
    case Naming::ByHostName: return TNLib400::readableWide("localhost" + address.substr(address.find(':')));
    case Naming::ByCluster: return TNLib400::readableWide("@" + cluster);
    }
    return {};
}

/// Remembers the members of a cluster as a client does, so that it finds them by the cluster's name.
inline void rememberMembers(const std::string& cluster, const std::vector<std::string>& addresses) {
    TNLib400::SWCharString members;
    for (const std::string& address : addresses) members += TNLib400::readableWide(address + ";");
    Keplibhelper400::CDMRClusterCacheManager().UpdateCache(TNLib400::readableWide("@" + cluster), members, false);
}

/// The session of a granted logon's answer, at the central server that the client calls `cms` ("HOST:PORT").
inline LoggedOn sessionOf(const TNLib400::SWCharString& cms, const char* answer) {
    const Keplibhelper400::CWireObject bag{TNLib400::SAsciiString(answer)};
    TNLib400::SWCharString id, failoverToken;
    bag.GetPropString(Keplibhelper400::WP_SI_SESSIONID_N, id);
    bag.GetPropString(Keplibhelper400::WP_SI_FAILOVER_TOKEN_N, failoverToken);
    return {TNLib400::SWCharString(u"vema:iiop://") + cms + u";SI_SESSIONID=" + id, cms + u"@" + failoverToken, id};
}

}  // namespace test
