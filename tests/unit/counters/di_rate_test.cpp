// DI_RATE: the sampling interval, the sample and its errors, all inside the
// keyboard bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counters/counter_commands.h"
#include "support/fake_host.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

// Taken before any test runs, so it is the value the module was loaded with.
const int16_t kLoadedInterval = RateInterval;

// The fields end at column 33; RecordLength 33 needs one character more.
std::string RateRecord(const std::string& letter, const std::string& counter = "007",
                       const std::string& variable = "004", int length = 33) {
    // Counter at columns 19-21 and variable at 31-33. Counted from 0 after two length digits,
    // column 33 is the 32nd character of the body, so a length of 32 covers the fields and is
    // still refused with DA.
    return RecordWithFields("DI_RATE", {{10, letter}, {19, counter}, {31, variable}}, length);
}

class DiRateTest : public FakeHostTest {
  protected:
    // RateInterval is a global that the P operation changes. Restoring it keeps the tests
    // independent of their order, as the first one expects a delay of 200.
    void TearDown() override {
        RateInterval = kLoadedInterval;
        FakeHostTest::TearDown();
    }

    // The counter reads first, then second after the delay between the reads.
    void CountDuringDelay(int counter, uint32_t first, uint32_t second) {
        host.counters[counter] = first;
        // The count changes inside the delay call, so the two reads differ only if the command
        // really pauses between them. The values are captured by copy because the function runs
        // after this helper has returned.
        host.overrides[Service::Delay] = [this, counter, second](Call&, Registers& regs) {
            host.counters[counter] = second;
            regs.ax = 0;
        };
    }

    // The keyboard bracket opens first and closes last.
    void ExpectBracket() const {
        // front() and back() need a filled list, and two calls are the least a bracket can have.
        ASSERT_GE(host.calls.size(), 2u);
        const Call& open = host.calls.front();
        const Call& close = host.calls.back();
        EXPECT_EQ(open.service, Service::KeyboardControl);
        EXPECT_EQ(open.al(), 1);
        EXPECT_EQ(open.in.bx, 0x0101);
        EXPECT_EQ(close.service, Service::KeyboardControl);
        EXPECT_EQ(close.al(), 0);
        EXPECT_EQ(close.in.bx, 0x0001);
        // Exactly two such calls, so the bracket is neither opened nor closed again in between.
        EXPECT_EQ(host.countOf(Service::KeyboardControl), 2u);
    }
};

TEST_F(DiRateTest, SampleAtLoadWaitsTwoHundredBetweenTheReads) {
    EXPECT_EQ(kLoadedInterval, 200);
    // The sample is the second count less the first: 1025 - 1000 = 25.
    CountDuringDelay(7, 1000, 1025);
    EXPECT_EQ(Run(RateRecord("S")), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::KeyboardControl, Service::ReadCounter, Service::Delay,
                                    Service::ReadCounter, Service::PutVariable,
                                    Service::KeyboardControl}));
    EXPECT_EQ(host.delays(), std::vector<uint16_t>{200});
    EXPECT_EQ(host.var(4), "25");
    ExpectBracket();
}

