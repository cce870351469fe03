#include "tnlib/si_uri.h"

namespace TNLib400 {

SIUri::SIUri(const SWCharString& host, const SWCharString& key, const SWCharString& value)
    : m_host(host), m_key(key), m_value(value) {}

SWCharString SIUri::makeURI() const {
    return SWCharString(u"vema:iiop://") + m_host + u";" + m_key + u"=" + m_value;
}

}  // namespace TNLib400
