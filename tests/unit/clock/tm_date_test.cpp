// TM_DATE: the date and time texts, where they go, and the checks in
// their order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/command_test.h"

namespace termcmd::test {
namespace {

// Hour form at columns 10-11, time variable at 18-20, date order at 23-26,
// date variable at 35-37 and one blank after it: RecordLength 37.
std::string TmDateRecord(const std::string& hourForm, const std::string& timeVariable,
                         const std::string& order, const std::string& dateVariable) {
    // Counted from 0 with the length digits first, the hour form starts at 2 + 8 = 10 and the date
    // variable at 35. The closing blank at column 38 belongs to the body and brings it to 37
    // characters.
    return Record("TM_DATE " + hourForm + "      " + timeVariable + "  " + order + "        " +
                  dateVariable + " ");
}

class TmDateTest : public CommandTest {
  protected:
    // Day 31 cannot be taken for a month and hour 14 differs between the two hour forms, so a
    // swapped order or a wrong form shows up in the text.
    void SetUp() override { host.setClock(2024, 7, 31, 14, 5, 9); }
};

TEST_F(TmDateTest, AmericanDateAnd24HourTimeToTwoVariables) {
    EXPECT_EQ(Run(TmDateRecord("24", "005", "AMER", "006")), 0);
    EXPECT_EQ(host.var(6), "07/31/24");
    EXPECT_EQ(host.var(5), "14:05:09");
    // The date is written before the time is read.
    std::vector<Service> want = {Service::Delay,         Service::GetDate, Service::Delay,
                                 Service::PutVariableEx, Service::GetTime, Service::PutVariableEx};
    EXPECT_EQ(host.services(), want);
    // Both pauses are zero: one comes before the date is read, the other between that read and its
    // write.
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0, 0}));
    EXPECT_EQ(host.callsOf(Service::GetDate)[0].al(), 1);
    EXPECT_EQ(host.callsOf(Service::GetTime)[0].al(), 2);
    // Calls 3 and 5 are the two writes: the date goes to variable 6 first, then the time to
    // variable 5.
    EXPECT_EQ(host.calls[3].in.dx, 6);
    EXPECT_EQ(host.calls[5].in.dx, 5);
}

TEST_F(TmDateTest, EuropeanDateIn12HourFormInAnyCase) {
    EXPECT_EQ(Run(TmDateRecord("12", "002", "euro", "003")), 0);
    EXPECT_EQ(host.var(3), "31.07.24");
    EXPECT_EQ(host.var(2), "02:05:09 PM");
    EXPECT_EQ(host.callsOf(Service::GetTime)[0].al(), 1);
    EXPECT_EQ(host.countOf(Service::PutVariable), 2u) << "numbers up to 3 use the plain service";
    // Writes append, so without clearing, variable 3 would hold the European date followed by the
    // American one.
    host.vars.clear();
    EXPECT_EQ(Run(TmDateRecord("24", "002", "Amer", "003")), 0);
    EXPECT_EQ(host.var(3), "07/31/24");
}

TEST_F(TmDateTest, OneVariableReceivesDateBlankAndTime) {
    // The text already there must stay in front, which shows that all three writes append.
    host.setVar(7, ">");
    EXPECT_EQ(Run(TmDateRecord("24", "007", "EURO", "007")), 0);
    EXPECT_EQ(host.var(7), ">31.07.24 14:05:09");
    // Date, blank and time are separate writes. The blank is written only when both fields name
    // the same variable; the test with two variables has just two writes.
    ASSERT_EQ(host.countOf(Service::PutVariableEx), 3u);
    EXPECT_EQ(host.callsOf(Service::PutVariableEx)[1].text, " ");
}

TEST_F(TmDateTest, RecordErrorsInTheOrderOfTheChecks) {
    // Length 36 cuts only the closing blank, so it is refused although each field is complete. The
    // row with both 13 and XXXX gives E4, so the hour form is checked before the date order.
    struct Case {
        std::string record;
        const char* code;
        size_t delays;  // HostDelay(0) calls before the box
    } cases[] = {
        {TmDateRecord("24", "005", "AMER", "006").substr(0, 38).replace(0, 2, "36"), "E1", 0},
        {TmDateRecord("13", "005", "AMER", "006"), "E4", 1},
        {TmDateRecord("  ", "005", "AMER", "006"), "E4", 1},
        {TmDateRecord("13", "005", "XXXX", "006"), "E4", 1},
        {TmDateRecord("24", "005", "EUR ", "006"), "E5", 1},
        {TmDateRecord("12", "005", "AMEX", "006"), "E5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ResetHost();
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        EXPECT_EQ(ShownCode(), c.code);
        EXPECT_TRUE(host.keys.empty());
        EXPECT_EQ(host.delays(), std::vector<uint16_t>(c.delays, 0));
        // A bad record is refused before the clock is asked, so no half-finished text can reach a
        // variable.
        EXPECT_EQ(host.countOf(Service::GetDate) + host.countOf(Service::GetTime), 0u);
        EXPECT_TRUE(host.vars.empty());
    }
}

struct WriteFailure {
    // With two variables write 1 is the date and write 2 the time; with one variable they are
    // date, blank and time.
    int failingWrite;  // 1-based, of HostPutVariableEx
    uint16_t status;
    bool oneVariable;      // time and date both in variable 6
    bool writeBox;         // "M2:" instead of "E2"
    bool timeRead;         // the time was asked for
    const char* dateText;  // what variable 6 holds afterwards
};

// Lets the test framework print a failing parameter in words instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const WriteFailure& c) {
    return os << "write " << c.failingWrite << " answers " << c.status
              << (c.oneVariable ? ", one variable" : ", two variables");
}

class TmDateWriteFailureTest : public TmDateTest,
                               public testing::WithParamInterface<WriteFailure> {};

TEST_P(TmDateWriteFailureTest, StopsTheCommandAndKeepsWhatWasWritten) {
    const WriteFailure& c = GetParam();
    host.failCall(Service::PutVariableEx, c.failingWrite, c.status);
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(TmDateRecord("24", c.oneVariable ? "006" : "005", "AMER", "006")), 0);
    // The count equals the number of the failing write, so nothing is written after it.
    EXPECT_EQ(host.countOf(Service::PutVariableEx), size_t(c.failingWrite));
    // The time is read just before its own write. With one variable a failure of write 2, the
    // blank, therefore ends the command before the time is read.
    EXPECT_EQ(host.countOf(Service::GetTime), c.timeRead ? 1u : 0u);
    EXPECT_EQ(host.var(6), c.dateText);
    // Status 6 leads to the box headed "M2:", status 1 to the command's own E2; the two checks
    // together require exactly one of them.
    EXPECT_EQ(host.row(0).substr(0, 3) == "M2:", c.writeBox) << host.row(0);
    EXPECT_EQ(ShownCode() == "E2", !c.writeBox) << host.row(0);
}

// Earlier writes are not taken back: when the third write fails, variable 6 keeps the date and the
// blank, "07/31/24 " with its trailing space.
INSTANTIATE_TEST_SUITE_P(Writes, TmDateWriteFailureTest,
                         testing::Values(WriteFailure{1, 1, false, false, false, ""},
                                         WriteFailure{1, 6, false, true, false, ""},
                                         WriteFailure{2, 1, false, false, true, "07/31/24"},
                                         WriteFailure{2, 6, false, true, true, "07/31/24"},
                                         WriteFailure{2, 1, true, false, false, "07/31/24"},
                                         WriteFailure{3, 6, true, true, true, "07/31/24 "}));

}  // namespace
}  // namespace termcmd::test