TEST_F(DiRateTest, IncreaseIsModuloTwoToTheThirtyTwo) {
    struct Case {
        // The difference is unsigned: 7 - 10 = -3 becomes 4294967296 - 3 = 4294967293, and a
        // counter that passes from 0xFFFFFFFF to 1 has grown by 2.
        uint32_t first, second;
        const char* text;
    } cases[] = {
        {5, 5, "0"}, {10, 7, "4294967293"}, {0xFFFFFFFFu, 1, "2"}, {0, 0xFFFFFFFFu, "4294967295"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The result is appended, so the text of the row before must go first.
        host.vars[4].clear();
        CountDuringDelay(103, c.first, c.second);
        Run(RateRecord("s", "103"));
        EXPECT_EQ(host.var(4), c.text);
    }
    EXPECT_EQ(host.countOf(Service::SetCounter), 0u) << "counters are only read";
}

TEST_F(DiRateTest, SampleWritesThePlainVariableByTheLowEightBits) {
    for (int variable : {3, 4, 260}) {
        SCOPED_TRACE(variable);
        host.calls.clear();
        char field[4];
        snprintf(field, sizeof field, "%03d", variable);
        Run(RateRecord("S", "000", field));
        auto writes = host.callsOf(Service::PutVariable);
        ASSERT_EQ(writes.size(), 1u);
        // 260 & 0xFF is 4, so numbers 4 and 260 write the same variable. The Ex service is not
        // used here even for numbers above 3.
        EXPECT_EQ(writes[0].al(), variable & 0xFF);
        EXPECT_EQ(writes[0].text, "0");
        EXPECT_EQ(host.countOf(Service::PutVariableEx), 0u);
    }
}

TEST_F(DiRateTest, SetIntervalChangesLaterSamples) {
    // The text is read as a 16-bit decimal: 70000 gives 4464, and text without digits gives 0
    // rather than an error.
    struct Case {
        const char* text;
        int16_t interval;
    } cases[] = {{"50", 50}, {"abc", 0}, {" 70000", 4464}, {"-5", -5}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        host.calls.clear();
        host.vars[4] = c.text;
        // P never looks at the counter columns.
        EXPECT_EQ(Run(RateRecord("p", "xyz")), 0);
        EXPECT_EQ(RateInterval, c.interval);
        // P reads variable 4 through the Ex service, whereas the sample writes the same number
        // through the plain one.
        EXPECT_EQ(host.services(),
                  (std::vector<Service>{Service::KeyboardControl, Service::GetVariableEx,
                                        Service::KeyboardControl}));
        host.calls.clear();
        // The sample goes to variable 2. Its delay is the interval as an unsigned word, so -5
        // arrives as 65531.
        Run(RateRecord("S", "007", "002"));
        EXPECT_EQ(host.delays(), std::vector<uint16_t>{uint16_t(c.interval)});
    }
}

TEST_F(DiRateTest, ErrorsShowTheirBoxInsideTheBracket) {
    struct Case {
        std::string record;
        const char* code;  // "M2:" heads the write box
        uint16_t writeStatus, readStatus;
    } cases[] = {
        {RateRecord("S", "007", "004", 32), "DA", 0, 0},
        {RateRecord("S", "008"), "DB", 0, 0},
        {RateRecord("S", "099"), "DB", 0, 0},
        {RateRecord("S", "-01"), "DB", 0, 0},
        {RateRecord("S"), "DC", 1, 0},
        {RateRecord("S"), "M2:", 6, 0},
        {RateRecord("P"), "DD", 0, 1},
        {RateRecord("X"), "DE", 0, 0},
    };
    // A value other than the loaded 200, so that a row that changes or resets the interval is
    // noticed.
    RateInterval = 33;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        // The host is not reset between rows, so failures set for one row would otherwise spoil
        // the next.
        host.writeFailures.clear();
        host.readFailures.clear();
        if (c.writeStatus != 0) host.writeFailures[4] = c.writeStatus;
        if (c.readStatus != 0) host.readFailures[4] = c.readStatus;
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        ExpectBracket();
        auto writes = host.writes();
        ASSERT_GE(writes.size(), 3u);
        // The status 6 box has "M2:" as its first text; the other boxes show their code as the
        // third.
        EXPECT_EQ(c.writeStatus == 6 ? writes[0].text : writes[2].text, c.code);
        EXPECT_EQ(host.calls[host.calls.size() - 2].service, Service::GetKey)
            << "the box's key wait comes just before the bracket closes";
        EXPECT_EQ(RateInterval, 33);
    }
}

TEST_F(DiRateTest, FailedCounterReadWritesNothing) {
    host.counterReadFailures[7] = 2;
    EXPECT_EQ(Run(RateRecord("S")), 0);
    // No delay and no box: a failed first read ends the sample at once, but the bracket still
    // closes.
    EXPECT_EQ(host.services(), (std::vector<Service>{Service::KeyboardControl, Service::ReadCounter,
                                                     Service::KeyboardControl}));

    host.calls.clear();
    host.counterReadFailures.clear();
    // The count of calls goes on although host.calls was cleared: the run above made one read, so
    // the second read of this run is number 3.
    host.failCall(Service::ReadCounter, 3, 2);  // the second read of this run
    EXPECT_EQ(Run(RateRecord("S")), 0);
    EXPECT_EQ(host.countOf(Service::ReadCounter), 2u);
    EXPECT_EQ(host.countOf(Service::PutVariable), 0u);
    EXPECT_EQ(host.var(4), "");
    ExpectBracket();
}

}  // namespace
}  // namespace termcmd::test
