// CHKUNIQ: the two lists of recent values, their round robin and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/module_data.h"
#include "lists/list_commands.h"
#include "support/fake_host.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

// Must name the same variable as the default "005" in CheckRecord: Check fills host.vars[5] and
// the record then makes the module read it back. Being above 3, it is read through GetVariableEx.
constexpr int kVariable = 5;

// The list digit stands at column 26 in a check but at column 23 in a reset, which carries no
// variable, so the two kinds of record need separate builders.
std::string CheckRecord(const std::string& list, const std::string& letter = "V",
                        const std::string& variable = "005") {
    return RecordWithFields("CHKUNIQ", {{10, letter}, {14, variable}, {26, list}});
}

std::string ResetRecord(const std::string& list, const std::string& letter = "R") {
    return RecordWithFields("CHKUNIQ", {{10, letter}, {23, list}});
}

// The lists live in the global ModuleData, which outlives a test, so what one test stores would be
// found by the next without the clearing in SetUp.
class ChkuniqTest : public FakeHostTest {
  protected:
    // The lists as the module has them at load.
    void SetUp() override {
        // Zeroed entries read as empty strings, and a NextSlot of 0 puts the first new value into
        // slot 0. The slot numbers expected below count on both.
        memset(ModuleData.RecentValues, 0, sizeof ModuleData.RecentValues);
        memset(ModuleData.NextSlot, 0, sizeof ModuleData.NextSlot);
    }

    // Returns 1 when the value was new and has now been stored, 0 when it was found. A malformed
    // record gives 0 as well, so a 0 alone does not prove a match.
    uint16_t Check(const std::string& value, int list = 1) {
        host.vars[kVariable] = value;
        return Run(CheckRecord(std::to_string(list)));
    }
    void Reset(int list) { EXPECT_EQ(Run(ResetRecord(std::to_string(list))), 0); }
    // Records number the lists from 1, the array from 0: list 2 is RecentValues[1]. Slots run from
    // 0 to 9.
    std::string Entry(int list, int slot) const { return ModuleData.RecentValues[list - 1][slot]; }
};

TEST_F(ChkuniqTest, ValueSeenTwiceIsNewAgainAfterTenOthers) {
    EXPECT_EQ(Check("4711"), 1);
    EXPECT_EQ(Check("4711"), 0);
    // 4711 holds slot 0 and its repeat took no slot, so other0 to other8 fill slots 1 to 9 and
    // other9 wraps round to slot 0, over 4711.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Check("other" + std::to_string(i)), 1) << i;
    // This stores 4711 again in slot 1, replacing other0, which leaves other9 in slot 0 for the
    // next check.
    EXPECT_EQ(Check("4711"), 1);
    EXPECT_EQ(Check("other9"), 0) << "the last ten stay remembered";
}

TEST_F(ChkuniqTest, EleventhValueOverwritesTheOldest) {
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Check("v" + std::to_string(i)), 1);
    // Ten stores have moved the index from 9 back to 0, so the next new value replaces v0.
    EXPECT_EQ(ModuleData.NextSlot[0], 0);
    EXPECT_EQ(Check("v10"), 1);
    EXPECT_EQ(Entry(1, 0), "v10");
    EXPECT_EQ(Entry(1, 1), "v1");
    EXPECT_EQ(ModuleData.NextSlot[0], 1);
    // Has to come before the check of v0: that one is new, gets stored in slot 1 and would push v1
    // out.
    EXPECT_EQ(Check("v1"), 0);
    EXPECT_EQ(Check("v0"), 1) << "the oldest value is forgotten";
}

TEST_F(ChkuniqTest, ListsAreIndependent) {
    EXPECT_EQ(Check("X", 1), 1);
    EXPECT_EQ(Check("X", 2), 1);
    EXPECT_EQ(Check("X", 2), 0);
    Reset(2);
    EXPECT_EQ(Check("X", 1), 0) << "list 1 keeps its values";
    EXPECT_EQ(Check("X", 2), 1);
    // List 1 stored X once. List 2 stored it before and after the reset, and as a reset leaves
    // NextSlot alone, its index stands at 2.
    EXPECT_EQ(ModuleData.NextSlot[0], 1);
    EXPECT_EQ(ModuleData.NextSlot[1], 2);
}

TEST_F(ChkuniqTest, ResetEmptiesTheEntriesButKeepsNextSlot) {
    for (const char* value : {"a", "b", "c"})
        ASSERT_EQ(Check(value), 1);
    Run(ResetRecord("1", "r"));
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(Entry(1, slot), "") << slot;
    EXPECT_EQ(ModuleData.NextSlot[0], 3);
    // The index is still 3 after the reset, so d goes to slot 3 while slots 0 to 2 stay empty.
    EXPECT_EQ(Check("d"), 1);
    EXPECT_EQ(Entry(1, 3), "d");
    EXPECT_EQ(Entry(1, 0), "");
    EXPECT_EQ(Check("a"), 1) << "a was emptied";
}

