#include "tnlib/locale_ids.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

namespace TNLib400 {

SWCharString SLocale::LcidToRfc1766(std::uint32_t lcid) {
    // The bits above the language id choose a sort order.
    const std::uint32_t languageId = lcid & 0xFFFF;
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(languageId, name, sizeof name - 1, &status);
    if (U_FAILURE(status) || std::string_view(name) == "root") return {};

    const icu::Locale locale(name);
    SAsciiString tag = locale.getLanguage();
    if (*locale.getCountry()) tag.append("-").append(locale.getCountry());
    return toLowerCase(SWCharStringFromAscii(tag));
}

}  // namespace TNLib400
