// DICOUNT: counter ranges, the four operations, the store and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

// Letter at column 10, counter at 20-22, variable at 32-34. Only the store operation needs the
// last field.
std::string DicountRecord(const std::string& letter, const std::string& counter = "007",
                          const std::string& variable = "004", int length = 0) {
    return RecordWithFields("DICOUNT", {{10, letter}, {20, counter}, {32, variable}}, length);
}

// A record that ends with the counter field or soon after it.
std::string ShortDicountRecord(const std::string& letter, int length,
                               const std::string& counter = "007") {
    // A length of 21 reaches column 22, the last counter digit, which is enough for I, D and R.
    return RecordWithFields("DICOUNT", {{10, letter}, {20, counter}}, length);
}

class DicountTest : public FakeHostTest {};

// Two blocks of eight are accepted, 0 to 7 and 100 to 107; the rows test the edges of both and
// negative numbers.
TEST_F(DicountTest, CounterRanges) {
    struct Case {
        const char* field;
        int counter;  // -1: refused with "D2"
    } cases[] = {{"000", 0},  {"007", 7},  {"100", 100}, {"107", 107}, {"  7", 7},
                 {"008", -1}, {"099", -1}, {"108", -1},  {"-01", -1},  {"-1 ", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        host.calls.clear();
        host.counters.clear();
        // Only a refused number opens a box, so only then is a key needed to end it.
        if (c.counter < 0) host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(DicountRecord("I", c.field)), 0);
        if (c.counter >= 0) {
            EXPECT_EQ(host.services(), (std::vector<Service>{Service::Delay, Service::ReadCounter,
                                                             Service::SetCounter}));
            EXPECT_EQ(host.delays(), std::vector<uint16_t>{0});
            EXPECT_EQ(host.callsOf(Service::SetCounter).at(0).al(), c.counter);
            // The counters were cleared, so one increment gives 1.
            EXPECT_EQ(host.counters[c.counter], 1u);
        } else {
            ASSERT_GE(host.writes().size(), 3u);
            EXPECT_EQ(host.writes()[2].text, "D2");
            // The range is checked before the counter is touched, so a refused number causes
            // neither a read nor a set.
            EXPECT_EQ(host.countOf(Service::ReadCounter) + host.countOf(Service::SetCounter), 0u);
        }
    }
}

TEST_F(DicountTest, StepAndResetOperations) {
    // The count is a full 32 bits: 0x1234FFFF + 1 carries into the upper half and gives
    // 0x12350000, and 0x10000 - 1 borrows from it and gives 0xFFFF.
    struct Case {
        const char* letter;
        uint32_t before, after;
        bool reads;
    } cases[] = {
        {"I", 5, 6, true},
        {"i", 0xFFFFFFFFu, 0, true},  // the largest count wraps
        {"I", 0x1234FFFFu, 0x12350000u, true},
        {"D", 3, 2, true},
        {"d", 0, 0, true},  // never below zero, still set
        {"D", 0x10000u, 0xFFFFu, true},
        {"R", 9, 0, false},
        {"r", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + " " + std::to_string(c.before));
        host.calls.clear();
        host.counters[101] = c.before;
        EXPECT_EQ(Run(ShortDicountRecord(c.letter, 21, "101")), 0);
        EXPECT_EQ(host.counters[101], c.after);
        EXPECT_EQ(host.countOf(Service::ReadCounter), c.reads ? 1u : 0u);
        auto sets = host.callsOf(Service::SetCounter);
        ASSERT_EQ(sets.size(), 1u);
        // The new count travels in two halves, the low one in CX and the high one in DX:
        // 0x12350000 is sent as CX 0 and DX 0x1235.
        EXPECT_EQ(sets[0].in.cx, c.after & 0xFFFF);
        EXPECT_EQ(sets[0].in.dx, c.after >> 16);
    }
}

