#include "ssl_context.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "tnlib/trace.h"

namespace OB {
namespace {

template <class Failure>
void require(bool succeeded) {
    if (!succeeded) throw Failure(takeOpenSslFailure());
}

std::vector<Owned<X509>> decoded(const FSSL_CertificateSeq& certificates) {
    std::vector<Owned<X509>> result;
    for (const FSSL_Certificate* certificate : certificates) result.push_back(readCertificate(certificate->encoded()));
    return result;
}

/// The check of the signatures and dates from a peer's certificate up to `anchor`, which need not be a root. What else
/// the peer sent only serves to find the way.
class PathCheck {
public:
    PathCheck(X509_STORE_CTX& peer, X509& anchor) : m_anchor(anchor) {
        if (!m_store || !m_check || !X509_STORE_add_cert(m_store.get(), &anchor) ||
            !X509_STORE_CTX_init(m_check.get(), m_store.get(), X509_STORE_CTX_get0_cert(&peer),
                                 X509_STORE_CTX_get0_untrusted(&peer))) {
            throw std::bad_alloc();
        }
        X509_VERIFY_PARAM* const demands = X509_STORE_CTX_get0_param(m_check.get());
        X509_VERIFY_PARAM_set_flags(demands, X509_V_FLAG_PARTIAL_CHAIN);
        X509_VERIFY_PARAM_set_auth_level(demands, X509_VERIFY_PARAM_get_auth_level(X509_STORE_CTX_get0_param(&peer)));
    }

    bool passes() { return X509_verify_cert(m_check.get()) == 1; }
    int failure() const { return X509_STORE_CTX_get_error(m_check.get()); }

    FSSL_CertificateSeq path() const {
        const auto* const found = X509_STORE_CTX_get0_chain(m_check.get());
        FSSL_CertificateSeq path;
        for (int i = 0; i < sk_X509_num(found); ++i) {
            path.append(certificateOf(*sk_X509_value(found, i)));
            if (X509_cmp(sk_X509_value(found, i), &m_anchor) == 0) break;
        }
        return path;
    }

private:
    X509& m_anchor;
    Owned<X509_STORE> m_store{X509_STORE_new()};
    Owned<X509_STORE_CTX> m_check{X509_STORE_CTX_new()};
};

/// The address and port of the other end of `connection`, or "an unknown peer".
std::string addressOfPeer(const SSL& connection) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(SSL_get_fd(&connection), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return "an unknown peer";
    }
    std::array<char, INET6_ADDRSTRLEN> host{};
    const auto* const v4 = reinterpret_cast<const sockaddr_in*>(&address);
    const auto* const v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    const bool isV4 = address.ss_family == AF_INET;
    ::inet_ntop(address.ss_family, isV4 ? static_cast<const void*>(&v4->sin_addr) : &v6->sin6_addr, host.data(),
                host.size());
    return std::string(host.data()) + ":" + std::to_string(ntohs(isV4 ? v4->sin_port : v6->sin6_port));
}

void forgetPeer(void*, void* peer, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(peer);
}

/// The slot of a connection that holds the address of its peer.
int peerSlot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, forgetPeer);
    return slot;
}

/// A refused peer has often gone by the time that the refusal is traced, so its address is taken at the start.
void rememberPeer(const SSL& connection) {
    if (SSL_get_ex_data(&connection, peerSlot())) return;
    auto peer = std::make_unique<std::string>(addressOfPeer(connection));
    if (SSL_set_ex_data(const_cast<SSL*>(&connection), peerSlot(), peer.get()) == 1) static_cast<void>(peer.release());
}

std::string peerOf(const SSL& connection) {
    const auto* const known = static_cast<const std::string*>(SSL_get_ex_data(&connection, peerSlot()));
    return known ? *known : addressOfPeer(connection);
}

/// The engine closes a connection whose handshake failed. Had the refused client sent more than the server read, such
/// as the end of its last flight, the close would reset the connection, and the client might lose the alert that says
/// why before it reads it. A peer that goes on sending is not waited for past a few flights' worth.
void discardUnread(const SSL& connection) {
    std::array<char, 4096> unread{};
    for (int round = 0; round < 16; ++round) {
        if (::recv(SSL_get_fd(&connection), unread.data(), unread.size(), MSG_DONTWAIT) <= 0) return;
    }
}

bool isReceivedAlert(unsigned long failure) {
    return ERR_GET_LIB(failure) == ERR_LIB_SSL && ERR_GET_REASON(failure) >= SSL_AD_REASON_OFFSET;
}

}  // namespace

