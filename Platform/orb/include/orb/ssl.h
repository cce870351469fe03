// The SSL plug-in: TLS 1.2 or later, with a certificate demanded of both ends. Safe from any thread; every pointer
// returned is the caller's to release.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "orb/object.h"
#include "orb/orb.h"
#include "orb/sequence.h"
#include "tnlib/export.h"

namespace OB {
class SslContext;
}

using FSSL_OctetSeq = OBFixSeq<CORBA_Octet>;
using FSSL_PassPhrase = std::string;
/// A cipher list for TLS 1.2, in OpenSSL's syntax. Later versions use their standard ciphers.
using FSSL_Ciphers = std::string;
using FSSL_Context = std::shared_ptr<const OB::SslContext>;

/// Made by FSSL_Manager::create_certificate(). Immutable.
class KEP_API FSSL_Certificate : public CORBA_Object {
public:
    explicit FSSL_Certificate(FSSL_OctetSeq der) : m_der(std::move(der)) {}

    const FSSL_OctetSeq& encoded() const { return m_der; }
    bool is_equal(const FSSL_Certificate* other) const;

private:
    FSSL_OctetSeq m_der;
};

using FSSL_CertificateSeq = OBObjSeq<FSSL_Certificate>;

/// The application's say on each peer's certificate chain. The manager keeps a reference to it in each context.
class KEP_API FSSL_TrustDecider : public CORBA_Object {
public:
    /// Asked during each handshake, on any thread. `chain` leads from the peer's certificate to one that the manager
    /// had made when the context was created, and its signatures and dates have been verified. A peer with several such
    /// chains is accepted when one is trusted. An exception counts as false.
    virtual bool isTrusted(const FSSL_CertificateSeq& chain) = 0;
};

/// Makes certificates and contexts, and holds the one context of the process's SSL connections.
class KEP_API FSSL_Manager : public CORBA_Object {
public:
    struct KEP_API BadCertificate : std::runtime_error {
        using runtime_error::runtime_error;
    };
    struct KEP_API BadKey : std::runtime_error {
        using runtime_error::runtime_error;
    };
    struct KEP_API BadCipher : std::runtime_error {
        using runtime_error::runtime_error;
    };

    /// From DER, or from the first certificate of a PEM text. Throws BadCertificate.
    FSSL_Certificate* create_certificate(const FSSL_OctetSeq& content);

    /// `chain` starts with the process's own certificate. `key` holds the path of the file with its private key, in PEM
    /// or DER, which is read now. Throws any of the three, and CORBA_BAD_PARAM as FSSL_load_file() does for a key file
    /// that cannot be read.
    FSSL_Context create_context(const FSSL_CertificateSeq& chain, const FSSL_OctetSeq& key,
                                const FSSL_PassPhrase& passPhrase, FSSL_TrustDecider* decider,
                                const FSSL_Ciphers& ciphers);

    /// Makes it the context of all SSL connections. Raises CORBA_BAD_INV_ORDER once the engine has started.
    void set_context(FSSL_Context context);
    /// Null before set_context().
    FSSL_Context get_context() const;

private:
    mutable std::mutex m_mutex;
    FSSL_CertificateSeq m_known;
    FSSL_Context m_current;
};

/// The process's one manager. The arguments are those of the standard mapping, and are not read.
KEP_API FSSL_Manager* FSSL_init(CORBA_ORB* orb, CORBA_BOA* boa, int argc, char** argv);

/// Raises CORBA_BAD_PARAM for a file that cannot be read.
KEP_API FSSL_OctetSeq FSSL_load_file(const char* path);

inline FSSL_PassPhrase FSSL_string_to_PassPhrase(std::string_view text) {
    return FSSL_PassPhrase(text);
}

/// The ciphers for an RSA certificate that have forward secrecy and authenticated encryption.
inline FSSL_Ciphers FSSL_get_RSA_ciphers() {
    return "ECDHE+aRSA+AESGCM:ECDHE+aRSA+CHACHA20";
}
