// V_DELAY and WAIT_UV: the pause, and the wait for a variable, KeyCancel
// or a time-out that runs across day, month and year ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/module_data.h"
#include "support/command_test.h"

namespace termcmd::test {
namespace {

class DelayTest : public CommandTest {};

TEST_F(DelayTest, VDelayPassesTheTrailingCount) {
    struct Case {
        std::string record;
        std::vector<uint16_t> delays;
        const char* code;
    } cases[] = {
        {Record("V_DELAY "), {0}, ""},          // empty field
        {Record("V_DELAY 250"), {250}, ""},     // RecordLength 11
        {Record("V_DELAY  +42"), {42}, ""},     // the decimal rule
        {Record("V_DELAY 70000"), {4464}, ""},  // RecordLength 13: five characters
        {"10V_DELAY 12345", {12}, ""},          // the field ends with the body
        {Record("V_DELAY"), {0}, ""},           // RecordLength 7
        {"05V_DELAY 123", {0}, ""},             // no field below length 8
        {"-1V_DELAY 5", {0}, ""},               // nor for a negative length
        {Record("V_DELAY 123456"), {}, "V1"},   // RecordLength 14
        {"99V_DELAY 1", {}, "V1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ResetHost();
        if (*c.code) host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        EXPECT_EQ(host.delays(), c.delays);
        EXPECT_EQ(ShownCode(), c.code);
        EXPECT_TRUE(host.keys.empty());
    }
}

// Variable at columns 14-16, time-out at 22-24: RecordLength 23.
std::string WaitRecord(const std::string& variable, const std::string& timeout) {
    return Record("WAIT_UV     " + variable + "     " + timeout);
}

class WaitTest : public DelayTest {
  protected:
    // Runs the record and gives the virtual milliseconds it took.
    int64_t TimedRun(const std::string& record, uint16_t expected) {
        int64_t start = host.clockMs;
        EXPECT_EQ(Run(record), expected);
        return host.clockMs - start;
    }
};

TEST_F(WaitTest, FilledVariableEndsTheFirstPass) {
    host.setVar(9, "x");
    EXPECT_EQ(Run(WaitRecord("009", "010")), 1);
    std::vector<Service> want = {Service::GetVariable, Service::GetTime, Service::GetDate,
                                 Service::Delay,       Service::GetKey,  Service::GetVariable};
    EXPECT_EQ(host.services(), want);
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({5}));
}

TEST_F(WaitTest, VariableFilledLaterWhileOtherKeysAreDropped) {
    host.pushKey(CharKey('a'));
    host.pushKey(0x0104);  // key code 4 with a character is no KeyCancel
    int reads = 0;
    host.overrides[Service::GetVariable] = [&](Call&, Registers& regs) {
        strcpy(static_cast<char*>(regs.es_bx), ++reads >= 4 ? "late" : "");
        regs.ax = 0;
    };
    EXPECT_EQ(Run(WaitRecord("009", "010")), 1);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({5, 5, 5}));
}

TEST_F(WaitTest, KeyCancelWinsOverAFilledVariable) {
    host.setVar(9, "x");
    host.pushKey(kKeyCancel);
    EXPECT_EQ(Run(WaitRecord("009", "010")), 2);
    EXPECT_EQ(host.countOf(Service::GetVariable), 1u) << "only the first read";
    host.vars.clear();
    host.pushKey(kKeyCancel);
    EXPECT_EQ(Run(WaitRecord("009", "010")), 2);
}

TEST_F(WaitTest, AKeyWordLeftInTheSlotIsNoKeyCancel) {
    ModuleData.KeyWord = 4;
    host.pushKeyStatus(7);  // not a delivered key: the slot keeps its value
    EXPECT_EQ(Run(WaitRecord("009", "000")), 0);
}

TEST_F(WaitTest, TimeOutZeroEndsWhenTheSecondsCountMoves) {
    EXPECT_EQ(TimedRun(WaitRecord("009", "000"), 0), 1000);
    host.advanceMs(700);
    EXPECT_EQ(TimedRun(WaitRecord("009", "000"), 0), 300);
}

TEST_F(WaitTest, TimeOutsRunAcrossDayMonthAndYearEnds) {
    struct Case {
        int year, month, day;
    } cases[] = {
        {2026, 3, 15},   // midnight
        {2026, 4, 30},   // month end
        {2026, 2, 28},   // into March of a common year
        {2024, 2, 28},   // into the leap day
        {2024, 2, 29},   // out of the leap day
        {2024, 12, 31},  // New Year after a leap year
        {2000, 12, 31},  // New Year after year 00
        {2025, 12, 31},  // New Year after a common year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        host.setClock(c.year, c.month, c.day, 23, 59, 58);
        // More than five seconds: the sixth, 120 passes of 50 ms.
        EXPECT_EQ(TimedRun(WaitRecord("009", "005"), 0), 6000);
    }
}

TEST_F(WaitTest, EveryNumberIsReadThroughThePlainServiceWithItsLowEightBits) {
    for (const char* number : {"300", "004"}) {
        SCOPED_TRACE(number);
        host.calls.clear();
        Run(WaitRecord(number, "000"));
        EXPECT_EQ(host.countOf(Service::GetVariableEx), 0u);
        for (const Call& read : host.callsOf(Service::GetVariable))
            EXPECT_EQ(read.al(), std::string(number) == "300" ? 44 : 4);
    }
}

TEST_F(WaitTest, LengthAndReadErrors) {
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(WaitRecord("009", "005").substr(0, 23).replace(0, 2, "21")), 0);
    EXPECT_EQ(ShownCode(), "W2");
    EXPECT_EQ(host.countOf(Service::GetVariable), 0u);

    host.calls.clear();
    host.readFailures[9] = 1;
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(WaitRecord("009", "005")), 0);
    EXPECT_EQ(ShownCode(), "W3");
    EXPECT_EQ(host.countOf(Service::GetVariable), 1u);
    EXPECT_TRUE(host.delays().empty());
    EXPECT_TRUE(host.keys.empty());
}

TEST_F(WaitTest, ShortestRecordAndOtherReadStatusesWait) {
    host.setVar(9, "x");
    host.failCall(Service::GetVariable, 1, 2);  // only status 1 is a failure
    EXPECT_EQ(Run("22WAIT_UV     009     0"), 1);
    EXPECT_EQ(ShownCode(), "");
}

}  // namespace
}  // namespace termcmd::test
