// What a client asks for: a server (ServerSpec), a service on it (ServiceSpec), and the key of the session registry's
// maps (ServiceKey). A ServerSpec has a lock of its own; the other two have none.
#pragma once

#include <cstdint>
#include <mutex>

#include "kepframework/criteria.h"
#include "keplibhelper/wireob.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class ManagedService;
class ManagedSession;

/// The names of the server kinds. The handler of a kind is chosen by them.
class KEP_API ServerKinds {
public:
    static constexpr const char16_t* CMS = u"dmr";
    static constexpr const char16_t* PLU = u"pluserver";
    static constexpr const char16_t* WCSERVER = u"wcs";
    static constexpr const char16_t* INFO_EVENT_SERVER = u"eventserver";
    static constexpr const char16_t* CACHE_SERVER = u"cacheserver";
    static constexpr const char16_t* FILE_REPOSITORY_SERVER = u"fileserver";
    static constexpr const char16_t* PAGE_SERVER = u"pageserver";
    static constexpr const char16_t* PROCESS_SERVER = u"jobserver";
    static constexpr const char16_t* ZEBSERVER = u"zebserver";
    static constexpr const char16_t* GRAV_SERVER = u"gravserver";
    static constexpr const char16_t* NAME_SERVICE = u"NameService";
    static constexpr const char16_t* VUZ = u"vuz";
    static constexpr const char16_t* UNSPECIFIED = u"";
};

/// The server that a client wants: its central server (CMS) as host or host:port, its cluster ("@name"), name, kind,
/// criteria, server group and group mode, the cookie for its factory and the wanted service's name.
///
/// The CMS, and the name of a server of kind ServerKinds::CMS, lose a port of exactly ":6400" when set by a
/// constructor, setName() or setCMS(). Shared through CSmartRefCountPtr; copies share the parsed criteria.
///
/// Threads: every operation is safe from any thread. A getter, a copy, toString() and equals() each read under the
/// spec's lock, so they see every field whole; a change that takes several setter calls may be seen half made. The
/// additional configuration is one bag shared by all who ask for it, and a bag has no lock.
class KEP_API ServerSpec : public TNLib400::CRefCount {
public:
    static constexpr int DEFAULT_PORT = 6400;
    static constexpr int GROUP_UNSPECIFIED = 0;
    /// Members of the group first, then any server.
    static constexpr int GROUP_PREFERRED = 1;
    /// Members of the group only.
    static constexpr int GROUP_FORCED = 2;
    /// Values of SI_SERVER_PREF in the additional configuration.
    static constexpr int SERVER_UNSPECIFIED = 0;
    static constexpr int SERVER_PREFERRED = 1;
    static constexpr int SERVER_UNPREFERRED = 2;
    static constexpr const char16_t* UNSPECIFIED = u"";
    static constexpr const char16_t* PORT_DELIMITER = u":";

    using Text = TNLib400::SWCharString;

    /// Cluster and criteria unspecified, replacement allowed, no group.
    ServerSpec(const Text& name, const Text& kind, const Text& cms);
    ServerSpec(const Text& name, const Text& kind, const Text& cms, bool replaceAllowed);
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster);
    /// So that a literal cluster is not taken for the flag.
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const char16_t* cluster)
        : ServerSpec(name, kind, cms, Text(cluster)) {}
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, bool replaceAllowed);
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, bool replaceAllowed, int group,
               int groupMode);
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, const Text& criteria,
               bool replaceAllowed);
    /// Shares the parsed criteria, and copies the additional configuration into a bag of its own.
    ServerSpec(const ServerSpec& other);
    /// Shares both the parsed criteria and the additional configuration.
    ServerSpec& operator=(const ServerSpec& other);
    ~ServerSpec() override;

    Text getName() const;
    void setName(const Text& name);
    Text getKind() const;
    /// Leaves the name as it is.
    void setKind(const Text& kind);
    Text getCMS() const;
    void setCMS(const Text& cms);
    Text getCluster() const;
    void setCluster(const Text& cluster);
    int getGroup() const;
    void setGroup(int group);
    int getGroupMode() const;
    void setGroupMode(int mode);

    /// Whether the named server may be replaced by another of its kind when it fails.
    bool wasReplaceAllowed() const;
    /// Deprecated: reports an assertion, and gives a flag that nothing sets.
    bool isReplaceAllowed() const;
    /// Deprecated: reports an assertion, and stores nothing.
    void setReplaceAllowed(bool allowed);

    Text getCriteria() const;
    /// A text other than the present one drops the parsed criteria.
    void setCriteria(const Text& criteria);
    /// The parsed criteria, null until a handler has set them.
    TNLib400::CSmartRefCountPtr<AbstractOperator> getOperator() const;
    void setOperator(const TNLib400::CSmartRefCountPtr<AbstractOperator>& op);

    Text getCookie() const;
    void setCookie(const Text& cookie);
    Text getServiceName() const;
    void setServiceName(const Text& name);

    /// Further settings of the request, such as SI_SERVER_PREF (a short). Created empty, in text version 3, on first
    /// use; the same bag afterwards.
    TNLib400::CSmartRefCountPtr<CWireObject> getAdditionalConfig();

    /// "cms:C ,cluster:L, kind:K, name:N, wasReplaceAllowed:  true, criteria:R, service name:S", for traces.
    Text toString() const;
    /// CMS, cluster, name, kind, group, group mode, criteria and service name, with letter case.
    bool equals(const ServerSpec& other) const;
    bool operator==(const ServerSpec& other) const { return equals(other); }
    bool operator!=(const ServerSpec& other) const { return !equals(other); }

