// The default server handler: its cache, how a specification becomes a query of it, and what is shared by all handlers.
#include "kepframework/server_handler.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <random>
#include <vector>

#include "kepframework/criteria.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/remote_calls.h"
#include "server_handler.internal.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace handlers {

bool isDisabled(const CPropWireObject& bag) {
    bool disabled = false;
    std::int32_t flags = 0;
    bag.GetProperty(WP_SI_DISABLED_N, disabled, flags);
    return disabled;
}

Spec newSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms, const SWCharString& cluster) {
    return withFrameworkMemory([&] { return makeRef<ServerSpec>(name, kind, cms, cluster); });
}

Spec copySpec(const ServerSpec& spec) {
    return withFrameworkMemory([&] { return makeRef<ServerSpec>(spec); });
}

CSmartRefCountPtr<QBQuery> newQuery() {
    return withFrameworkMemory([] { return makeRef<QBQuery>(); });
}

CSmartRefCountPtr<QBQuery> queryOf(std::initializer_list<std::pair<std::int32_t, SWCharString>> terms) {
    CSmartRefCountPtr<QBQuery> query = newQuery();
    for (const auto& [id, value] : terms) query->addTerm(id, value);
    return query;
}

namespace {

/// Whether two keys may name a server in common: each field empty in either, or equal as the cache compares it.
bool overlaps(const TurnKey& a, const TurnKey& b) {
    const bool kinds = a.kind.empty() || b.kind.empty() || compareNoCase(a.kind, b.kind) == 0;
    return kinds && (a.cms.empty() || b.cms.empty() || CMSComparator(a.cms, b.cms) == 0);
}

}  // namespace

TurnKey turnKeyOf(const ServerSpec& spec) {
    return {spec.getKind(), spec.getCMS()};
}

bool TurnTable::enter(const TurnKey& key) {
    const std::lock_guard hold(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (const auto own = ownOf(self); own != m_turns.end()) {
        ++own->holds;
        return true;
    }
    withFrameworkMemory([&] { m_turns.push_back({key, self, 0}); });
    if (!isFree(std::prev(m_turns.end()))) return false;
    m_turns.back().holds = 1;
    return true;
}

void TurnTable::wait() {
    std::unique_lock hold(m_mutex);
    const auto own = ownOf(std::this_thread::get_id());
    TN_ASSERT(own != m_turns.end() && own->holds == 0, "a turn waited for by a thread that queued none");
    if (own == m_turns.end()) return;
    m_passed.wait(hold, [&] { return isFree(own); });
    own->holds = 1;
}

void TurnTable::give() {
    {
        const std::lock_guard hold(m_mutex);
        const auto own = ownOf(std::this_thread::get_id());
        TN_ASSERT(own != m_turns.end() && own->holds > 0, "a turn given up by a thread that has none");
        if (own == m_turns.end() || --own->holds != 0) return;
        m_turns.erase(own);
    }
    m_passed.notify_all();
}

TurnTable::Turns::iterator TurnTable::ownOf(std::thread::id thread) {
    return std::find_if(m_turns.begin(), m_turns.end(), [&](const Turn& turn) { return turn.owner == thread; });
}

bool TurnTable::isFree(Turns::const_iterator turn) const {
    return std::none_of(m_turns.begin(), turn, [&](const Turn& before) { return overlaps(before.key, turn->key); });
}

BuildTurn::BuildTurn(TurnTable& turns, const TurnKey& key) : m_turns(turns) {
    if (m_turns.enter(key)) return;
    m_waited = true;
    const OutsideManagerLock outside;
    TN_TRACE("BuildTurn - waiting for another thread's build of kind %1 at %2", key.kind, key.cms);
    m_turns.wait();
}

bool filedWhileWaiting(const BuildTurn& turn, IServerHandler& handler, const Spec& accepted) {
    if (!turn.waited()) return false;
    IServerHandler::BagSet bags;
    if (!handler.queryServer(accepted, true, bags)) return false;
    TN_TRACE("BuildTurn - the build before this one has filed what it asks for: %1", accepted->toString());
    return true;
}

void stampBag(CPropWireObject& bag, const ServerSpec& spec, std::int32_t now) {
    bag.SetProperty(AbstractServerHandler::SERVER_TIMESTAMP, now);
    bag.SetProperty(WP_SI_CLUSTER_NAME_N, spec.getCluster());
    bag.SetProperty(AbstractServerHandler::DMR_NAME, spec.getCMS());
    bag.SetProperty(AbstractServerHandler::SERVER_NAME, textOf(bag, WP_SI_NAME_N));
}

ImplServ_VEMAFactory_var boundFactory(const SWCharString& ior, CORBA_ORB_var& orb) {
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    if (manager) orb = manager->getORB();
    if (!orb) return nullptr;
    CORBA_Object_var object = orb->string_to_object(WideToAnsi(ior.c_str()).c_str());
    object = SetTimeoutOnRemoteObject(object, orb, 20000);
    return ImplServ_VEMAFactory::_narrow(object);
}

void traceRefusal(const FactoryCallTexts& texts, const Bag& server, const SWCharString& ior,
                  std::u16string_view reason) {
    TN_TRACE(texts.refused, textOf(*server, WP_SI_NAME_N), ior, reason);
}

void markFailed(const FactoryCallTexts& texts, const Bag& server, const SWCharString& ior, std::string_view reason) {
    TN_TRACE(texts.failed, textOf(*server, WP_SI_NAME_N), ior, reason);
    server->SetProperty(AbstractServerHandler::SERVER_VALID, AbstractServerHandler::INVALID_FAILED);
}

}  // namespace handlers

