// The second logon of a session at another central server, with the failover token of its first.
#pragma once

#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Logs a session on again at a central server (CMS) with the failover token that its earlier logon gave. It keeps
/// nothing; any thread.
class FailoverLogonService : public TNLib400::CRefCount {
public:
    /// `token` is "ISSUER@FAILOVERTOKEN". On success `newUri` is the CMS's session URI, which ends with
    /// "SI_SESSIONID=" and the new session id, and `newToken` is "CMS@NEWFAILOVERTOKEN". On failure both are left
    /// as they came, and KEPFrameworkException is thrown: code 1 when the token has no "@", or the CMS refuses the
    /// logon or grants it without a session id; code 10 for a system exception; what the unmanaged road throws when
    /// the logon service cannot be had. No token reaches a trace.
    void logonWithToken(const TNLib400::SWCharString& cms, const TNLib400::SWCharString& token,
                        TNLib400::SWCharString& newUri, TNLib400::SWCharString& newToken);
};

}  // namespace Keplibhelper400
