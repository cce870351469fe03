#include "central_services.h"

#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "info_store.h"
#include "keplibhelper/service_names.h"
#include "keps_skel.h"
#include "pinger_skel.h"

namespace cluster {

using namespace Keplibhelper400;

using TNLib400::SWCharString;

namespace {

constexpr std::u16string_view kDiscoveryUri = u"vema:iiop://;S2SDSCVRY=true";

/// Opens a session for a user who gives "NAME:PASSWORD" with the central server's password, and for one who gives a
/// failover token that a member of its cluster issued, followed by "RCPCWE". One object serves all clients, so free()
/// changes nothing.
class Logon : public KEP_KEPs_LogonEx3_skel {
public:
    explicit Logon(Central& central) : m_central(central) {}

    KEP_KEPs_STATUS UserLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials, const char16_t*, char*& answer,
                                 KEP_KEPs_Buffer*& challenge) override {
        expectTag(tag);
        if (!isUser(credentials)) refuse(5, "the user name or the password is wrong");
        challenge = new KEP_KEPs_Buffer;
        return granted(m_central.sessions.open(), answer);
    }

    KEP_KEPs_STATUS LogonWithTokenEx3(std::int32_t tag, const char16_t* token, char*& answer) override {
        expectTag(tag);
        constexpr std::u16string_view kSuffix = u"RCPCWE";
        const std::u16string_view text = token;
        std::optional<Sessions::Session> session;
        if (text.ends_with(kSuffix)) session = m_central.sessions.reopen(text.substr(0, text.size() - kSuffix.size()));
        if (!session) refuse(5, "the failover token is not one that this cluster issued");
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
    : m_key(key.empty() ? TNLib400::readableAnsi(randomText(32)) : std::move(key)), m_cluster(std::move(cluster)) {
    // On the main thread, and without the crypto library's exit handler: that handler runs before the ORB's threads end
    // with the process, and after it the library no longer frees what each thread kept.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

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
           " unknown-ids=" + std::to_string(counters.unknownIds) + " unfreed=" + std::to_string(counters.unfreed) +
           " batches=" + std::to_string(counters.batches);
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
    if (name == Names::KEPi_IInfoStore) {
        return newInfoStore({m_central.store, m_central.counters.unfreed, m_central.batchSize,
                             m_central.endlessAnswerTo, m_central.endlessBatchObjects, &m_central.counters.batches});
    }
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
