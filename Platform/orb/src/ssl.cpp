/*
 * Keeps one process-wide manager that collects distinct certificates and holds the current SSL
 * context. A certificate passed to create_certificate becomes an anchor of the contexts that
 * create_context makes after it. set_context installs a context for the ORB to use, and
 * currentSslContext hands it to the transport planning, or null when none was installed. One mutex
 * guards both the certificate list and the current context.
 */
#include "orb/ssl.h"

#include <algorithm>

#include "engine/engine.h"
#include "openssl.h"
#include "orb/exceptions.h"
#include "ssl_context.h"
#include "tnlib/files.h"

namespace {

/// The first reference is never released.
FSSL_Manager& manager() {
    static auto* const instance = new FSSL_Manager;
    return *instance;
}

}  // namespace

bool FSSL_Certificate::is_equal(const FSSL_Certificate* other) const {
    return other && std::ranges::equal(m_der, other->m_der);
}

FSSL_Certificate* FSSL_Manager::create_certificate(const FSSL_OctetSeq& content) {
    OBObjVar<FSSL_Certificate> made = OB::certificateOf(*OB::readCertificate(content));
    const std::lock_guard lock(m_mutex);
    const auto isSame = [&](const FSSL_Certificate* known) { return made->is_equal(known); };
    // Certificates with the same DER octets are listed once, but the caller gets the new object
    // either way, so two equal certificates may be different objects.
    if (std::ranges::none_of(m_known, isSame)) m_known.append(made);
    return made._retn();
}

FSSL_Context FSSL_Manager::create_context(const FSSL_CertificateSeq& chain, const FSSL_OctetSeq& key,
                                          const FSSL_PassPhrase& passPhrase, FSSL_TrustDecider* decider,
                                          const FSSL_Ciphers& ciphers) {
    if (!decider) throw CORBA_BAD_PARAM("The trust decider is nil");
    const std::string keyFile(key.begin(), key.end());
    auto privateKey = OB::readPrivateKey(keyFile, passPhrase);
    const std::lock_guard lock(m_mutex);
    try {
        // The context decodes its own anchors from m_known while the lock is held. A certificate
        // that is created later is no anchor of this context.
        return std::make_shared<OB::SslContext>(chain, std::move(privateKey), ciphers, m_known, OBDuplicate(decider));
    } catch (const BadKey& failure) {
        throw BadKey(keyFile + ": " + failure.what());
    }
}

void FSSL_Manager::set_context(FSSL_Context context) {
    if (OB::engineHasStarted()) throw CORBA_BAD_INV_ORDER("The SSL context comes too late: the ORB is already at work");
    const std::lock_guard lock(m_mutex);
    m_current = std::move(context);
}

FSSL_Context FSSL_Manager::get_context() const {
    const std::lock_guard lock(m_mutex);
    return m_current;
}

FSSL_Manager* FSSL_init(CORBA_ORB*, CORBA_BOA*, int, char**) {
    // The ORB's threads may be in a connection while the process ends, so OpenSSL must not clean up then.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // The caller gets a reference of its own, so releasing it leaves the manager's first one in
    // place.
    return OBDuplicate(&manager());
}

FSSL_OctetSeq FSSL_load_file(const char* path) {
    try {
        const std::string content = TNLib400::SFile::readAll(TNLib400::SWCharStringFromAnsi(path ? path : ""));
        FSSL_OctetSeq octets;
        octets.length(static_cast<std::uint32_t>(content.size()));
        std::copy_n(content.begin(), octets.length(), octets.begin());
        return octets;
    } catch (const TNLib400::SFileException& failure) {
        throw CORBA_BAD_PARAM(failure.what());
    }
}

FSSL_Context OB::currentSslContext() {
    return manager().get_context();
}
