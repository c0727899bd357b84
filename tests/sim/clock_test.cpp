// The clock device alone: virtual time, civil time and the clock texts.
#include "clock.h"

#include <gtest/gtest.h>

namespace termcmd::sim::test {
namespace {

ClockConfig VirtualAt(CivilTime start) {
    return ClockConfig{ClockKind::Virtual, start};
}

TEST(Clock, VirtualTimePassesOnlyWhenAdvanced) {
    Clock clock(VirtualAt({2026, 2, 28, 23, 59, 59}));
    EXPECT_TRUE(clock.isVirtual());
    EXPECT_EQ(clock.nowMs(), 0u);
    // 1250 ms after 23:59:59 is 00:00:00.25. That carries through minute, hour, day and month:
    // 2026 is not a leap year, so 28 February is followed by 1 March, and the 250 ms left over
    // read as 25 hundredths.
    clock.advance(1250);
    EXPECT_EQ(clock.nowMs(), 1250u);
    int hundredths = -1;
    CivilTime now = clock.civilNow(&hundredths);
    EXPECT_EQ(hundredths, 25);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.second, 0);
}

TEST(Clock, TextsCarryTheDayOfTheWeekOrTheHundredths) {
    Clock clock(VirtualAt({2026, 12, 24, 13, 5, 9}));  // a Thursday
    // 370 ms stay within the second, so the texts still show 9 seconds and the time's status byte
    // becomes 37.
    clock.advance(370);
    auto date = clock.date(HOST_DATE_YYMMDD);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->text, "261224");
    EXPECT_EQ(date->statusByte, 4);
    EXPECT_EQ(clock.date(HOST_DATE_MMDDYY)->text, "122426");
    auto time = clock.time(HOST_TIME_12_HOUR);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text, "010509PM");
    EXPECT_EQ(time->statusByte, 37);
    EXPECT_EQ(clock.time(HOST_TIME_24_HOUR)->text, "130509");
    // A selector that names no format gives an empty optional, not a default text.
    EXPECT_FALSE(clock.date(2));
    EXPECT_FALSE(clock.time(0));
}

// The texts are made once a second: each reading still shows the second it
// is made in, across midnight too, and the hundredths move within it.
TEST(Clock, TextsFollowTheClockFromSecondToSecond) {
    Clock clock(VirtualAt({2026, 12, 24, 23, 59, 58}));  // a Thursday
    struct Case {
        uint64_t advanceMs;
        const char* time24;
        const char* time12;
        const char* date;
        uint16_t dayOfWeek;
        uint16_t hundredths;
    } cases[] = {
        {0, "235958", "115958PM", "122426", 4, 0},    {990, "235958", "115958PM", "122426", 4, 99},
        {10, "235959", "115959PM", "122426", 4, 0},   {1000, "000000", "120000AM", "122526", 5, 0},
        {250, "000000", "120000AM", "122526", 5, 25},
    };
    // The advances add up on one clock: the readings are taken at 0, 990, 1000, 2000 and 2250 ms,
    // so the order of the cases matters. The fourth crosses midnight into Friday.
    for (const Case& c : cases) {
        clock.advance(c.advanceMs);
        SCOPED_TRACE(clock.nowMs());
        // The second round reads texts already made for this second and must find them unchanged,
        // also after the refused date(2) that ends the first round.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(clock.time(HOST_TIME_24_HOUR)->text, c.time24);
            EXPECT_EQ(clock.time(HOST_TIME_12_HOUR)->text, c.time12);
            EXPECT_EQ(clock.time(HOST_TIME_24_HOUR)->statusByte, c.hundredths);
            EXPECT_EQ(clock.date(HOST_DATE_MMDDYY)->text, c.date);
            EXPECT_EQ(clock.date(HOST_DATE_MMDDYY)->statusByte, c.dayOfWeek);
            EXPECT_FALSE(clock.date(2));
        }
    }
}

TEST(Clock, AnImpossibleStartIsAConfigurationError) {
    // 2026 has no 29 February, and hours end at 23; midnight has to be given as hour 0 of the next
    // day.
    EXPECT_THROW(Clock(VirtualAt({2026, 2, 29, 0, 0, 0})), ConfigError);
    EXPECT_THROW(Clock(VirtualAt({2026, 1, 1, 24, 0, 0})), ConfigError);
}

TEST(Clock, TheRealClockIgnoresAdvance) {
    Clock clock(ClockConfig{ClockKind::Real, {}});
    EXPECT_FALSE(clock.isVirtual());
    uint64_t before = clock.nowMs();
    clock.advance(1000000);
    // Real time moves on a little between the two readings, so the test cannot demand equality. It
    // only demands that the million milliseconds were not added.
    EXPECT_LT(clock.nowMs() - before, 1000000u);
}

}  // namespace
}  // namespace termcmd::sim::test
