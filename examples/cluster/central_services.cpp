#include "central_services.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "kepi_skel.h"
#include "keplibhelper/abuse.h"
#include "keplibhelper/service_names.h"
#include "keps_skel.h"
#include "pinger_skel.h"
#include "query.h"

namespace cluster {

using namespace Keplibhelper400;

using TNLib400::SWCharString;

namespace {

/// The first argument of every call of the info store, and of the logon, that this server speaks.
constexpr std::int32_t kTag = 1200;
constexpr std::u16string_view kDiscoveryUri = u"vema:iiop://;S2SDSCVRY=true";

[[noreturn]] void refuse(std::int16_t code, const std::string& reason) {
    throw abuse(__FILE__, code, TNLib400::readableWide(reason).c_str(), 0);
}

void expectTag(std::int32_t tag) {
    if (tag != kTag) refuse(1, "unknown tag " + std::to_string(tag));
}

/// A servant that the client must free. Counted from its making to its free().
class Freeable {
public:
    explicit Freeable(Counters& counters) : m_counters(counters) { ++m_counters.unfreed; }

protected:
    /// Disconnects `self`, after which the client's further calls fail.
    void release(CORBA_Object_skel* self) {
        if (!m_freed.exchange(true)) --m_counters.unfreed;
        CORBA_ORB_var(CORBA_ORB_init())->disconnect(self);
    }

private:
    Counters& m_counters;
    std::atomic<bool> m_freed{false};
};

/// Takes the first `count` of `objects` as results.
KEP_KEPi_InfoWireObjects3* takeBatch(std::vector<InfoObject>& objects, std::size_t count,
                                     const std::vector<std::int32_t>& selected) {
    auto batch = std::make_unique<KEP_KEPi_InfoWireObjects3>();
    const auto end = objects.begin() + static_cast<std::ptrdiff_t>(std::min(count, objects.size()));
    for (auto object = objects.begin(); object != end; ++object) batch->append(resultOf(*object, selected));
    objects.erase(objects.begin(), end);
    return batch.release();
}

/// The rest of a query's results, in batches.
class Iterator : public KEP_KEPi_InfoObjectWireIteratorEx3_skel, private Freeable {
public:
    Iterator(Central& central, std::vector<InfoObject> objects, std::vector<std::int32_t> selected)
        : Freeable(central.counters),
          m_objects(std::move(objects)),
          m_selected(std::move(selected)),
          m_batchSize(central.batchSize) {}

    std::int32_t getNextBatchEx3(std::int32_t tag, KEP_KEPi_InfoWireObjects3*& objects, CORBA_Boolean& more) override {
        expectTag(tag);
        const std::scoped_lock guard(m_lock);
        if (m_objects.empty()) refuse(2, "no more batches");
        objects = takeBatch(m_objects, m_batchSize, m_selected);
        more = !m_objects.empty();
        return static_cast<std::int32_t>(objects->length());
    }

    void free() override { release(this); }

    char16_t* getQueryString() override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t getNextBatch(KEP_KEPi_InfoWireObjects*&, CORBA_Boolean&) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean moreData() override { throw CORBA_NO_IMPLEMENT(); }

private:
    std::mutex m_lock;
    std::vector<InfoObject> m_objects;
    const std::vector<std::int32_t> m_selected;
    const std::uint32_t m_batchSize;
};

/// A server object as a client commits it: it must say what it is, where it is, and whether it is alive.
InfoObject serverFrom(const KEP_KEPi_info_wire_ob3& committed) {
    if (committed.parentId != kServersFolder) refuse(3, "only server objects can be committed");
    InfoObject server(kServersFolder, SWCharString(committed.name.view()));
    if (server.name.empty() || !server.properties.Set(TNLib400::SAsciiString(committed.propBag.view()))) {
        refuse(3, "a server object needs a name and its properties");
    }
    for (const std::int32_t id : {WP_SI_SERVER_KIND_N, WP_SI_SERVER_NAME_N, WP_SI_SERVER_IOR_N}) {
        if (!server.properties.isStringProp(id)) refuse(3, "a server object needs its kind, address and IOR");
    }
    if (!server.properties.isLongProp(WP_SI_SERVER_IS_ALIVE_N)) refuse(3, "SI_SERVER_IS_ALIVE must be a long");
    return server;
}

class InfoStore : public KEP_KEPi_InfoStoreEx3_skel, private Freeable {
public:
    explicit InfoStore(Central& central) : Freeable(central.counters), m_central(central) {}

