#pragma once

#include <vector>

#include "openssl.h"
#include "orb/ssl.h"

namespace OB {

/// What the process shows its peers, and what it asks of them. Immutable.
class SslContext {
public:
    /// A peer's chain has to end in one of `anchors`. Throws the manager's exceptions for what would not work.
    SslContext(const FSSL_CertificateSeq& chain, Owned<EVP_PKEY> key, FSSL_Ciphers ciphers,
               const FSSL_CertificateSeq& anchors, OBObjVar<FSSL_TrustDecider> decider);

    /// This object must outlive `target`.
    void configure(SSL_CTX& target) const;

    /// For SSL_CTX_set_info_callback(): traces each handshake that this end refuses, and why, and each that the peer
    /// refuses, with the alert that it sent.
    static void traceRefusal(const SSL* connection, int where, int result);

private:
    void presentOwnChain(SSL_CTX& target) const;
    static int checkPeer(X509_STORE_CTX* peer, void* self) noexcept;
    int verdictOn(X509_STORE_CTX& peer) const;

    std::vector<Owned<X509>> m_chain;
    Owned<EVP_PKEY> m_key;
    FSSL_Ciphers m_ciphers;
    std::vector<Owned<X509>> m_anchors;
    OBObjVar<FSSL_TrustDecider> m_decider;
};

/// The manager's current context, or null.
FSSL_Context currentSslContext();

}  // namespace OB
