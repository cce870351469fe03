/*
 * Holds what a caller asks for when it looks for a server or a service, and a key to order such
 * requests by. ServerSpec may be shared between threads: its getters, setters, copies and
 * comparisons go through m_lock, a mutex that is not recursive, so code that holds it must touch
 * the fields directly. Constructors from texts, setName() and setCMS() end in validate(), which
 * takes the default port off addresses. ServiceSpec points to a ServerSpec; it and ServiceKey take
 * no lock.
 */
#include "kepframework/server_spec.h"

#include <mutex>

#include "kepframework/framework_exception.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

/// "host:6400" becomes "host"; any other text stays as it is.
void dropDefaultPort(SWCharString& address) {
    // Only the first delimiter counts, and all that follows it must be the port: "host:6400" is
    // cut at 4, while "a:b:6400", whose rest is "b:6400", stays as it is.
    const auto delimiter = address.find(ServerSpec::PORT_DELIMITER);
    if (delimiter == SWCharString::npos) return;
    if (std::u16string_view(address).substr(delimiter + 1) == u"6400") address.resize(delimiter);
}

}  // namespace

static_assert(ServerSpec::DEFAULT_PORT == 6400, "dropDefaultPort() compares with its text");

// The shorter constructors fill in defaults and hand on to the eight-argument one, so that a spec
// is validated whichever is used.
ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms)
    : ServerSpec(name, kind, cms, UNSPECIFIED, UNSPECIFIED, true, 0, 0) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, bool replaceAllowed)
    : ServerSpec(name, kind, cms, UNSPECIFIED, UNSPECIFIED, replaceAllowed, 0, 0) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster)
    : ServerSpec(name, kind, cms, cluster, UNSPECIFIED, true, 0, 0) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, bool replaceAllowed)
    : ServerSpec(name, kind, cms, cluster, UNSPECIFIED, replaceAllowed, 0, 0) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, bool replaceAllowed,
                       int group, int groupMode)
    : ServerSpec(name, kind, cms, cluster, UNSPECIFIED, replaceAllowed, group, groupMode) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, const Text& criteria,
                       bool replaceAllowed)
    : ServerSpec(name, kind, cms, cluster, criteria, replaceAllowed, 0, 0) {}

ServerSpec::ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, const Text& criteria,
                       bool replaceAllowed, int group, int groupMode)
    : m_name(name),
      m_kind(kind),
      m_cms(cms),
      m_cluster(cluster),
      m_group(group),
      m_groupMode(groupMode),
      m_wasReplaceAllowed(replaceAllowed),
      m_criteria(criteria) {
    validate();
}

// The guard is a temporary of the delegating call and lives until the private constructor is done,
// so the fields are copied under one hold of the other's lock. A guard in the body would come
// after the members were copied.
ServerSpec::ServerSpec(const ServerSpec& other) : ServerSpec(other, std::lock_guard(other.m_lock)) {}

ServerSpec::ServerSpec(const ServerSpec& other, const std::lock_guard<std::mutex>& /*held*/)
    : CRefCount(other),
      m_name(other.m_name),
      m_kind(other.m_kind),
      m_cms(other.m_cms),
      m_cluster(other.m_cluster),
      m_group(other.m_group),
      m_groupMode(other.m_groupMode),
      m_wasReplaceAllowed(other.m_wasReplaceAllowed),
      m_criteria(other.m_criteria),
      m_operator(other.m_operator),
      m_cookie(other.m_cookie),
      m_serviceName(other.m_serviceName) {
    // The copy gets a configuration object of its own, so what is later set in one spec's does not
    // show in the other's.
    if (other.m_additionalConfig) {
        m_additionalConfig = withFrameworkMemory(
            [&] { return makeRef<CWireObject>(*other.m_additionalConfig, TypeHolder::kSameVersion); });
    }
}