private:
    ServerSpec(const Text& name, const Text& kind, const Text& cms, const Text& cluster, const Text& criteria,
               bool replaceAllowed, int group, int groupMode);
    /// The copy, made while `held` holds the lock of `other`.
    ServerSpec(const ServerSpec& other, const std::lock_guard<std::mutex>& held);

    /// A copy of `field`, and its change, under the lock.
    template <class Field>
    Field read(const Field& field) const;
    template <class Field>
    void write(Field& field, const Field& value);
    /// The caller holds the lock, or is a constructor.
    void validate();

    mutable std::mutex m_lock;
    Text m_name;
    Text m_kind;
    Text m_cms;
    Text m_cluster;
    int m_group;
    int m_groupMode;
    bool m_replaceAllowed = false;
    bool m_wasReplaceAllowed;
    Text m_criteria;
    TNLib400::CSmartRefCountPtr<AbstractOperator> m_operator;
    Text m_cookie = UNSPECIFIED;
    Text m_serviceName;
    TNLib400::CSmartRefCountPtr<CWireObject> m_additionalConfig;
};

/// A service name with the specification of its server.
class KEP_API ServiceSpec : public TNLib400::CRefCount {
public:
    using Text = TNLib400::SWCharString;

    ServiceSpec(const Text& name, const TNLib400::CSmartRefCountPtr<ServerSpec>& server, const Text& protocol);
    ServiceSpec(const Text& name, const Text& protocol);
    /// Copies the texts and shares the server's specification.
    ServiceSpec(const ServiceSpec& other);
    ServiceSpec& operator=(const ServiceSpec& other);
    ~ServiceSpec() override = default;

    Text getName() const { return m_serviceName; }
    void setServiceName(const Text& name) { m_serviceName = name; }
    Text getProtocol() const { return m_protocol; }
    void setProtocol(const Text& protocol) { m_protocol = protocol; }
    Text getId() const { return m_id; }
    void setId(const Text& id) { m_id = id; }
    TNLib400::CSmartRefCountPtr<ServerSpec> getServerSpec() const { return m_serverSpec; }
    void setServerSpec(const TNLib400::CSmartRefCountPtr<ServerSpec>& server) { m_serverSpec = server; }

private:
    Text m_protocol;
    Text m_serviceName;
    TNLib400::CSmartRefCountPtr<ServerSpec> m_serverSpec;
    Text m_id;
};

/// The key of a session or a managed service. Texts compare without regard to case. operator< orders from the
/// greatest key to the smallest, so a map keyed by it starts at its greatest key.
class KEP_API ServiceKey {
public:
    using Text = TNLib400::SWCharString;

    ServiceKey(const Text& serviceId, const Text& serviceName, const Text& serverName, const Text& cms,
               const Text& sessionUri, int group, int groupMode);
    /// The key of a managed service: its id and name, its server's name, group and group mode, and its session's CMS
    /// and URI.
    explicit ServiceKey(const TNLib400::CSmartRefCountPtr<ManagedService>& service);
    /// The key of a session: its CMS and URI; the other texts empty, group and group mode 0.
    explicit ServiceKey(const TNLib400::CSmartRefCountPtr<ManagedSession>& session);

    /// True when this key is the greater one, field by field: service id, service name, server name, CMS, session URI,
    /// group, group mode.
    bool operator<(const ServiceKey& other) const;
    bool operator==(const ServiceKey& other) const;

private:
    int compare(const ServiceKey& other) const;

    Text m_serviceName;
    Text m_serverName;
    Text m_cms;
    Text m_sessionUri;
    Text m_serviceId;
    int m_group;
    int m_groupMode;
};

}  // namespace Keplibhelper400