SslContext::SslContext(const FSSL_CertificateSeq& chain, Owned<EVP_PKEY> key, FSSL_Ciphers ciphers,
                       const FSSL_CertificateSeq& anchors, OBObjVar<FSSL_TrustDecider> decider)
    : m_chain(decoded(chain)),
      m_key(std::move(key)),
      m_ciphers(std::move(ciphers)),
      m_anchors(decoded(anchors)),
      m_decider(std::move(decider)) {
    if (m_chain.empty()) throw FSSL_Manager::BadCertificate("The process has no certificate");
    const Owned<SSL_CTX> trial(SSL_CTX_new(TLS_method()));
    if (!trial) throw std::bad_alloc();
    configure(*trial);
}

void SslContext::configure(SSL_CTX& target) const {
    SSL_CTX_set_min_proto_version(&target, std::max<long>(SSL_CTX_get_min_proto_version(&target), TLS1_2_VERSION));
    require<FSSL_Manager::BadCipher>(SSL_CTX_set_cipher_list(&target, m_ciphers.c_str()) == 1);
    presentOwnChain(target);
    SSL_CTX_set_cert_verify_callback(&target, checkPeer, const_cast<SslContext*>(this));

    // No session is resumed, so that the peer of every connection is checked.
    SSL_CTX_set_session_cache_mode(&target, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(&target, 0);
    SSL_CTX_set_options(&target, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
}

void SslContext::presentOwnChain(SSL_CTX& target) const {
    require<FSSL_Manager::BadCertificate>(SSL_CTX_use_certificate(&target, m_chain.front().get()) == 1);
    for (std::size_t i = 1; i < m_chain.size(); ++i) {
        require<FSSL_Manager::BadCertificate>(SSL_CTX_add1_chain_cert(&target, m_chain[i].get()) == 1);
    }
    if (X509_check_private_key(m_chain.front().get(), m_key.get()) != 1) {
        takeOpenSslFailure();
        throw FSSL_Manager::BadKey("The key is not the one of the process's certificate");
    }
    require<FSSL_Manager::BadKey>(SSL_CTX_use_PrivateKey(&target, m_key.get()) == 1 &&
                                  SSL_CTX_check_private_key(&target) == 1);
}

int SslContext::checkPeer(X509_STORE_CTX* peer, void* self) noexcept {
    int verdict = X509_V_ERR_APPLICATION_VERIFICATION;
    try {
        verdict = static_cast<const SslContext*>(self)->verdictOn(*peer);
    } catch (...) {
        TN_TRACE("The check of an SSL peer ended with an exception");
    }
    takeOpenSslFailure();
    X509_STORE_CTX_set_error(peer, verdict);
    if (verdict != X509_V_OK) TN_TRACE("An SSL peer is refused: %1", X509_verify_cert_error_string(verdict));
    return verdict == X509_V_OK;
}

int SslContext::verdictOn(X509_STORE_CTX& peer) const {
    int verdict = X509_V_ERR_CERT_UNTRUSTED;
    for (const Owned<X509>& anchor : m_anchors) {
        PathCheck check(peer, *anchor);
        if (check.passes() && m_decider->isTrusted(check.path())) return X509_V_OK;
        // Most anchors just have nothing to do with this peer. The dates are what its owner needs to hear about.
        const int failure = check.failure();
        if (failure == X509_V_ERR_CERT_HAS_EXPIRED || failure == X509_V_ERR_CERT_NOT_YET_VALID) verdict = failure;
    }
    return verdict;
}

// A handshake that ends for a reason of OpenSSL's own has that reason on the error queue, which is emptied when a
// handshake begins so that an older failure is not taken for its. One that only waits for the peer has none, and one
// that the peer ends is the peer's to report.
//
// The peer that refuses sends a fatal alert, which comes here in a read: during the handshake, or, with TLS 1.3, where
// a client that presented its certificate has finished its part already, at its first read afterwards.
void SslContext::traceRefusal(const SSL* connection, int where, int result) {
    if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (result >> 8) == SSL3_AL_FATAL) {
        return TN_TRACE("An SSL handshake %1 %2 is refused by the peer, which sent the alert \"%3\"",
                        SSL_is_server(connection) ? "from" : "with", peerOf(*connection),
                        SSL_alert_desc_string_long(result));
    }
    if ((where & SSL_CB_HANDSHAKE_START) != 0) {
        ERR_clear_error();
        rememberPeer(*connection);
    }
    if ((where & SSL_CB_EXIT) == 0 || result > 0 || ERR_peek_error() == 0) return;
    const bool isServer = (where & SSL_ST_ACCEPT) != 0;
    if (isServer) discardUnread(*connection);
    const unsigned long failure = ERR_peek_last_error();
    if (isReceivedAlert(failure)) return;
    const char* const reason = ERR_reason_error_string(failure);
    TN_TRACE("An SSL handshake %1 %2 is refused: %3", isServer ? "from" : "with", peerOf(*connection),
             reason ? reason : "unknown failure");
}

}  // namespace OB
