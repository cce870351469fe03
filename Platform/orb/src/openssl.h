// OpenSSL's objects, and the way between them and ours.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "orb/ssl.h"

namespace OB {

struct OpenSslDeleter {
    void operator()(BIO* source) const { BIO_free(source); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* check) const { X509_STORE_CTX_free(check); }
};

template <class T>
using Owned = std::unique_ptr<T, OpenSslDeleter>;

/// Why OpenSSL last failed on this thread. This forgets all its failures, which a later call would take for its own.
std::string takeOpenSslFailure();

/// Throws FSSL_Manager::BadCertificate.
Owned<X509> readCertificate(const FSSL_OctetSeq& content);
/// Throws FSSL_Manager::BadKey for a content that is no key, CORBA_BAD_PARAM as FSSL_load_file() does for a file that
/// cannot be read, and never asks at the terminal.
Owned<EVP_PKEY> readPrivateKey(const std::string& path, const FSSL_PassPhrase& passPhrase);

OBObjVar<FSSL_Certificate> certificateOf(const X509& certificate);

}  // namespace OB
