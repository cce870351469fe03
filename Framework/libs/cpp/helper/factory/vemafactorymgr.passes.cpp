// The two passes of discovery: the search for new servers, and the check of the known ones.
#include <utility>
#include <vector>

#include "keplibhelper/parse_ior.h"
#include "keplibhelper/vemafactorymgr.h"
#include "name_service_library.h"
#include "tnlib/query_string.h"
#include "tnlib/socket.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

/// A servant of this process is asked and never pinged, because writing out its reference would connect it again.
bool needsPing(const CORBA_Object& object, bool direct) {
    return !direct && !object._is_local();
}

/// A server, and the endpoint in its reference. A damaged reference has none, and so does not answer.
struct PingEntry : CSISocket::ServerToPing {
    PingEntry(CORBA_ORB& orb, SWCharString serverName, CORBA_Object_var reference)
        : name(std::move(serverName)), object(std::move(reference)) {
        try {
            SAnsiString iorHost;
            int iorPort = 0;
            ParseIOR(CORBA_String_var(orb.object_to_string(object)), iorHost, iorPort);
            host = SWCharStringFromAnsi(iorHost);
            port = static_cast<std::uint16_t>(iorPort);
        } catch (const CORBA_SystemException& error) {
            TN_TRACE("The reference of the server %1 is damaged: %2", name, error.what());
        }
    }

    SWCharString name;
    CORBA_Object_var object;
};

/// This asks the object, unless it is known to be a factory.
ImplServ_VEMAFactory_var narrowToFactory(CORBA_Object* object) {
    ImplServ_VEMAFactory_var factory;
    try {
        factory = ImplServ_VEMAFactory::_narrow(object);
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("Warning: USING NAMESERVER: Factory::_narrow, CORBA_SystemException [%1]", error.what());
    }
    if (!factory) TN_TRACE("SIWarning: USING NAMESERVER: there is probably a mismatch in the idl");
    return factory;
}

}  // namespace

/// One search. However often it comes across a server, it offers it to the listener once.
class KEP_LOCAL VEMASimpleFactoryMgr::Search {
public:
    Search(VEMASimpleFactoryMgr& mgr, bool direct) : m_mgr(mgr), m_direct(direct) {}

    /// False when the name service lists nothing.
    bool askNameService();
    void askPorts();
    void pingCandidates();

private:
    bool listNameService();
    void considerItem(const Naming_Context_Info& item);
    void consider(const SWCharString& name, const CORBA_Object_var& object);
    bool isFirstSighting(CORBA_Object* object);
    void examine(const PingEntry& entry);
    void offer(const ServDesc& desc);

    VEMASimpleFactoryMgr& m_mgr;
    const bool m_direct;
    SISet<SWCharString> m_sighted;
    SISet<SWCharStringCI> m_offered;
    std::vector<PingEntry> m_toPing;
};

bool VEMASimpleFactoryMgr::Search::askNameService() {
    try {
        return m_mgr.m_hNameServer && listNameService();
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("VEMASimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers Warning: CORBA_SystemException: [%1]",
                 error.what());
    } catch (...) {
        TN_TRACE("VEMASimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers Warning: UNKNOWN EXCEPTION!");
    }
    return false;
}

bool VEMASimpleFactoryMgr::Search::listNameService() {
    const ID_Kind_Struct context = keyOf(SQueryString::WrapWildCardCharsFromString(m_mgr.m_targetContextName));
    const ID_Kind_Struct pattern = keyOf(u"%", SQueryString::WrapWildCardCharsFromString(m_mgr.m_kind));
    const FoundItems found(m_mgr.m_hNameServer, context, pattern);
    if (found.failed()) {
        TN_TRACE(
            "VEMASimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers: cannot find servers specified by [%s:%s] "
            "(%s)\n",
            pattern.id, pattern.kind, NameServiceLibrary::instance().lastError(m_mgr.m_hNameServer).text);
    }
    for (const Naming_Context_Info& item : found.items()) considerItem(item);
    return !found.items().empty();
}

void VEMASimpleFactoryMgr::Search::considerItem(const Naming_Context_Info& item) {
    if (m_mgr.m_kind.compareNoCase(item.key.kind) != 0) TN_FAIL("i_kind.compareNoCase ( item.key.kind ) == 0");
    if (item.isContext) return;
    const SWCharString& context = m_mgr.m_targetContextName;
    const SWCharString id = item.key.id;
    consider(context.empty() || id.empty() ? context + id : context + u'.' + id, item.object);
}

void VEMASimpleFactoryMgr::Search::askPorts() {
    for (const auto& [host, ports] : m_mgr.copyOfMachPorts()) {
        TN_TRACE("VEMASimpleFactoryMgr: USING PORT#: SendPingToNewServers now check the available hostports [%s]",
                 SocksHelpers::masked(host));
        for (const std::uint16_t port : ports) {
            TN_TRACE("VEMASimpleFactoryMgr: USING PORT#: trying [%1:%2]", SocksHelpers::masked(host), port);
            ServDesc desc;
            if (ResolveSocket({host, port}, m_mgr.m_kind.c_str(), m_mgr.m_orb, desc)) consider(desc.name, desc.factory);
        }
    }
}