using namespace handlers;

namespace {

/// A central-server address taken apart.
struct CmsAddress {
    std::u16string_view host;
    std::u16string_view shortHost;
    std::int32_t port;
};

std::int32_t portOf(std::u16string_view text) {
    std::string digits;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return -1;
        digits += static_cast<char>(unit);
    }
    std::int32_t port = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? port : -1;
}

/// A dotted number is one address: only a name loses its domain part.
bool isNumericHost(std::u16string_view host) {
    for (const char16_t unit : host) {
        if ((unit < u'0' || unit > u'9') && unit != u'.') return false;
    }
    return !host.empty();
}

CmsAddress addressOf(std::u16string_view text) {
    const std::size_t colon = text.find(u':');
    CmsAddress address{text.substr(0, colon), {}, ServerSpec::DEFAULT_PORT};
    if (colon != std::u16string_view::npos) address.port = portOf(text.substr(colon + 1));
    address.shortHost = isNumericHost(address.host) ? address.host : address.host.substr(0, address.host.find(u'.'));
    return address;
}

bool isGiven(const SWCharString& field) {
    return field != ServerSpec::UNSPECIFIED;
}

/// The requester asked to be kept away from the server it names.
bool avoidsNamedServer(ServerSpec& spec) {
    std::int16_t preference = 0;
    return spec.getAdditionalConfig()->GetPropShort(WP_SI_SERVER_PREF_N, preference) != 0 &&
           preference == ServerSpec::SERVER_UNPREFERRED;
}

SIArray<std::int32_t> defaultIndexes() {
    return {WP_SI_CLUSTER_NAME_N,
            AbstractServerHandler::DMR_NAME,
            AbstractServerHandler::SERVER_NAME,
            WP_SI_NAME_N,
            WP_SI_SERVER_KIND_N,
            WP_SI_GROUP_ID_N};
}

SIArray<QBComparator> defaultComparators() {
    return {defaultComparator, CMSComparator,     defaultComparator,
            defaultComparator, defaultComparator, defaultComparator};
}

/// Drawn from the system's entropy: processes started together, with neighbouring ids, and handlers made in the same
/// millisecond draw their first positions apart. A seed from the process id and the clock, which stay close there,
/// would give them one first choice.
std::uint32_t seedOfHandler() {
    return std::random_device()();
}

}  // namespace

