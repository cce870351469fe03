/*
 * Accepts a certificate chain when its last certificate equals one of those in m_trusted; an empty
 * chain is refused.
 */
#include "keplibhelper/trust_decider.h"

#include <algorithm>

namespace Keplibhelper400 {

bool TrustDecider_impl::isTrusted(const FSSL_CertificateSeq& chain) {
    if (chain.length() == 0) return false;
    const FSSL_Certificate* const last = chain[chain.length() - 1];
    return std::ranges::any_of(m_trusted, [last](const FSSL_Certificate* trusted) { return last->is_equal(trusted); });
}

}  // namespace Keplibhelper400
