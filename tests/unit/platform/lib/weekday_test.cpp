// The weekday formula against a day-by-day walk of the Gregorian calendar.
#include <gtest/gtest.h>

#include <string>

#include "platform/lib/weekday.h"

namespace {

UINT8 Weekday(UINT16 year, UINT8 month, UINT8 day) {
    const UINT8 date[4] = {UINT8(year), UINT8(year >> 8), month, day};
    return GetDayOfWeek(date);
}

TEST(WeekdayTest, KnownDates) {
    struct Case {
        UINT16 year;
        UINT8 month, day, weekday;
    } const cases[] = {
        {2018, 10, 29, 1}, {2000, 3, 1, 3}, {2000, 2, 29, 2}, {2001, 1, 1, 1}, {1900, 3, 1, 4}, {9999, 12, 31, 5},
        // Year 0 (proleptic Gregorian): January and February fall in computing year -1.
        {0, 1, 1, 6}, {0, 2, 29, 2}, {0, 3, 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Weekday(c.year, c.month, c.day), c.weekday) << c.year << "-" << int(c.month) << "-" << int(c.day);
}

// Every day from 1 January of year 0 to 31 December 9999, counted from that Saturday.
TEST(WeekdayTest, EveryDayOfTheGregorianCalendar) {
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int expected = 6;
    for (int year = 0; year <= 9999; year++) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        for (int month = 1; month <= 12; month++) {
            const int days = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
            for (int day = 1; day <= days; day++) {
                ASSERT_EQ(Weekday(UINT16(year), UINT8(month), UINT8(day)), expected)
                    << year << "-" << month << "-" << day;
                expected = (expected + 1) % 7;
            }
        }
    }
}

TEST(WeekdayTest, OutOfRangeFieldsStayInTheWeek) {
    for (int month : {0, 13, 255})
        for (int day : {0, 32, 255})
            EXPECT_LT(Weekday(0xFFFF, UINT8(month), UINT8(day)), 7);
}

}  // namespace
