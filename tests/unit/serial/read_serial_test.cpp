// READ S: keywords and defaults, the endings of a reception, the silence
// time-out, KeyCancel and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/module_data.h"
#include "serial/serial_commands.h"
#include "support/command_test.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

// Runs READ S records against a scripted fake host and checks how a reception ends. Answers queued
// in host.serialIn are used up by the command's reads, each arriving byte goes to the variable,
// and the keyboard is polled once a pass. The tests then compare the result, the variable and what
// is still queued. Bytes left in the queue would feed the next reception, so tests that leave some
// clear it themselves. The failure cases at the end build their own host instead of using the
// fixture.
class ReadSerialTest : public CommandTest {
  protected:
    // The result tells the endings apart: 0 when the terminator or the count ended the reception,
    // 1 for the time-out or KeyCancel.
    uint16_t ReadS(const std::string& body) { return Run(Record("READ S " + body)); }

    // Passes in which nothing arrives on the port.
    void Silence(int port, int passes) {
        // Status 5 means nothing received. One answer serves one read, and a pass spends delays of
        // 5 and 1, so 150 of these make the 9 seconds used below.
        for (int i = 0; i < passes; ++i)
            host.serialIn[port].push_back({5, 0});
    }

    std::string Left(int port) const {
        std::string left;
        // The status is not looked at, so an answer without a character would show up here as a
        // zero byte.
        for (const SerialAnswer& a : host.serialIn[port])
            left += char(a.byte);
        return left;
    }
};

// The count is tested after a pass, so LENGTH 000 still makes one: "AB" gives "A" and leaves "B",
// and an empty port gives "" with result 0. Without LENGTH the limit is 100, which splits 150
// characters into 100 and 50. A zero byte that ends the reception is taken from the port but does
// not show in the variable.
TEST_F(ReadSerialTest, EndsOnTheTerminatorOrTheCount) {
    struct Case {
        const char* body;
        std::string input;
        std::string received;
        std::string left;
    } cases[] = {
        {"SERIAL_1 VAR 012 CHAR 013 LENGTH 005", "ABCDEFG", "ABCDE", "FG"},
        {"SERIAL_1 VAR 012 CHAR 013 LENGTH 005", "AB\rCD", "AB\r", "CD"},  // terminator kept
        {"SERIAL_1 VAR 012 CHAR 065", "xyAz", "xyA", "z"},
        {"SERIAL_1 VAR 012", std::string("AB\0C", 4), "AB", "C"},  // CHAR 0 by default
        {"SERIAL_1 VAR 012", std::string(150, 'x'), std::string(100, 'x'), std::string(50, 'x')},
        {"SERIAL_1 VAR 012 LENGTH 000", "AB", "A", "B"},
        {"SERIAL_1 VAR 012 LENGTH 000", "", "", ""},
        {"SERIAL_1 VAR 012 LENGTH 001 CHAR 010", "\n\n", "\n", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ResetHost();
        host.pushSerial(1, c.input);
        EXPECT_EQ(ReadS(c.body), 0);
        EXPECT_EQ(host.var(12), c.received);
        EXPECT_EQ(Left(1), c.left);
        EXPECT_EQ(host.countOf(Service::WriteText), 0u);
        host.serialIn[1].clear();
    }
}

// The byte is stored before the keyboard is polled, so a cancel in the same pass cannot lose it.
// The clock is read again after the byte arrives, because each character restarts the time-out.
TEST_F(ReadSerialTest, OnePassInItsOrder) {
    host.pushSerial(1, "Q");
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 LENGTH 001"), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::GetTime, Service::GetDate,  // start
                                    Service::GetTime, Service::GetDate,  // time-out test
                                    Service::Delay, Service::SerialRead, Service::GetTime,
                                    Service::GetDate,  // restart
                                    Service::PutVariableEx, Service::GetKey, Service::Delay}));
    EXPECT_EQ(host.delays(), (std::vector<uint16_t>{5, 1}));
    const Call read = host.callsOf(Service::SerialRead)[0];
    // Port and BX are both 1 here; the next test reads port 2 and so proves that AL carries the
    // port.
    EXPECT_EQ(read.al(), 1);
    EXPECT_EQ(read.in.bx, 1);
    EXPECT_EQ(host.callsOf(Service::PutVariableEx)[0].text, "Q");
}