TEST_F(DicountTest, StoreWritesUnsignedDecimalText) {
    struct Case {
        uint32_t count;
        const char* text;
    } cases[] = {{0, "0"}, {42, "42"}, {65536, "65536"}, {0xFFFFFFFFu, "4294967295"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        host.vars[4] = "was:";
        host.counters[7] = c.count;
        EXPECT_EQ(Run(DicountRecord("s")), 0);
        EXPECT_EQ(host.var(4), std::string("was:") + c.text) << "appended";
        EXPECT_EQ(host.counters[7], c.count) << "the counter is only read";
    }
    // The calls are not cleared between rows, so this covers all the stores above.
    EXPECT_EQ(host.countOf(Service::SetCounter), 0u);
}

TEST_F(DicountTest, StoreRoutesByTheUnsignedVariableNumber) {
    struct Case {
        const char* field;
        Service service;
        // Only the register that carries the number for the chosen service is filled; the other
        // one is expected to be 0.
        uint16_t al, dx;
    } cases[] = {{"000", Service::PutVariable, 0, 0},
                 {"003", Service::PutVariable, 3, 0},
                 {"004", Service::PutVariableEx, 0, 4},
                 {"-01", Service::PutVariableEx, 0, 0xFFFF}};
    // The number is compared as unsigned, so "-01" becomes 0xFFFF, lies above 3 and goes to the Ex
    // service instead of being refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        host.calls.clear();
        Run(DicountRecord("S", "007", c.field));
        auto writes = host.callsOf(c.service);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].al(), c.al);
        EXPECT_EQ(writes[0].in.dx, c.dx);
        EXPECT_EQ(writes[0].text, "0");
    }
}

TEST_F(DicountTest, ErrorsInTheirOrderAndNoCounterChanged) {
    // The rows with several defects fix the order: X with counter 08 at length 20 gives D1, X with
    // counter 108 gives D2. An unknown letter is noticed last, after the pause. Length 32 ends
    // before the variable field does, which S refuses with D3.
    struct Case {
        std::string record;
        uint16_t writeStatus;
        const char* code;  // the third text written; "M2:" heads the write box
        size_t delays;     // the yield comes after the counter test only; the key
                           // is waiting, so the box itself does not yield
    } cases[] = {
        {ShortDicountRecord("I", 20, "07"), 0, "D1", 0},
        {ShortDicountRecord("X", 20, "08"), 0, "D1", 0},
        {DicountRecord("X", "108"), 0, "D2", 0},
        {ShortDicountRecord("S", 32), 0, "D3", 1},
        {DicountRecord("S"), 1, "D4", 1},
        {DicountRecord("S"), 6, "M2:", 1},
        {DicountRecord("X"), 0, "D5", 1},
        {DicountRecord(" "), 0, "D5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        host.writeFailures.clear();
        if (c.writeStatus != 0) host.writeFailures[4] = c.writeStatus;
        // A count other than 0 shows that a refused record neither resets nor steps the counter.
        host.counters[7] = 77;
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        auto writes = host.writes();
        ASSERT_GE(writes.size(), 3u);
        if (c.writeStatus == 6) {
            // The box for status 6 has its heading as the first text written, not its code as the
            // third.
            EXPECT_EQ(writes[0], (FakeHost::Write{0, 0, 0, "M2:"}));
        } else {
            EXPECT_EQ(writes[2].text, c.code);
        }
        EXPECT_EQ(host.delays().size(), c.delays);
        EXPECT_EQ(host.countOf(Service::SetCounter), 0u);
        EXPECT_EQ(host.counters[7], 77u);
    }
}

TEST_F(DicountTest, FailedCounterReadDoesNothingFurther) {
    host.counters[7] = 10;
    host.counterReadFailures[7] = 2;
    // These are the letters that read the counter; R is left out because it does not read.
    for (const char* letter : {"S", "I", "D"}) {
        SCOPED_TRACE(letter);
        host.calls.clear();
        EXPECT_EQ(Run(DicountRecord(letter)), 0);
        // The list ends with the failed read: no set, no store and no box, and so no key is
        // needed.
        EXPECT_EQ(host.services(), (std::vector<Service>{Service::Delay, Service::ReadCounter}));
    }
    EXPECT_EQ(host.var(4), "");
    EXPECT_EQ(host.counters[7], 10u);
}

}  // namespace
}  // namespace termcmd::test
