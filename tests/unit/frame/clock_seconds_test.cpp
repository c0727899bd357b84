// The seconds count that time-outs are measured with.
#include "frame/clock_seconds.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_host.h"

namespace termcmd::test {
namespace {

class ClockTest : public FakeHostTest {
  protected:
    // The count at a moment given as the host's two texts.
    uint32_t CountAt(const std::string& yymmdd, const std::string& hhmmss) {
        host.timeTexts[2].push_back(hhmmss);
        host.dateTexts[3].push_back(yymmdd);
        return GetClockSeconds();
    }
};

TEST_F(ClockTest, AsksForTimeFormat2ThenDateFormat3) {
    GetClockSeconds();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].service, Service::GetTime);
    EXPECT_EQ(host.calls[0].al(), 2);
    EXPECT_EQ(host.calls[1].service, Service::GetDate);
    EXPECT_EQ(host.calls[1].al(), 3);
}

TEST_F(ClockTest, OneSecondStepsAcrossDayMonthAndYearEnds) {
    struct Case {
        const char *date1, *time1, *date2, *time2;
    } cases[] = {
        {"260315", "235959", "260316", "000000"},  // midnight
        {"260131", "235959", "260201", "000000"},  // month end
        {"260228", "235959", "260301", "000000"},  // February of a common year
        {"240228", "235959", "240229", "000000"},  // into the leap day
        {"240229", "235959", "240301", "000000"},  // out of the leap day
        {"001231", "235959", "010101", "000000"},  // New Year after leap year 00
        {"241231", "235959", "250101", "000000"},  // New Year after a leap year
        {"251231", "235959", "260101", "000000"},  // New Year after a common year
        {"261231", "120000", "261231", "120001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date1) + " " + c.time1);
        uint32_t before = CountAt(c.date1, c.time1);
        uint32_t after = CountAt(c.date2, c.time2);
        EXPECT_EQ(after - before, 1u);
    }
}

TEST_F(ClockTest, DayPartOfLeapAndCommonYears) {
    // The day part (days before the month, the leap day from March on, the
    // day) shows as the difference to the first of January of the same year.
    auto dayPart = [&](const char* yymmdd, const char* jan1) {
        return (CountAt(yymmdd, "000000") - CountAt(jan1, "000000")) / 86400 + 1;
    };
    EXPECT_EQ(dayPart("000301", "000101"), 61u);
    EXPECT_EQ(dayPart("010301", "010101"), 60u);
    EXPECT_EQ(dayPart("000201", "000101"), 32u);
    EXPECT_EQ(dayPart("010201", "010101"), 32u);
}

TEST_F(ClockTest, OnlyTheFirstSixCharactersCount) {
    uint32_t plain = CountAt("260704", "101010");
    EXPECT_EQ(CountAt("2607049", "1010109"), plain);
}

TEST_F(ClockTest, MonthOutsideTheTableAndShortTextsAreHarmless) {
    uint32_t base = CountAt("260001", "000000");
    EXPECT_EQ(CountAt("261301", "000000"), base) << "months 0 and 13 have no days before them";
    EXPECT_EQ(CountAt("26", "00"), CountAt("260000", "000000"));
}

TEST_F(ClockTest, TheFakeClockFollowsDelays) {
    host.setClock(2024, 2, 28, 23, 59, 59);
    uint32_t before = GetClockSeconds();
    EXPECT_EQ(host.dateText(3), "240228");
    host.advanceMs(1000);
    EXPECT_EQ(host.dateText(3), "240229");
    EXPECT_EQ(GetClockSeconds() - before, 1u);
    EXPECT_EQ(host.timeText(1), "120000AM");
}

}  // namespace
}  // namespace termcmd::test
