// Clock helpers: the date and time texts.
#include "clock/clock_helpers.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace termcmd::test {
namespace {

class ClockTextTest : public FakeHostTest {};

TEST_F(ClockTextTest, TimeTexts) {
    // The longest text, "02:05:09 PM", has 11 characters and needs the twelfth for its NUL.
    char out[12];
    // The index is the form passed in AL: 2 for the 24-hour text, 1 for the 12-hour text with its
    // AM or PM.
    host.timeTexts[2].push_back("140509");
    FormatClockTime(out, 24, ':');
    EXPECT_STREQ(out, "14:05:09");
    host.timeTexts[1].push_back("020509PM");
    FormatClockTime(out, 12, ':');
    EXPECT_STREQ(out, "02:05:09 PM");
    host.timeTexts[1].push_back("111111AM");
    FormatClockTime(out, 7, '.');
    EXPECT_STREQ(out, "11.11.11 AM") << "any form but 24 asks for the 12-hour text";
    EXPECT_EQ(host.callsOf(Service::GetTime)[0].al(), 2);
    EXPECT_EQ(host.callsOf(Service::GetTime)[1].al(), 1);
    EXPECT_EQ(host.callsOf(Service::GetTime)[2].al(), 1);
}

TEST_F(ClockTextTest, DateTexts) {
    char out[9];
    // The host gives month, day, year. Order E swaps the first two pairs, so 073194 becomes
    // 31.07.94, while A keeps them as they come.
    host.dateTexts[1].push_back("073194");
    FormatClockDate(out, 'E', '.');
    EXPECT_STREQ(out, "31.07.94");
    host.dateTexts[1].push_back("073194");
    FormatClockDate(out, 'A', '/');
    EXPECT_STREQ(out, "07/31/94");
    EXPECT_EQ(host.callsOf(Service::GetDate)[0].al(), 1);
}

}  // namespace
}  // namespace termcmd::test