// Narrowing is a call, so it waits for the ping too.
void VEMASimpleFactoryMgr::Search::consider(const SWCharString& name, const CORBA_Object_var& object) {
    if (!isFirstSighting(object) || m_mgr.m_factoryIndex.Lookup(name)) return;
    if (object && needsPing(*object, m_direct)) {
        m_toPing.emplace_back(*m_mgr.m_orb, name, object);
    } else if (const ServDesc desc{narrowToFactory(object), name}; IsUpServer(desc)) {
        offer(desc);
    }
}

bool VEMASimpleFactoryMgr::Search::isFirstSighting(CORBA_Object* object) {
    if (!object || object->_is_local()) return m_sighted.insert(formatText("%1", object)).second;
    return m_sighted.insert(SWCharStringFromAscii(CORBA_String_var(m_mgr.m_orb->object_to_string(object)).view()))
        .second;
}

void VEMASimpleFactoryMgr::Search::pingCandidates() {
    if (m_toPing.empty()) return;
    TN_TRACE(
        "VEMASimpleFactoryMgr: USING PING: SendPingToNewServers: There are %1 servers to ping, each with timeout %2 "
        "seconds",
        m_toPing.size(), m_mgr.m_pingTimeout);
    CSISocket::ping(m_toPing, m_mgr.m_pingTimeout);
    for (const PingEntry& entry : m_toPing) examine(entry);
}

void VEMASimpleFactoryMgr::Search::examine(const PingEntry& entry) {
    if (!entry.alive) {
        TN_TRACE(
            "VEMASimpleFactoryMgr: USING PING: SendPingToNewServers: Ping determined that server at host [%1,] port "
            "[%2] is down",
            entry.host, entry.port);
        return;
    }
    TN_TRACE("VEMASimpleFactoryMgr: USING PING: SendPingToNewServers: Ping determined that server [%1:%2] is up",
             entry.host, entry.port);
    const ServDesc desc{narrowToFactory(entry.object), entry.name};
    const bool isUp = IsUpServer(desc);
    TN_TRACE("VEMASimpleFactoryMgr: USING PING: SendPingToNewServers: non_existent determined that server [%1] is %2",
             desc.name, isUp ? "up" : "down");
    if (isUp) offer(desc);
}

void VEMASimpleFactoryMgr::Search::offer(const ServDesc& desc) {
    if (m_offered.insert(desc.name).second) m_mgr.InsertAndUpdateUpServer(desc);
}

bool VEMASimpleFactoryMgr::searchForServers(bool direct) {
    TN_TRACE("VEMASimpleFactoryMgr: SendPingToNewServers [IN]: now check the naming service");
    Search search(*this, direct);
    const bool found = search.askNameService();
    search.askPorts();
    search.pingCandidates();
    TN_TRACE("VEMASimpleFactoryMgr: SendPingToNewServers [OUT]");
    return found;
}

/// One check.
class KEP_LOCAL VEMASimpleFactoryMgr::Check {
public:
    Check(VEMASimpleFactoryMgr& mgr, bool direct) : m_mgr(mgr), m_direct(direct) {}

    void consider(const SWCharString& name);
    void pingServers();
    bool removedAll() const { return m_removedAll; }

private:
    void examine(const PingEntry& entry);

    VEMASimpleFactoryMgr& m_mgr;
    const bool m_direct;
    std::vector<PingEntry> m_toPing;
    bool m_removedAll = true;
};

void VEMASimpleFactoryMgr::Check::consider(const SWCharString& name) {
    ServDesc desc;
    if (!m_mgr.m_factoryIndex.Lookup(name, desc)) return;
    if (needsPing(*desc.factory, m_direct)) {
        m_toPing.emplace_back(*m_mgr.m_orb, desc.name, desc.factory);
        TN_TRACE("VEMASimpleFactoryMgr::SendPingToAllServers:  There are %1 servers in map.", m_toPing.size());
    } else if (!IsUpServer(desc)) {
        m_removedAll &= m_mgr.RemoveAndUpdateDownServer(desc);
    }
}

void VEMASimpleFactoryMgr::Check::pingServers() {
    CSISocket::ping(m_toPing, m_mgr.m_pingTimeout);
    for (const PingEntry& entry : m_toPing) examine(entry);
}

void VEMASimpleFactoryMgr::Check::examine(const PingEntry& entry) {
    TN_TRACE(
        entry.alive
            ? "VEMASimpleFactoryMgr::SendPingToAllServers: Ping determined that server %1:%2 is up"
            : "VEMASimpleFactoryMgr::SendPingToAllServers: Ping determined that server at host %1, port %2 is down",
        entry.host, entry.port);
    const ServDesc desc{narrowToFactory(entry.object), entry.name};
    if (entry.alive && IsUpServer(desc)) return;
    TN_TRACE("VEMASimpleFactoryMgr::SendPingToAllServers: non_existent determines %1 is down", desc.name);
    m_removedAll &= m_mgr.RemoveAndUpdateDownServer(desc);
}

bool VEMASimpleFactoryMgr::checkKnownServers(bool direct) {
    SIArray<SWCharString> names;
    m_factoryIndex.GetServers(names);
    Check check(*this, direct);
    for (const SWCharString& name : names) check.consider(name);
    check.pingServers();
    return check.removedAll();
}

}  // namespace Keplibhelper400