int CMSComparator(const SWCharString& a, const SWCharString& b) {
    const CmsAddress left = addressOf(a);
    const CmsAddress right = addressOf(b);
    if (left.port != right.port) return left.port < right.port ? -1 : 1;
    if (compareNoCase(left.host, right.host) == 0) return 0;
    return compareNoCase(left.shortHost, right.shortHost);
}

AbstractServerHandler::AbstractServerHandler() : AbstractServerHandler(defaultIndexes(), defaultComparators()) {}

AbstractServerHandler::AbstractServerHandler(const SIArray<std::int32_t>& indexes,
                                             const SIArray<Comparator>& comparators)
    : m_queryIds(DEFAULT_QUERY_IDS), m_buildTurn(std::make_shared<TurnTable>()), m_random(seedOfHandler()) {
    TN_ASSERT(indexes.GetSize() == comparators.GetSize(), "Length should be equal");
    m_servers = withFrameworkMemory([&] { return makeRef<QBSet>(indexes, comparators); });
}

AbstractServerHandler::AbstractServerHandler(const AbstractServerHandler& other) = default;
AbstractServerHandler& AbstractServerHandler::operator=(const AbstractServerHandler& other) = default;
AbstractServerHandler::~AbstractServerHandler() = default;

bool AbstractServerHandler::addQueryProperty(const SWCharString& name) {
    if (name.empty()) {
        TN_FAIL("!name.isEmpty()", "addQueryProperty - the property name is empty");
        return false;
    }
    m_queryIds += u", ";
    m_queryIds += name;
    return true;
}

bool AbstractServerHandler::addQueryProperty(std::int32_t id) {
    SWCharStringCI name;
    if (!CWireObject::LookupProperty(id, name)) {
        TN_FAIL("false", "Failed to find the property name for property id: %1", id);
        return false;
    }
    return addQueryProperty(static_cast<const SWCharString&>(name));
}

bool AbstractServerHandler::addIndexProperty(std::int32_t id, Comparator comparator) {
    m_servers->addIndex(id, comparator ? comparator : defaultComparator);
    return true;
}

bool AbstractServerHandler::addIndexProperty(const SWCharString& name, Comparator comparator) {
    if (name.empty()) {
        TN_FAIL("!name.isEmpty()", "addIndexProperty - the property name is empty");
        return false;
    }
    return addIndexProperty(CWireObject::LookupProperty(name), comparator);
}

CSmartRefCountPtr<QBSet> AbstractServerHandler::getServers() const {
    return m_servers;
}

void AbstractServerHandler::setServers(const CSmartRefCountPtr<QBSet>& servers) {
    m_servers = servers;
}

void AbstractServerHandler::addServer(const Bag& bag) {
    m_servers->add(bag);
}

bool AbstractServerHandler::queryServer(const Spec& spec, bool validOnly, BagSet& bags) {
    const bool avoidNamed = avoidsNamedServer(*spec);
    Spec asked = spec;
    if (avoidNamed) {
        asked = copySpec(*spec);
        asked->setName(ServerSpec::UNSPECIFIED);
    }
    CSmartRefCountPtr<QBQuery> query = buildServerQuery(asked);
    processCriteria(asked, query);
    m_servers->query(query, bags);
    if (validOnly) filterServers(bags, VALID);
    if (avoidNamed && isGiven(spec->getName()) && bags.size() > 1) filterServersByServerName(bags, spec->getName());
    return !bags.empty();
}

bool AbstractServerHandler::queryCluster(const Spec& spec, bool validOnly, BagSet& bags) {
    const Spec anyName = copySpec(*spec);
    anyName->setName(ServerSpec::UNSPECIFIED);
    queryServer(anyName, validOnly, bags);
    return !bags.empty();
}

bool AbstractServerHandler::query(const SIMap<std::int32_t, SWCharString>& terms, BagSet& bags) {
    CSmartRefCountPtr<QBQuery> query = newQuery();
    for (const auto& [id, value] : terms) query->addTerm(id, value);
    return m_servers->query(query, bags);
}