TEST_F(ChkuniqTest, ValuesCompareAsWholeTextsWithCase) {
    const std::string longValue(30, 'L');
    EXPECT_EQ(Check("abc"), 1);
    EXPECT_EQ(Check("ABC"), 1);
    EXPECT_EQ(Check("ab"), 1) << "a shorter text is another value";
    // A value past 25 characters is stored cut and never matches its entry.
    EXPECT_EQ(Check(longValue), 1);
    EXPECT_EQ(Check(longValue), 1);
    // abc, ABC and ab took slots 0 to 2, so the two cut copies of the long value lie in slots 3
    // and 4.
    EXPECT_EQ(Entry(1, 3), longValue.substr(0, 25));
    EXPECT_EQ(Entry(1, 4), longValue.substr(0, 25));
    EXPECT_EQ(ModuleData.NextSlot[0], 5);
}

TEST_F(ChkuniqTest, EmptyValueMatchesAnEmptyEntry) {
    // The entries are empty after SetUp, so an empty value equals one of them and counts as
    // already seen.
    EXPECT_EQ(Check(""), 0);
    EXPECT_EQ(ModuleData.NextSlot[0], 0) << "not stored";
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Check("full" + std::to_string(i)), 1);
    EXPECT_EQ(Check(""), 1) << "no empty entry left";
    // With the ten slots full the index is back at 0, so the empty value is stored there in place
    // of full0.
    EXPECT_EQ(Entry(1, 0), "");
}

TEST_F(ChkuniqTest, VariableIsReadByItsRoute) {
    host.vars[3] = "three";
    host.vars[4] = "four";
    EXPECT_EQ(Run(CheckRecord("1", "v", "003")), 1);
    EXPECT_EQ(Run(CheckRecord("1", "V", "004")), 1);
    // Variable 3 goes to the plain service with its number in AL, variable 4 to the extended one
    // with its number in DX.
    EXPECT_EQ(host.callsOf(Service::GetVariable).at(0).al(), 3);
    EXPECT_EQ(host.callsOf(Service::GetVariableEx).at(0).in.dx, 4);
    EXPECT_EQ(Entry(1, 0), "three");
    EXPECT_EQ(Entry(1, 1), "four");
}

TEST_F(ChkuniqTest, ReadStatusOtherThanOneIsSuccess) {
    host.vars[kVariable] = "kept";
    host.readFailures[kVariable] = 2;
    std::string record = CheckRecord("1");
    EXPECT_EQ(Run(record), 1);
    EXPECT_TRUE(host.writes().empty());
    EXPECT_EQ(ModuleData.NextSlot[0], 1);
    // A read that stores nothing leaves the length digits the dispatcher
    // put into the buffer: they are the value remembered.
    EXPECT_EQ(std::string(ModuleData.RecentValues[0][0]), record.substr(0, 2));
}

TEST_F(ChkuniqTest, MalformedRecordsShowTheirCodeAndChangeNothing) {
    struct Case {
        std::string record;
        const char* code;
        bool unreadable;
    } cases[] = {
        {RecordWithFields("CHKUNIQ", {{10, "V"}, {14, "005"}}, 23), "U2", false},
        {CheckRecord("1"), "U3", true},
        {CheckRecord("3"), "U3", true},  // the read is checked before the list
        {CheckRecord("3"), "U4", false},
        {CheckRecord("0"), "U4", false},
        {CheckRecord(" "), "U4", false},
        // RecordLength 24 passes the length test; the list column lies past the text.
        {RecordWithFields("CHKUNIQ", {{10, "V"}, {14, "005"}}, 24), "U4", false},
        {RecordWithFields("CHKUNIQ", {{10, "R"}}, 21), "U5", false},
        {ResetRecord("3"), "U4", false},
        {ResetRecord("x", "r"), "U4", false},
    };
    // One stored value makes a change visible: a case that wrote to the list would alter slot 0 or
    // move the index on from 1.
    ASSERT_EQ(Check("seen"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        host.readFailures.clear();
        if (c.unreadable) host.readFailures[kVariable] = 1;
        // Queued before Run, so that an error display asking for a key finds one.
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        ASSERT_GE(host.writes().size(), 3u);
        // The third write carries the error code. The size assertion before it keeps index 2 in
        // range.
        EXPECT_EQ(host.writes()[2].text, c.code);
        EXPECT_EQ(Entry(1, 0), "seen");
        EXPECT_EQ(ModuleData.NextSlot[0], 1);
    }
}

TEST_F(ChkuniqTest, OtherOptionLettersDoNothing) {
    for (const char* letter : {"X", " ", "c"}) {
        SCOPED_TRACE(letter);
        host.calls.clear();
        EXPECT_EQ(Run(CheckRecord("1", letter)), 0);
        // Not even the variable is read, so the option letter is decided on before any host call.
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST_F(ChkuniqTest, RememberIfNewOnItsOwn) {
    EXPECT_EQ(RememberIfNew("p", 1), 1);
    EXPECT_EQ(RememberIfNew("p", 1), 0);
    // The function counts lists from 0, unlike the records: index 0 is list 1, and index 1 is the
    // list that Entry calls 2.
    EXPECT_EQ(RememberIfNew("p", 0), 1);
    EXPECT_EQ(Entry(2, 0), "p");
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace termcmd::test
