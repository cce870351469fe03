/*
 * Converts between UTC and local time with ICU's time zone rules. A zone without rules is UTC:
 * both conversions go through offsetAt, which then yields zero.
 */
#include "tnlib/time_zone.h"

#include <unicode/timezone.h>

#include <cstdint>

#include "tnlib/immortal.h"

namespace TNLib400 {

struct STimeZone::Rules {
    // Takes ownership of the zone that ICU's factory functions hand over.
    explicit Rules(const icu::TimeZone* adopted) : zone(adopted) {
        if (!zone) throw std::bad_alloc();
    }

    std::unique_ptr<const icu::TimeZone> zone;
};

const STimeZone& STimeZone::TZ_UTC() {
    static const Immortal<STimeZone> utc{STimeZone(nullptr)};
    return *utc;
}

const STimeZone& STimeZone::TZ_Local() {
    static const Immortal<STimeZone> local{STimeZone(std::make_shared<Rules>(icu::TimeZone::detectHostTimeZone()))};
    return *local;
}

std::optional<STimeZone> STimeZone::named(std::u16string_view name) {
    const icu::UnicodeString id(name.data(), static_cast<std::int32_t>(name.size()));
    auto rules = std::make_shared<Rules>(icu::TimeZone::createTimeZone(id));
    // ICU answers an id it doesn't know with its "unknown" zone, not with null, so the result has
    // to be compared.
    if (*rules->zone == icu::TimeZone::getUnknown()) return std::nullopt;
    return STimeZone(std::move(rules));
}

STimeZone::LocalTime STimeZone::toLocal(UtcTime time) const {
    return LocalTime(time.time_since_epoch() + offsetAt(time.time_since_epoch(), false));
}

STimeZone::UtcTime STimeZone::toUtc(LocalTime time) const {
    return UtcTime(time.time_since_epoch() - offsetAt(time.time_since_epoch(), true));
}

std::chrono::milliseconds STimeZone::offsetAt(std::chrono::milliseconds time, bool isLocal) const {
    std::int32_t standard = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (m_rules) m_rules->zone->getOffset(static_cast<UDate>(time.count()), isLocal, standard, daylight, status);
    // ICU gives the two parts separately: 3,600,000 standard and 3,600,000 daylight make an offset
    // of two hours.
    return std::chrono::milliseconds(standard + daylight);
}

}  // namespace TNLib400