bool AbstractServerHandler::processCriteria(const Spec& spec, CSmartRefCountPtr<QBQuery>& query) {
    const SWCharString criteria = spec->getCriteria();
    if (criteria.empty()) return true;
    CSmartRefCountPtr<AbstractOperator> parsed = spec->getOperator();
    if (!parsed) {
        if (!QueryParser::parse(criteria, parsed)) {
            TN_FAIL("false", "Failed to parse the criteria due to syntax error");
            return false;
        }
        spec->setOperator(parsed);
    }
    if (!QueryEngine::execute(parsed, query)) {
        TN_FAIL("false", "Failed to excute the parsing result");
        return false;
    }
    return true;
}

void AbstractServerHandler::fillServerSpec(const Bag& bag, Spec& spec) {
    spec->setName(textOf(*bag, SERVER_NAME));
    if (spec->getKind() == ServerKinds::UNSPECIFIED) spec->setKind(textOf(*bag, WP_SI_SERVER_KIND_N));
    spec->setCluster(textOf(*bag, WP_SI_CLUSTER_NAME_N));
    spec->setCMS(textOf(*bag, DMR_NAME));
}

void AbstractServerHandler::clearServerInfo(const Spec& spec) {
    const BuildTurn turn(*m_buildTurn, *spec);
    BagSet bags;
    if (getServerPropertyBag(spec, bags)) m_servers->removeAll(bags);
}

void AbstractServerHandler::invalidateServer(const Spec& spec) {
    BagSet bags;
    getServerPropertyBag(spec, bags);
    for (const Bag& bag : bags) bag->SetProperty(SERVER_VALID, INVALID_FAILED);
}

void AbstractServerHandler::filterServers(BagSet& bags, std::int32_t value) {
    std::vector<Bag> dropped;
    for (const Bag& bag : bags) {
        std::int32_t validity = 0;
        std::int32_t flags = 0;
        if (!bag->GetProperty(SERVER_VALID, validity, flags) || validity != value) dropped.push_back(bag);
    }
    for (const Bag& bag : dropped) bags.erase(bag);
}

void AbstractServerHandler::filterServersByServerName(BagSet& bags, const SWCharString& name) {
    std::erase_if(bags, [&](const Bag& bag) {
        SWCharString server;
        return !readText(*bag, SERVER_NAME, server) || compareNoCase(server, name) == 0;
    });
}

CSmartRefCountPtr<QBQuery> AbstractServerHandler::buildServerQuery(const Spec& spec) {
    const SWCharString name = spec->getName();
    const SWCharString kind = spec->getKind();
    CSmartRefCountPtr<QBQuery> query = newQuery();
    if (isGiven(name)) {
        query->addTerm(SERVER_NAME, name);
        if (kind != ServerKinds::UNSPECIFIED) query->addTerm(WP_SI_SERVER_KIND_N, kind);
    } else {
        if (kind == ServerKinds::UNSPECIFIED) {
            TN_FAIL("false", "queryServer(): either name or kind must be specified");
        } else {
            query->addTerm(WP_SI_SERVER_KIND_N, kind);
        }
        if (spec->getGroupMode() != ServerSpec::GROUP_UNSPECIFIED) query->addTerm(WP_SI_GROUP_ID_N, spec->getGroup());
    }
    if (isGiven(spec->getCMS())) query->addTerm(DMR_NAME, spec->getCMS());
    if (isGiven(spec->getCluster())) query->addTerm(WP_SI_CLUSTER_NAME_N, spec->getCluster());
    return query;
}

bool AbstractServerHandler::getServerPropertyBag(const Spec& spec, BagSet& bags) {
    CSmartRefCountPtr<QBQuery> query = newQuery();
    const std::pair<std::int32_t, SWCharString> fields[] = {{SERVER_NAME, spec->getName()},
                                                            {WP_SI_SERVER_KIND_N, spec->getKind()},
                                                            {DMR_NAME, spec->getCMS()},
                                                            {WP_SI_CLUSTER_NAME_N, spec->getCluster()}};
    for (const auto& [id, value] : fields) {
        if (isGiven(value)) query->addTerm(id, value);
    }
    processCriteria(spec, query);
    return m_servers->query(query, bags);
}

}  // namespace Keplibhelper400
