#include "tnlib/date_time.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tnlib/clock.h"
#include "tnlib/numbers.h"

namespace TNLib400 {
namespace {

namespace chrono = std::chrono;

constexpr chrono::local_days kAutomationEpoch{chrono::year(1899) / 12 / 30};
constexpr double kDayBeforeYear100 = -657435;
constexpr double kDayAfterYear9999 = 2958466;
constexpr double kMillisecondsPerDay = 86'400'000;

constexpr std::u16string_view kMonthNames = u"JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::u16string_view kWeekdayNames = u"SunMonTueWedThuFriSat";

bool isWithin(int value, int first, int last) {
    return value >= first && value <= last;
}

/// One field of a pattern: a number of as many digits as it has letters, or an index into names of three letters.
struct Field {
    std::u16string_view letters;
    std::int64_t value;
    std::u16string_view names = {};

    void appendTo(SWCharString& text) const {
        const SWCharString digits = SWCharStringConv::ToString(value);
        if (names.empty()) {
            text.append(letters.size() - std::min(letters.size(), digits.size()), u'0').append(digits);
        } else {
            text.append(names.substr(3 * value, 3));
        }
    }
};

/// A field comes before the shorter ones that it begins with.
std::array<Field, 8> fieldsOf(STimeZone::LocalTime time) {
    const auto day = chrono::floor<chrono::days>(time);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss clock(time - day);
    return {{{u"yyyy", int{date.year()}},
             {u"MMM", unsigned{date.month()} - 1, kMonthNames},
             {u"MM", unsigned{date.month()}},
             {u"ddd", chrono::weekday(day).c_encoding(), kWeekdayNames},
             {u"dd", unsigned{date.day()}},
             {u"HH", clock.hours().count()},
             {u"mm", clock.minutes().count()},
             {u"ss", clock.seconds().count()}}};
}

SWCharString formatLocalTime(STimeZone::LocalTime time, std::u16string_view pattern) {
    const auto fields = fieldsOf(time);
    SWCharString text;
    while (!pattern.empty()) {
        const auto* field = std::find_if(fields.begin(), fields.end(), [&](const Field& candidate) {
            return pattern.starts_with(candidate.letters);
        });
        if (field == fields.end()) {
            text += pattern[0];
            pattern.remove_prefix(1);
        } else {
            field->appendTo(text);
            pattern.remove_prefix(field->letters.size());
        }
    }
    return text;
}

}  // namespace

constinit const SDate SDate::InvalidDate;
constinit const STime STime::InvalidTime;

SDate::SDate(int year, int month, int day) {
    if (!isWithin(year, 1, 9999) || !isWithin(month, 1, 12) || !isWithin(day, 1, 31)) return;
    if (const auto date = chrono::year(year) / month / day; date.ok()) m_day = date;
}

STime::STime(int hour, int minute, int second, int millisecond) {
    if (isWithin(hour, 0, 23) && isWithin(minute, 0, 59) && isWithin(second, 0, 59) && isWithin(millisecond, 0, 999)) {
        m_total =
            chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second) + chrono::milliseconds(millisecond);
    }
}

STime STime::GetCurrentTime() {
    STime now;
    now.m_total = MonotonicClock::now().time_since_epoch();
    return now;
}

SDateTime::SDateTime(STimeZone::UtcTime moment) {
    const auto day = chrono::floor<chrono::days>(moment);
    m_date.m_day = day;
    m_time.m_total = moment - day;
}

SDateTime SDateTime::GetCurrentDateTime() {
    return SDateTime(chrono::floor<chrono::milliseconds>(chrono::system_clock::now()));
}

std::optional<STimeZone::UtcTime> SDateTime::moment() const {
    if (!m_date.m_day || !m_time.m_total) return std::nullopt;
    return *m_date.m_day + *m_time.m_total;
}

SWCharString SDateTime::Format(std::u16string_view pattern, const STimeZone& zone) const {
    const auto utc = moment();
    return utc ? formatLocalTime(zone.toLocal(*utc), pattern) : SWCharString();
}

// Before the epoch the days count backwards, but the fraction still counts forwards: -1.25 is 06:00 on day -1.
SDateTime sicDATEToSDateTime(double date, const STimeZone& zone) {
    const bool isInRange = date > kDayBeforeYear100 && date < kDayAfterYear9999;
    if (!isInRange) return {};
    const double wholeDays = std::trunc(date);
    const chrono::milliseconds timeOfDay(std::llround(std::abs(date - wholeDays) * kMillisecondsPerDay));
    return SDateTime(zone.toUtc(kAutomationEpoch + chrono::days(std::lround(wholeDays)) + timeOfDay));
}

double sicSDateTimeToDATE(const SDateTime& dateTime, const STimeZone& zone) {
    const auto utc = dateTime.moment();
    if (!utc) return kInvalidAutomationDate;
    const auto local = zone.toLocal(*utc);
    const auto day = chrono::floor<chrono::days>(local);
    const auto wholeDays = static_cast<double>((day - kAutomationEpoch).count());
    const double fraction = static_cast<double>((local - day).count()) / kMillisecondsPerDay;
    return wholeDays + std::copysign(fraction, wholeDays);
}

}  // namespace TNLib400
