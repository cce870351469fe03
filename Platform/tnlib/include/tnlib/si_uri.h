// The URI under which a client reaches a server's services: "vema:iiop://HOST;KEY=VALUE".
#pragma once

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// A URI of one host part and one KEY=VALUE pair. The parts are taken as they are: none is checked or escaped.
class KEP_API SIUri {
public:
    SIUri(const SWCharString& host, const SWCharString& key, const SWCharString& value);

    /// "vema:iiop://HOST;KEY=VALUE", which ends with "=" and the value.
    SWCharString makeURI() const;

private:
    SWCharString m_host;
    SWCharString m_key;
    SWCharString m_value;
};

}  // namespace TNLib400
