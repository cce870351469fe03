#include "tnlib/socks_helpers.h"

#include "tnlib/format.h"

namespace TNLib400 {
namespace {

/// With its "://". 0 when there is none.
std::size_t schemeLength(std::u16string_view uri) {
    constexpr std::u16string_view kMark = u"://";
    const std::size_t mark = uri.find(kMark);
    return mark == uri.npos ? 0 : mark + kMark.size();
}

}  // namespace

void SocksHelpers::SplitURI(std::u16string_view uri, SWCharString& socksPart, SWCharString& target) {
    const std::size_t scheme = schemeLength(uri);
    const std::size_t slash = uri.rfind(u'/');
    SWCharString before, after;
    if (scheme == 0) {
        after.assign(uri);
    } else if (slash < scheme) {
        before.assign(uri);
    } else {
        before.assign(uri.substr(0, slash));
        after.assign(uri.substr(slash + 1));
    }
    socksPart = std::move(before);
    target = std::move(after);
}

SWCharString SocksHelpers::MakeURI(std::u16string_view socksPart, std::u16string_view target) {
    return socksPart.empty() ? SWCharString(target) : formatText("%1/%2", socksPart, target);
}

SWCharString SocksHelpers::masked(std::u16string_view uri) {
    const std::size_t loginEnd = uri.rfind(u'@');
    if (loginEnd == uri.npos || loginEnd == 0) return SWCharString(uri);
    const std::size_t scheme = schemeLength(uri.substr(0, uri.find(u';')));
    return formatText("%1***%2", uri.substr(0, scheme <= loginEnd ? scheme : 0), uri.substr(loginEnd));
}

}  // namespace TNLib400