// Just one character is skipped after a keyword, whatever it is, and lower case is accepted. CHAR
// 066 is 'B', so "xyBz" ends after three characters, well before LENGTH 009.
TEST_F(ReadSerialTest, KeywordValuesStandOneSeparatorAfterTheKeyword) {
    host.pushSerial(2, "xyBz");
    EXPECT_EQ(ReadS("serial_2 var:003 timeout=001 char#066 length-009"), 0);
    EXPECT_EQ(host.var(3), "xyB");
    // One write for each character received, not one at the end.
    EXPECT_EQ(host.countOf(Service::PutVariable), 3u) << "variable 3 takes the plain service";
    EXPECT_EQ(host.callsOf(Service::SerialRead)[0].al(), 2);
    EXPECT_EQ(Left(2), "z");
    host.serialIn[2].clear();

    host.pushSerial(1, "abcdef");
    EXPECT_EQ(ReadS("SERIAL_2 SERIAL_1 VAR 012 LENGTH 004"), 0) << "SERIAL_1 wins";
    EXPECT_EQ(host.var(12), "abcd");
    EXPECT_EQ(Left(1), "ef");
    host.serialIn[1].clear();
}

TEST_F(ReadSerialTest, SilentLineEndsJustAfterTheTimeOut) {
    struct Case {
        const char* body;
        int64_t seconds;
    } cases[] = {{"SERIAL_1 VAR 012", 10},
                 {"SERIAL_1 VAR 012 TIMEOUT 003", 3},
                 {"SERIAL_1 VAR 012 TIMEOUT:001", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Ten seconds from here pass midnight into a new year, so the elapsed time has to take the
        // date into account.
        host.setClock(2026, 12, 31, 23, 59, 50);
        host.advanceMs(990);  // just before a whole second
        int64_t start = host.clockMs;
        EXPECT_EQ(ReadS(c.body), 1);
        int64_t elapsed = host.clockMs - start;
        // Starting at .990, the tenth change of the second comes after only 9.01 seconds; ending
        // there would be too early and fail this bound.
        EXPECT_GT(elapsed, c.seconds * 1000);
        EXPECT_LT(elapsed, c.seconds * 1000 + 100);
        EXPECT_EQ(host.var(12), "");
    }
}

TEST_F(ReadSerialTest, TimeOutRunsFromTheLastCharacter) {
    host.advanceMs(990);
    int64_t start = host.clockMs;
    // Nine silent seconds stay below the default ten. The 'A' then restarts the count, so the end
    // comes after 9 + 10 seconds, not after 10.
    Silence(1, 150);  // 9 seconds
    host.pushSerial(1, "A");
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012"), 1);
    EXPECT_GT(host.clockMs - start, 19000);
    EXPECT_LT(host.clockMs - start, 20100);
    EXPECT_EQ(host.var(12), "A") << "characters before the time-out stay";
}

TEST_F(ReadSerialTest, TimeoutZeroWaitsForAnotherEnding) {
    int64_t start = host.clockMs;
    // 2000 passes of 60 ms make 120 seconds, far beyond the default limit, so only the terminator
    // can end this reception.
    Silence(1, 2000);  // two minutes
    host.pushSerial(1, "\r");
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 TIMEOUT 000 CHAR 013"), 0);
    EXPECT_GT(host.clockMs - start, 120000);
    EXPECT_EQ(host.var(12), "\r");
}

// One key is taken per pass, so the four characters pair with the four keys. KeyCancel comes in
// the fourth pass, after 'D' has been stored.
TEST_F(ReadSerialTest, OnlyTheWholeKeyWordFourCancels) {
    host.pushSerial(1, "ABCD");
    host.pushKey(CharKey('x'));
    host.pushKey(0x0104);  // key code 4 with a character is not KeyCancel
    host.pushKey(kKeyEnter);
    host.pushKey(kKeyCancel);
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 CHAR 013"), 1);
    EXPECT_EQ(host.var(12), "ABCD") << "the keys before were taken and dropped";

    host.vars.clear();
    host.pushKey(kKeyCancel);
    // The count alone would end this pass with 0; the cancel takes precedence and gives 1.
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 LENGTH 000"), 1) << "cancel in the only pass";

    // A key slot that still holds 4 from before does not cancel.
    ModuleData.KeyWord = kKeyCancel;
    // This poll answers with a status and no key, so the old value stays in KeyWord and must not
    // be taken for a new key.
    host.pushKeyStatus(9);
    host.pushSerial(1, "E");
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 LENGTH 001"), 0);
    EXPECT_EQ(host.var(12), "E");
}

TEST_F(ReadSerialTest, ReadStatusesOtherThanNothingReceivedEndAtTerminatorZero) {
    // Status 3 counts as a received zero byte. It matches the default terminator and ends the
    // reception with 'B' still queued.
    host.serialIn[1] = {{0, 'A'}, {5, 0}, {3, 0}, {0, 'B'}};
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012"), 0);
    EXPECT_EQ(host.var(12), "A");
    EXPECT_EQ(host.serialIn[1].size(), 1u);
    host.serialIn[1].clear();

    host.vars.clear();
    // With CHAR 013 the same status no longer ends anything, and it adds nothing to the variable.
    host.serialIn[1] = {{0, 'A'}, {3, 0}, {0, '\r'}};
    EXPECT_EQ(ReadS("SERIAL_1 VAR 012 CHAR 013"), 0);
    EXPECT_EQ(host.var(12), "A\r");
}

// One host per case, so that the injected write fault counts from the start.
TEST(ReadSerialFailures, ShowTheirCodesAndKeepWhatArrived) {
    struct Case {
        const char* body;
        std::vector<SerialAnswer> input;
        uint16_t secondWrite;  // status of the second variable write, 0: none
        int keyPolls;          // passes that poll the keyboard before the failure
        const char* code;
        std::string kept;
    } cases[] = {
        {"VAR 012", {}, 0, 0, "S1", ""},
        {"SERIAL_1 VA 012", {}, 0, 0, "S3", ""},
        {"SERIAL_1", {}, 0, 0, "S3", ""},
        {"SERIAL_1 VAR 012", {{0, 'A'}, {0xFFFF, 0}}, 0, 1, "S4", "A"},
        {"SERIAL_1 VAR 012", {{0, 'A'}, {5, 0}, {13, 0}}, 0, 2, "S4", "A"},
        {"SERIAL_1 VAR 012", {{0, 'A'}, {0, 'B'}}, 1, 1, "S2", "A"},
        {"SERIAL_1 VAR 012", {{0, 'A'}, {0, 'B'}}, 6, 1, "S5", "A"},
    };
    // A failed read or write ends its pass before the keyboard is polled. For 'A', silence, then
    // status 13, that makes two polls, and for a failing second write one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + std::string(" ") + c.code);
        FakeHost host;
        host.serialIn[1].assign(c.input.begin(), c.input.end());
        if (c.secondWrite != 0) host.failCall(Service::PutVariableEx, 2, c.secondWrite);
        // These answers use up the polls of the reception, so that the Enter queued after them is
        // left for the error box.
        for (int i = 0; i < c.keyPolls; ++i)
            host.pushKeyStatus(5);
        host.pushKey(kKeyEnter);  // for the error box
        std::string record = Record(std::string("READ S ") + c.body);
        // The entry returns 0 even for a failed command; the failure shows only in the box.
        EXPECT_EQ(RunEntry(3, record.c_str()), 0);
        EXPECT_EQ(host.row(0).substr(0, 11), std::string("BAD CFR ") + c.code + ":");
        EXPECT_EQ(host.var(12), c.kept);
        // Both queues must be used up exactly, which proves that the failure came in the expected
        // pass.
        EXPECT_TRUE(host.serialIn[1].empty());
        EXPECT_TRUE(host.keys.empty());
        EXPECT_LE(host.maxStackDepth, 2048u);
        EXPECT_FALSE(host.runaway());
    }
}

}  // namespace
}  // namespace termcmd::test
