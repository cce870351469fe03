// Readers of the texts that the platform's programs hand around.
#pragma once

#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The host and port of the reference's last IIOP or SSL profile, and its SSL port when it has both. Empty and 0 when
/// there is none, or `ior` is null. A text without "IOR:" raises CORBA_INV_OBJREF, and a damaged one another system
/// exception. Needs no ORB.
KEP_API void ParseIOR(const char* ior, TNLib400::SAnsiString& host, int& port);

/// Whether `cmsName`, a host with an optional port or a cluster name, means one of `servers` or the cluster
/// `clusterName`. `servers` maps names to IORs, which decide where the names leave a doubt. A damaged one raises.
KEP_API bool VerifyDMRConnection(const TNLib400::SWCharStringCI& cmsName, const TNLib400::SWCharStringCI& clusterName,
                                 const TNLib400::SIMap<TNLib400::SWCharStringCI, TNLib400::SAnsiString>& servers);

/// Whether `text` is one placeholder, "%name%". `name` is emptied when it is not.
KEP_API bool IsPropFormat(const TNLib400::SWCharString& text, TNLib400::SWCharString& name);

/// Splits `text` into literal parts and placeholders, and returns their count. "%%" gives the literal part "%".
KEP_API int ParsePropFormatStr(const TNLib400::SWCharString& text, TNLib400::SIArray<TNLib400::SWCharString>& parts);

}  // namespace Keplibhelper400