ServerSpec& ServerSpec::operator=(const ServerSpec& other) {
    // Needed before the locks: one thread may not lock the same std::mutex twice.
    if (this == &other) return *this;
    // Takes both without deadlock, even when another thread assigns the other way round at the
    // same time.
    const std::scoped_lock both(m_lock, other.m_lock);
    m_name = other.m_name;
    m_kind = other.m_kind;
    m_cms = other.m_cms;
    m_cluster = other.m_cluster;
    m_group = other.m_group;
    m_groupMode = other.m_groupMode;
    m_replaceAllowed = other.m_replaceAllowed;
    m_wasReplaceAllowed = other.m_wasReplaceAllowed;
    m_criteria = other.m_criteria;
    m_operator = other.m_operator;
    m_cookie = other.m_cookie;
    m_serviceName = other.m_serviceName;
    m_additionalConfig = other.m_additionalConfig;
    return *this;
}

ServerSpec::~ServerSpec() = default;

// The field comes in by reference and is copied only once the lock is held; the guard goes after
// the return value is made.
template <class Field>
Field ServerSpec::read(const Field& field) const {
    const std::lock_guard guard(m_lock);
    return field;
}

template <class Field>
void ServerSpec::write(Field& field, const Field& value) {
    const std::lock_guard guard(m_lock);
    field = value;
}

ServerSpec::Text ServerSpec::getName() const {
    return read(m_name);
}

// Set directly and not by write(), so that assignment and validate() are one step under the lock:
// no other thread sees a port that is about to be dropped.
void ServerSpec::setName(const Text& name) {
    const std::lock_guard guard(m_lock);
    m_name = name;
    validate();
}

ServerSpec::Text ServerSpec::getKind() const {
    return read(m_kind);
}

void ServerSpec::setKind(const Text& kind) {
    write(m_kind, kind);
}

ServerSpec::Text ServerSpec::getCMS() const {
    return read(m_cms);
}

void ServerSpec::setCMS(const Text& cms) {
    const std::lock_guard guard(m_lock);
    m_cms = cms;
    validate();
}

ServerSpec::Text ServerSpec::getCluster() const {
    return read(m_cluster);
}

void ServerSpec::setCluster(const Text& cluster) {
    write(m_cluster, cluster);
}

int ServerSpec::getGroup() const {
    return read(m_group);
}

void ServerSpec::setGroup(int group) {
    write(m_group, group);
}

int ServerSpec::getGroupMode() const {
    return read(m_groupMode);
}

void ServerSpec::setGroupMode(int mode) {
    write(m_groupMode, mode);
}

bool ServerSpec::wasReplaceAllowed() const {
    return read(m_wasReplaceAllowed);
}

bool ServerSpec::isReplaceAllowed() const {
    TN_FAIL("false", "The method isReplaceAllowed() is deprecated.  Please use wasReplaceAllowed() only.");
    return read(m_replaceAllowed);
}

void ServerSpec::setReplaceAllowed(bool /*allowed*/) {
    TN_FAIL("false", "The method setReplaceAllowed() is deprecated.");
}

ServerSpec::Text ServerSpec::getCriteria() const {
    return read(m_criteria);
}

// An equal text keeps the operator that setOperator() stored and a different one drops it, so a
// caller that sets both sets the criteria first.
void ServerSpec::setCriteria(const Text& criteria) {
    const std::lock_guard guard(m_lock);
    // The parsed criteria belong to the text they came from.
    if (criteria != m_criteria) m_operator = nullptr;
    m_criteria = criteria;
}

CSmartRefCountPtr<AbstractOperator> ServerSpec::getOperator() const {
    return read(m_operator);
}

void ServerSpec::setOperator(const CSmartRefCountPtr<AbstractOperator>& op) {
    write(m_operator, op);
}

ServerSpec::Text ServerSpec::getCookie() const {
    return read(m_cookie);
}

void ServerSpec::setCookie(const Text& cookie) {
    write(m_cookie, cookie);
}

ServerSpec::Text ServerSpec::getServiceName() const {
    return read(m_serviceName);
}

void ServerSpec::setServiceName(const Text& name) {
    write(m_serviceName, name);
}

// Made on first request, which is why this getter is not const. The spec and its callers share the
// one object: m_lock guards its creation, not what callers then do to its contents.
CSmartRefCountPtr<CWireObject> ServerSpec::getAdditionalConfig() {
    const std::lock_guard guard(m_lock);
    if (!m_additionalConfig) {
        m_additionalConfig = withFrameworkMemory([] { return makeRef<CWireObject>(TypeHolder::kVersion3); });
    }
    return m_additionalConfig;
}

