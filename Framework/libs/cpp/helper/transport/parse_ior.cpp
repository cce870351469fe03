/*
 * Decides whether a central-server name designates one of the known servers, and takes apart text
 * that holds %name% placeholders. VerifyDMRConnection compares a cluster name directly; for other
 * names it puts each known server through a host comparison, and where that leaves doubt it falls
 * back on the host that ParseIOR reads from the server's IOR.
 */
#include "keplibhelper/parse_ior.h"

#include <algorithm>
#include <cstdint>

#include "kepframework/cluster_cache_manager.h"
#include "orb/exceptions.h"
#include "orb/profiles.h"
#include "tnlib/resources.h"
#include "tnlib/socket.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::uint16_t kDefaultCmsPort = 6400;

bool iorNamesHostOf(const SWCharString& cmsName, const SAnsiString& ior) {
    SAnsiString iorHost;
    try {
        int iorPort = 0;
        ParseIOR(ior.c_str(), iorHost, iorPort);
    } catch (const CORBA_INV_OBJREF&) {
        // An IOR that cannot be read counts as no match, so one bad entry does not end the search
        // through the other servers.
        TN_TRACE("%1", SResManager::LoadString(42159));
        return false;
    }
    SWCharString host;
    std::uint16_t port = 0;
    CSISocket::splitNamePort(cmsName, host, port);
    return CSISocket::matchhosts(host, SWCharStringFromAnsi(iorHost), kDefaultCmsPort);
}

bool designates(const SWCharString& cmsName, const SWCharString& server, const SAnsiString& ior) {
    bool mayMatch = false;
    if (CSISocket::matchhosts(cmsName, server, kDefaultCmsPort, &mayMatch)) return true;
    // The IOR is parsed only when the names leave the question open.
    return mayMatch && !ior.empty() && iorNamesHostOf(cmsName, ior);
}

}  // namespace

void ParseIOR(const char* ior, SAnsiString& host, int& port) {
    // Cleared first, so that a null IOR, or one without a profile handled below, gives an empty
    // host and port 0.
    host.clear();
    port = 0;
    if (!ior) return;

    bool gotHost = false;
    for (const IOP_TaggedProfile& profile : OB::iorFromText(ior).profiles) {
        if (profile.tag == IOP_TAG_INTERNET_IOP) {
            TN_ASSERT(!gotHost);
            const IIOP_ProfileBody body = OB::bodyOf(profile);
            // An SSL port in the profile takes the place of its plain port. Both branches write
            // the same outputs, so the later profile decides.
            port = OB::sslPortOf(body).value_or(body.port);
            host = body.host;
            gotHost = true;
        } else if (profile.tag == FSSLIOP_TAG_FREESSL_IOP) {
            const FSSLIOP_ProfileBody body = OB::bodyOf(profile);
            port = body.port;
            host = body.host;
        }
    }
}

bool VerifyDMRConnection(const SWCharStringCI& cmsName, const SWCharStringCI& clusterName,
                         const SIMap<SWCharStringCI, SAnsiString>& servers) {
    if (CDMRClusterCacheManager::IsClusterName(cmsName)) return cmsName.compare(clusterName) == 0;
    return std::ranges::any_of(servers,
                               [&](const auto& entry) { return designates(cmsName, entry.first, entry.second); });
}

bool IsPropFormat(const SWCharString& text, SWCharString& name) {
    // "%a%" gives the name "a", while "%%" is too short to be a placeholder.
    const bool isPlaceholder = text.size() >= 3 && text.front() == u'%' && text.back() == u'%';
    name = isPlaceholder ? text.substr(1, text.size() - 2) : u"";
    return isPlaceholder;
}

int ParsePropFormatStr(const SWCharString& text, SIArray<SWCharString>& parts) {
    const SIArray<SWCharString> pieces = SplitString(text, u'%');
    parts.RemoveAll();
    for (std::uint32_t i = 0; i < pieces.GetSize(); ++i) {
        // Splitting at "%" leaves the text between a pair at odd indexes: "a%b%c" becomes "a",
        // "%b%", "c". An empty odd piece comes from "%%" and stands for one "%".
        if (i % 2 == 1) {
            parts.Add(pieces[i].empty() ? u"%" : u'%' + pieces[i] + u'%');
        } else if (!pieces[i].empty()) {
            parts.Add(pieces[i]);
        }
    }
    return static_cast<int>(parts.GetSize());
}

}  // namespace Keplibhelper400