    std::int32_t queryEx3(std::int32_t tag, std::int32_t options, const char16_t* text,
                          KEP_KEPi_InfoWireObjects3*& objects, KEP_KEPi_InfoObjectWireIteratorEx3*& rest) override {
        expectTag(tag);
        if (options != 0) refuse(1, "unknown options " + std::to_string(options));
        const Query query = parsed(text);
        std::vector<InfoObject> found = m_central.store.find(query.matches);
        const auto total = static_cast<std::int32_t>(found.size());
        objects = takeBatch(found, m_central.batchSize, query.selected);
        rest = found.empty() ? nullptr : new Iterator(m_central, std::move(found), query.selected);
        return total;
    }

    std::int32_t commitEx3(std::int32_t tag, std::int32_t, const KEP_KEPi_InfoWireObjects3& objects,
                           KEP_KEPi_InfoWireObjects3*& committed) override {
        expectTag(tag);
        auto stored = std::make_unique<KEP_KEPi_InfoWireObjects3>(objects);
        for (KEP_KEPi_info_wire_ob3& object : *stored) object.uid = m_central.store.put(serverFrom(object));
        committed = stored.release();
        return static_cast<std::int32_t>(committed->length());
    }

    void free() override { release(this); }

    std::int32_t query(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t register_query(std::int32_t, const char16_t*, std::int32_t,
                                KEP_KEPi_InfoCollectionListener*) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void unregister_query(std::int32_t) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t commit(std::int32_t, const KEP_KEPi_InfoWireObjects&, KEP_KEPi_InfoWireObjects*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t prepare_commit(std::int32_t, KEP_KEPi_InfoWireObjectIDs*&) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t queryEx(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&,
                         KEP_KEPi_InfoObjectWireIterator*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t prepare_commitEx2(std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void getUIDs(std::int32_t, KEP_KEPi_UIDs*&) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t prepare_commitEx3(std::int32_t, std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void freeEx3(std::int32_t) override { throw CORBA_NO_IMPLEMENT(); }
    void getUIDsEx3(std::int32_t, std::int32_t, KEP_KEPi_UIDs*&) override { throw CORBA_NO_IMPLEMENT(); }

private:
    static Query parsed(const char16_t* text) {
        try {
            return parseQuery(text);
        } catch (const std::invalid_argument& error) {
            refuse(4, std::string("unsupported query: ") + error.what());
        }
    }

    Central& m_central;
};

/// Opens a session for a user who gives "NAME:PASSWORD" with the central server's password, and for one who gives a
/// failover token that a member of its cluster issued, followed by "RCPCWE". One object serves all clients, so free()
/// changes nothing.
class Logon : public KEP_KEPs_LogonEx3_skel {
public:
    explicit Logon(Central& central) : m_central(central) {}

    KEP_KEPs_STATUS UserLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials, const char16_t*, char*& answer,
                                 KEP_KEPs_Buffer*& challenge) override {
        expectTag(tag);
        if (!isUser(credentials)) refuse(5, "logon refused");
        challenge = new KEP_KEPs_Buffer;
        return granted(m_central.sessions.open(), answer);
    }

    KEP_KEPs_STATUS LogonWithTokenEx3(std::int32_t tag, const char16_t* token, char*& answer) override {
        expectTag(tag);
        constexpr std::u16string_view kSuffix = u"RCPCWE";
        const std::u16string_view text = token;
        std::optional<Sessions::Session> session;
        if (text.ends_with(kSuffix)) session = m_central.sessions.reopen(text.substr(0, text.size() - kSuffix.size()));
        if (!session) refuse(5, "logon refused");
        ++m_central.counters.failoverLogons;
        return granted(*session, answer);
    }

    void free() override {}
    void freeEx3(std::int32_t) override {}

    void GetParams(const char16_t*, KEP_SeqProperty*&) override { throw CORBA_NO_IMPLEMENT(); }
    KEP_KEPs_STATUS UserLogon(const KEP_KEPs_Buffer&, const char16_t*, KEP_SeqProperty*&, KEP_KEPs_Buffer*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    KEP_KEPs_STATUS ContinueLogon(const KEP_KEPs_Buffer&, const char16_t*, KEP_SeqProperty*&,
                                  KEP_KEPs_Buffer*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    KEP_KEPs_STATUS LogonWithToken(const KEP_KEPs_Buffer&, KEP_SeqProperty*&) override { throw CORBA_NO_IMPLEMENT(); }
    KEP_KEPs_STATUS LogonWithTokenEx(const char16_t*, KEP_SeqProperty*&) override { throw CORBA_NO_IMPLEMENT(); }
    void GetParamsEx3(std::int32_t, const char16_t*, char*&) override { throw CORBA_NO_IMPLEMENT(); }
    KEP_KEPs_STATUS ContinueLogonEx3(std::int32_t, const KEP_KEPs_Buffer&, const char16_t*, char*&,
                                     KEP_KEPs_Buffer*&) override {
        throw CORBA_NO_IMPLEMENT();
    }

private:
    bool isUser(const KEP_KEPs_Buffer& credentials) const {
        const std::string text(credentials.begin(), credentials.end());
        const std::size_t colon = text.find(':');
        return colon != 0 && colon != std::string::npos && sameSecret(text.substr(colon + 1), m_central.password);
    }

    /// Compares all of both texts, so that the time taken does not tell how much of a guess was right.
    static bool sameSecret(const std::string& given, const std::string& wanted) {
        if (wanted.empty()) return false;
        unsigned difference = given.size() == wanted.size() ? 0 : 1;
        for (std::size_t i = 0; i < given.size(); ++i) {
            difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(wanted[i % wanted.size()]);
        }
        return difference == 0;
    }

    KEP_KEPs_STATUS granted(const Sessions::Session& session, char*& answer) {
        ++m_central.counters.logons;
        CWireObject bag;
        bag.SetPropString(WP_SI_SESSIONID_N, session.id);
        bag.SetPropString(WP_SI_FAILOVER_TOKEN_N, session.failoverToken);
        answer = CORBA_string_dup(bag.MakeURLA().c_str());
        return KEP_KEPs_S_GRANTED;
    }

    Central& m_central;
};

/// Counts the pings it receives, and each session id in them: for the session, or as unknown when this server opened
/// no such session. A ping is one-way, so the client learns nothing of an unknown id.
class Pinger : public PingerEx_skel {
public:
    explicit Pinger(Central& central) : m_central(central) {}

    void Ping(std::int32_t) override { ++m_central.counters.pings; }

    /// Counts the call after its ids, so that whoever sees the call counted sees its ids counted too.
    void PingEx(const SeqSessionIds& ids) override {
        for (const CORBA_WString_var& id : ids) {
            if (!m_central.sessions.ping(id.view())) ++m_central.counters.unknownIds;
        }
        ++m_central.counters.pings;
    }

private:
    Central& m_central;
};

SWCharString hexOf(const unsigned char* bytes, std::size_t count) {
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    SWCharString text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xFU];
    }
    return text;
}

/// A text of random hexadecimal digits, of `count` bytes.
SWCharString randomText(std::size_t count) {
    static std::mutex lock;
    static std::random_device source;
    std::vector<unsigned char> bytes(count);
    const std::scoped_lock guard(lock);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(source() & 0xFFU);
    return hexOf(bytes.data(), bytes.size());
}

constexpr std::size_t kIdBytes = 8;
/// A failover token is this many random bytes and as many of its tag, each as hexadecimal digits.
constexpr std::size_t kTokenPartBytes = 8;

}  // namespace

Sessions::Sessions(std::string key, std::string cluster)
    : m_key(key.empty() ? TNLib400::readableAnsi(randomText(32)) : std::move(key)), m_cluster(std::move(cluster)) {}

Sessions::Session Sessions::open() {
    const SWCharString random = randomText(kTokenPartBytes);
    Session session{randomText(kIdBytes), random + tagOf(random)};
    const std::scoped_lock guard(m_lock);
    m_pings.emplace(session.id, 0);
    return session;
}

std::optional<Sessions::Session> Sessions::reopen(std::u16string_view failoverToken) {
    if (!isIssued(failoverToken)) return std::nullopt;
    return open();
}

bool Sessions::isOpen(std::u16string_view id) const {
    const std::scoped_lock guard(m_lock);
    return m_pings.contains(SWCharString(id));
}

bool Sessions::ping(std::u16string_view id) {
    const std::scoped_lock guard(m_lock);
    const auto session = m_pings.find(SWCharString(id));
    if (session == m_pings.end()) return false;
    ++session->second;
    return true;
}

std::int64_t Sessions::pingsOf(std::u16string_view id) const {
    const std::scoped_lock guard(m_lock);
    const auto session = m_pings.find(SWCharString(id));
    return session == m_pings.end() ? 0 : session->second;
}

bool Sessions::isIssued(std::u16string_view failoverToken) const {
    constexpr std::size_t kDigits = 2 * kTokenPartBytes;
    if (failoverToken.size() != 2 * kDigits) return false;
    const SWCharString wanted = tagOf(failoverToken.substr(0, kDigits));
    const std::u16string_view given = failoverToken.substr(kDigits);
    return CRYPTO_memcmp(given.data(), wanted.data(), kDigits * sizeof(char16_t)) == 0;
}

/// The start of an HMAC-SHA256, under the cluster's key, of the cluster's name and the random part of a token.
SWCharString Sessions::tagOf(std::u16string_view random) const {
    const std::string message = m_cluster + '\n' + TNLib400::readableAnsi(random);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size)) {
        throw std::runtime_error("cannot make the tag of a failover token");
    }
    return hexOf(digest, kTokenPartBytes);
}

std::string Central::countersLine() const {
    return "counters logons=" + std::to_string(counters.logons) +
           " failover-logons=" + std::to_string(counters.failoverLogons) + " pings=" + std::to_string(counters.pings) +
           " unknown-ids=" + std::to_string(counters.unknownIds) + " unfreed=" + std::to_string(counters.unfreed);
}

std::string Central::pingsLine(std::u16string_view id) const {
    return "pings " + std::to_string(sessions.pingsOf(id));
}

CentralFactory::CentralFactory(CORBA_ORB* orb, const SWCharString& name, const SWCharString& interfaceSpec,
                               const SWCharString& nameServer, Central& central)
    : VEMASimpleFactory(orb, name, u"dmr", nameServer, u"", interfaceSpec, u"", u"", !nameServer.empty()),
      m_central(central),
      m_logon(new Logon(central)),
      m_pinger(new Pinger(central)) {}

CORBA_Object* CentralFactory::newService(const char16_t* service, const char16_t* uri) {
    using Names = NativeChar_Services;
    const std::u16string_view name = service;
    if (!isKnownUri(uri)) throw connection_failure(2, KEP_sev_error, u"unknown session");
    if (name == Names::KEPi_IInfoStore) return new InfoStore(m_central);
    if (name == KEP_Char_Services::PING_IPinger) return OBDuplicate(m_pinger.in());
    if (name == Names::KEPs_ILogon) return OBDuplicate(m_logon.in());
    throw connection_failure(1, KEP_sev_error, u"no such service");
}

KEP_SeqNames* CentralFactory::getServices() {
    return new KEP_SeqNames{NativeChar_Services::KEPi_IInfoStore, KEP_Char_Services::PING_IPinger,
                            NativeChar_Services::KEPs_ILogon};
}

bool CentralFactory::isKnownUri(std::u16string_view uri) const {
    if (uri.empty() || uri == kDiscoveryUri) return true;
    const std::size_t equals = uri.rfind(u'=');
    return equals != uri.npos && uri.substr(0, equals).ends_with(u"SI_SESSIONID") &&
           m_central.sessions.isOpen(uri.substr(equals + 1));
}

}  // namespace cluster
