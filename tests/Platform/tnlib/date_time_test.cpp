/*
 * Checks dates, times, zones, clock stamps and locale tags. An SDateTime is in UTC, while an
 * automation date counts days from 30 December 1899 in the local time of the zone passed along.
 * Most conversions use UTC to keep the arithmetic apart from zone rules, which have tests of their
 * own. The clock test moves MonotonicClock forward and does not move it back.
 */
#include "tnlib/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <limits>

#include "tnlib/clock.h"
#include "tnlib/locale_ids.h"

namespace TNLib400 {
namespace {

using namespace std::chrono_literals;

const STimeZone& utc() {
    return STimeZone::TZ_UTC();
}

TEST(AutomationDates, ConvertBothWaysOnBothSidesOfTheEpoch) {
    // Before the epoch the sign applies to the day only, and the fraction still runs forward:
    // -1.25 is day -1, 29 December, plus a quarter of a day, so 06:00.
    const struct {
        double date;
        SDateTime moment;
    } cases[] = {
        {0.0, {{1899, 12, 30}, {0, 0, 0}}},     {0.5, {{1899, 12, 30}, {12, 0, 0}}},
        {-1.25, {{1899, 12, 29}, {6, 0, 0}}},   {45351.75, {{2024, 2, 29}, {18, 0, 0}}},
        {-657434.5, {{100, 1, 1}, {12, 0, 0}}}, {2958465.5, {{9999, 12, 31}, {12, 0, 0}}},
    };
    for (const auto& [date, moment] : cases) {
        EXPECT_EQ(sicDATEToSDateTime(date, utc()), moment) << date;
        EXPECT_EQ(sicSDateTimeToDATE(moment, utc()), date);
    }
}

TEST(AutomationDates, KeepEveryMillisecondAndRoundTheRest) {
    for (int millisecond = 0; millisecond < 1000; ++millisecond) {
        // On the last day the whole part takes 22 of a double's 53 bits. The remaining 31 give
        // steps of about 0.04 ms, still fine enough for each millisecond.
        const SDateTime moment({9999, 12, 31}, {23, 59, 59, millisecond});
        ASSERT_EQ(sicDATEToSDateTime(sicSDateTimeToDATE(moment, utc()), utc()), moment);
    }
    // The fraction is under 0.01 ms short of midnight, so rounding has to carry into the next day,
    // from 29 to 30 December.
    EXPECT_EQ(sicDATEToSDateTime(-1.9999999999, utc()), SDateTime({1899, 12, 30}, {0, 0, 0}));
}

TEST(AutomationDates, WhatIsNoDateStaysInvalid) {
    // -657435 and 2958466 lie one day outside the years 100 to 9999.
    for (const double date : {kInvalidAutomationDate, -657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(sicDATEToSDateTime(date, utc()), SDateTime()) << date;
    }
    EXPECT_EQ(SDate(2023, 2, 29), SDate::InvalidDate);
    // 257 would turn into month 1 if it were cut to eight bits before the check.
    EXPECT_EQ(SDate(2023, 257, 1), SDate::InvalidDate);
    EXPECT_EQ(STime(24, 0, 0), STime::InvalidTime);
    EXPECT_EQ(sicSDateTimeToDATE({{2024, 1, 1}, STime::InvalidTime}, utc()), kInvalidAutomationDate);
    EXPECT_EQ(SDateTime().Format(u"yyyy", utc()), u"");
}

TEST(TimeZones, FollowDaylightSavingTime) {
    const STimeZone paris = STimeZone::named(u"Europe/Paris").value();
    // Builds the date with UTC, which leaves the digits as they are, then reads it as Paris time;
    // the result is the UTC time of that wall clock.
    const auto utcHourOf = [&](const SDate& day, const STime& time) {
        return sicDATEToSDateTime(sicSDateTimeToDATE({day, time}, utc()), paris).Format(u"HH:mm", utc());
    };
    EXPECT_EQ(utcHourOf({2024, 1, 15}, {12, 0, 0}), u"11:00");
    EXPECT_EQ(utcHourOf({2024, 7, 15}, {12, 0, 0}), u"10:00");
    EXPECT_EQ(utcHourOf({2024, 3, 31}, {1, 30, 0}), u"00:30");
    // On this day 02:30 does not exist, and the winter offset of one hour applies. In October
    // 02:30 comes twice, and the second, in winter time, is taken; the first would give 00:30.
    EXPECT_EQ(utcHourOf({2024, 3, 31}, {2, 30, 0}), u"01:30");
    EXPECT_EQ(utcHourOf({2024, 10, 27}, {2, 30, 0}), u"01:30");
    EXPECT_EQ(sicSDateTimeToDATE({{2024, 2, 29}, {23, 0, 0}}, paris), 45352.0);
    EXPECT_FALSE(STimeZone::named(u"Nowhere/Land"));
}

TEST(TimeZonesDeathTest, TheLocalZoneFollowsTheEnvironment) {
    // This style starts the program afresh for the child, so no local zone read by an earlier test
    // is in the way, and the changed TZ stays in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto printMidnightInKolkata = [] {
        setenv("TZ", "Asia/Kolkata", 1);
        std::cerr << readableAnsi(SDateTime({2024, 1, 1}, {0, 0, 0}).Format(u"HH:mm", STimeZone::TZ_Local()));
        std::exit(0);
    };
    EXPECT_EXIT(printMidnightInKolkata(), testing::ExitedWithCode(0), "05:30");
}

TEST(DateTime, FormatsItsFieldsAndCopiesTheRest) {
    const SDateTime moment({987, 12, 2}, {4, 5, 6, 999});
    EXPECT_EQ(moment.Format(u"ddd MMM dd HH:mm:ss yyyy\n", utc()), u"Sun Dec 02 04:05:06 0987\n");
    EXPECT_EQ(moment.Format(u" yyyy/MM/dd HH:mm:ss UTC", utc()), u" 0987/12/02 04:05:06 UTC");
}

TEST(Clock, AnAgeIsRightAcrossTheWrapOfItsStamp) {
    const auto stampNow = [] { return STime::GetCurrentTime().GetTotalMilliseconds(); };
    const auto untilWrap = static_cast<std::uint32_t>(std::int64_t{INT32_MAX} - stampNow());
    // Leaves the stamp one hour before its wrap. The extra full turn of 2^32 ms does not change
    // the stamp but keeps the amount positive when the wrap is less than an hour away.
    MonotonicClock::advance(std::chrono::milliseconds(untilWrap) + std::chrono::milliseconds(1LL << 32) - 1h);
    const std::int32_t stamp = stampNow();
    const SDateTime before = SDateTime::GetCurrentDateTime();

    MonotonicClock::advance(2h);
    EXPECT_LT(stampNow(), stamp);
    // Rounded down because some real time passes between the stamps.
    EXPECT_EQ(std::chrono::floor<std::chrono::hours>(std::chrono::milliseconds(millisecondsSince(stamp))), 2h);
    // Advancing the monotonic clock must not move the calendar time.
    EXPECT_LT(SDateTime::GetCurrentDateTime().moment().value() - before.moment().value(), 1h);
}

TEST(LocaleIds, BecomeTags) {
    // Only the low 16 bits of 0x10407 matter. 0x0007 is a language without a region, and
    // identifiers without a tag give empty text.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0409, "en-us"},  {0x0C0C, "fr-ca"}, {0x0007, "de"}, {0x0404, "zh-tw"},
        {0x10407, "de-de"}, {0, ""},           {0x3FF, ""},
    };
    for (const auto& [lcid, tag] : cases) EXPECT_EQ(readableAnsi(SLocale::LcidToRfc1766(lcid)), tag);
}

}  // namespace
}  // namespace TNLib400
