// Dates and times to the millisecond, in the Gregorian calendar. A default-constructed one is invalid.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"
#include "tnlib/time_zone.h"

namespace TNLib400 {

class KEP_API SDate {
public:
    static const SDate InvalidDate;

    SDate() = default;
    /// Invalid unless the calendar has that day. `month` and `day` count from 1.
    SDate(int year, int month, int day);

    bool operator==(const SDate&) const = default;

private:
    friend class SDateTime;
    std::optional<std::chrono::sys_days> m_day;
};

/// A time of day, or a reading of the MonotonicClock.
class KEP_API STime {
public:
    static const STime InvalidTime;

    STime() = default;
    /// Invalid unless a day has that time.
    STime(int hour, int minute, int second, int millisecond = 0);

    /// The MonotonicClock, for measuring intervals. It is not the time of day.
    static STime GetCurrentTime();
    /// The low 32 bits, so a reading of the clock wraps: see millisecondsSince(). 0 for an invalid time.
    std::int32_t GetTotalMilliseconds() const { return m_total ? static_cast<std::int32_t>(m_total->count()) : 0; }

    bool operator==(const STime&) const = default;

private:
    friend class SDateTime;
    std::optional<std::chrono::milliseconds> m_total;
};

/// A moment, whatever the time zone. Its date and time are those of UTC.
class KEP_API SDateTime {
public:
    SDateTime() = default;
    SDateTime(const SDate& date, const STime& time) : m_date(date), m_time(time) {}
    explicit SDateTime(STimeZone::UtcTime moment);

    static SDateTime GetCurrentDateTime();

    const SDate& date() const { return m_date; }
    const STime& time() const { return m_time; }
    /// Nothing when the date or the time is invalid.
    std::optional<STimeZone::UtcTime> moment() const;

    /// The moment as the clocks of `zone` show it; empty for an invalid one. The fields of `pattern` are yyyy, MM, dd,
    /// HH, mm and ss, and MMM and ddd for the short English names of month and weekday. All else is copied.
    SWCharString Format(std::u16string_view pattern, const STimeZone& zone) const;

    bool operator==(const SDateTime&) const = default;

private:
    SDate m_date;
    STime m_time;
};

/// The automation date that stands for an invalid date-time.
inline constexpr double kInvalidAutomationDate = -2147483648.0;

/// The moment at which the clocks of `zone` show the automation date `date`: days since 30 December 1899, with the
/// time of day as the fraction. Invalid unless `date` lies in the years 100 to 9999.
KEP_API SDateTime sicDATEToSDateTime(double date, const STimeZone& zone);
KEP_API double sicSDateTimeToDATE(const SDateTime& dateTime, const STimeZone& zone);

}  // namespace TNLib400
