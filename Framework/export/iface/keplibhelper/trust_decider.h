#pragma once

#include <utility>

#include "orb/ssl.h"
#include "tnlib/export.h"

namespace Keplibhelper400 {

/// Trusts a peer whose chain ends in one of the given certificates, whatever its host name.
class KEP_API TrustDecider_impl : public FSSL_TrustDecider {
public:
    explicit TrustDecider_impl(FSSL_CertificateSeq trusted) : m_trusted(std::move(trusted)) {}

    /// The ORB has verified the chain before it asks: nothing is verified here.
    bool isTrusted(const FSSL_CertificateSeq& chain) override;

private:
    FSSL_CertificateSeq m_trusted;
};

}  // namespace Keplibhelper400