ServerSpec::Text ServerSpec::toString() const {
    const std::lock_guard guard(m_lock);
    return u"cms:" + m_cms + u" ,cluster:" + m_cluster + u", kind:" + m_kind + u", name:" + m_name +
           u", wasReplaceAllowed:" + (m_wasReplaceAllowed ? u"  true" : u" false") + u", criteria:" + m_criteria +
           u", service name:" + m_serviceName;
}

// Specs that differ only in the replace flags, the operator, the cookie or the additional
// configuration count as equal.
bool ServerSpec::equals(const ServerSpec& other) const {
    if (this == &other) return true;
    const std::scoped_lock both(m_lock, other.m_lock);
    return m_cms == other.m_cms && m_cluster == other.m_cluster && m_name == other.m_name && m_kind == other.m_kind &&
           m_group == other.m_group && m_groupMode == other.m_groupMode && m_criteria == other.m_criteria &&
           m_serviceName == other.m_serviceName;
}

// Runs with m_lock held or from a constructor, and takes no lock itself. With kind
// ServerKinds::CMS, a name "host:6400" becomes "host", as a cms of that text does, so both
// spellings are equal to equals(); a server of another kind keeps its name.
void ServerSpec::validate() {
    dropDefaultPort(m_cms);
    if (m_kind == ServerKinds::CMS) dropDefaultPort(m_name);
}

ServiceSpec::ServiceSpec(const Text& name, const CSmartRefCountPtr<ServerSpec>& server, const Text& protocol)
    : m_protocol(protocol), m_serviceName(name), m_serverSpec(server) {}

ServiceSpec::ServiceSpec(const Text& name, const Text& protocol) : m_protocol(protocol), m_serviceName(name) {}

// The copy shares the ServerSpec itself: a change made to it through one shows in the other.
ServiceSpec::ServiceSpec(const ServiceSpec& other)
    : CRefCount(other),
      m_protocol(other.m_protocol),
      m_serviceName(other.m_serviceName),
      m_serverSpec(other.m_serverSpec),
      m_id(other.m_id) {}

ServiceSpec& ServiceSpec::operator=(const ServiceSpec& other) {
    m_protocol = other.m_protocol;
    m_serviceName = other.m_serviceName;
    m_serverSpec = other.m_serverSpec;
    m_id = other.m_id;
    return *this;
}

ServiceKey::ServiceKey(const Text& serviceId, const Text& serviceName, const Text& serverName, const Text& cms,
                       const Text& sessionUri, int group, int groupMode)
    : m_serviceName(serviceName),
      m_serverName(serverName),
      m_cms(cms),
      m_sessionUri(sessionUri),
      m_serviceId(serviceId),
      m_group(group),
      m_groupMode(groupMode) {}

// The first field that differs decides. Texts are compared without case, so "Host" and "host" fall
// through to the next field. The groups are compared and not subtracted, since the difference of
// two ints can overflow.
int ServiceKey::compare(const ServiceKey& other) const {
    for (const auto field : {&ServiceKey::m_serviceId, &ServiceKey::m_serviceName, &ServiceKey::m_serverName,
                             &ServiceKey::m_cms, &ServiceKey::m_sessionUri}) {
        if (const int order = compareNoCase(this->*field, other.*field); order != 0) return order;
    }
    if (m_group != other.m_group) return m_group < other.m_group ? -1 : 1;
    if (m_groupMode != other.m_groupMode) return m_groupMode < other.m_groupMode ? -1 : 1;
    return 0;
}

// Sorts downwards: of two keys equal but for groups 1 and 2, the one with 2 comes first. Keys of
// which neither is less are those that operator== finds equal.
bool ServiceKey::operator<(const ServiceKey& other) const {
    return compare(other) > 0;
}

bool ServiceKey::operator==(const ServiceKey& other) const {
    return compare(other) == 0;
}

}  // namespace Keplibhelper400
