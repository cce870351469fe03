/*
 * Converts certificates and private keys from file contents to OpenSSL objects, and certificates
 * back to DER. The form of the content is not known beforehand, so readWithAny() tries readers in
 * order until one succeeds. Failed tries leave entries in OpenSSL's error queue, which is emptied
 * before the result goes out. The public functions turn a null result into an exception.
 */
#include "openssl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <initializer_list>

#include "orb/exceptions.h"

namespace OB {
namespace {

// OpenSSL calls this for encrypted content and hands over the last argument of the read. Without a
// callback it would take that pointer for a zero-terminated pass phrase.
int copyPassPhrase(char* buffer, int size, int /*forWriting*/, void* passPhrase) {
    return static_cast<int>(static_cast<const FSSL_PassPhrase*>(passPhrase)->copy(buffer, size));
}

template <class T>
using Reader = T* (*)(BIO*, T**, pem_password_cb*, void*);

/// An unencrypted DER reader as a Reader.
template <class T, T* (*kRead)(BIO*, T**)>
T* readDer(BIO* source, T** object, pem_password_cb*, void*) {
    return kRead(source, object);
}

/// What the first reader that understands `content` makes of it, or null.
template <class T>
Owned<T> readWithAny(std::initializer_list<Reader<T>> readers, const FSSL_OctetSeq& content,
                     FSSL_PassPhrase passPhrase) {
    Owned<T> object;
    for (const Reader<T> read : readers) {
        // A failed reader may have used up its source, so the next one gets a fresh one over the
        // same octets.
        const Owned<BIO> source(BIO_new_mem_buf(content.begin(), static_cast<int>(content.length())));
        if (source && !object) object.reset(read(source.get(), nullptr, copyPassPhrase, &passPhrase));
    }
    ERR_clear_error();
    return object;
}

}  // namespace

std::string takeOpenSslFailure() {
    // The reason is fetched first, because clearing the queue removes the code it is looked up by.
    const char* const reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    return reason ? reason : "unknown failure";
}

Owned<X509> readCertificate(const FSSL_OctetSeq& content) {
    auto certificate = readWithAny<X509>({readDer<X509, d2i_X509_bio>, PEM_read_bio_X509}, content, {});
    if (!certificate) throw FSSL_Manager::BadCertificate("The content is no certificate in PEM or DER");
    return certificate;
}

Owned<EVP_PKEY> readPrivateKey(const std::string& path, const FSSL_PassPhrase& passPhrase) {
    auto key =
        readWithAny<EVP_PKEY>({PEM_read_bio_PrivateKey, d2i_PKCS8PrivateKey_bio, readDer<EVP_PKEY, d2i_PrivateKey_bio>},
                              FSSL_load_file(path.c_str()), passPhrase);
    if (!key) throw FSSL_Manager::BadKey(path + " holds no private key, or the pass phrase is wrong");
    return key;
}

OBObjVar<FSSL_Certificate> certificateOf(const X509& certificate) {
    FSSL_OctetSeq der;
    // The first call measures and the second writes. The second also moves `out` past the last
    // octet, hence the separate pointer.
    der.length(std::max(i2d_X509(&certificate, nullptr), 0));
    CORBA_Octet* out = der.begin();
    if (!out || i2d_X509(&certificate, &out) <= 0) throw FSSL_Manager::BadCertificate(takeOpenSslFailure());
    return new FSSL_Certificate(std::move(der));
}

}  // namespace OB
