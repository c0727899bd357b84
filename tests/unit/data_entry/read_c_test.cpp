// READ C: the record's fields, the variable read and store, the entry
// settings of the type and mode words and the cancel restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_test_support.h"
#include "support/command_test.h"
#include "support/fake_host.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

using W = FakeHost::Write;

// Builds READ C records from named field texts, runs them against a fake host with scripted keys,
// and judges each entry by its result, the variable's text and the services called. A test changes
// just the fields it is about; the defaults form a complete record for variable 7 with no type
// word. Each text keeps the full width of its place in the record, so shorter numbers are padded
// on the left with blanks.
struct ReadCFields {
    std::string type = "    ";
    std::string width = "10";
    std::string mode = "KS";
    std::string row = " 2";
    std::string column = " 5";
    std::string timeout = "  0";
    std::string variable = "007";
};

// The offsets count from 0 and include the two length digits in front: the variable number fills
// 50 to 52, which makes 53 characters in all, or 51 after the length.
std::string ReadC(const ReadCFields& f = {}) {
    return RecordWithFields("READ C", {{9, f.type},
                                       {16, f.width},
                                       {24, f.mode},
                                       {30, f.row},
                                       {34, f.column},
                                       {42, f.timeout},
                                       {50, f.variable}});
}

class ReadCTest : public CommandTest {};

/// Record and variable errors ///

TEST_F(ReadCTest, RecordShorterThan51GivesR2BeforeAnyField) {
    // The key is there to close the error box.
    host.pushKey(kKeyEnter);
    std::string record = ReadC();
    EXPECT_EQ(record.substr(0, 2), "51");
    // Leaves out the two length digits and the last digit of the variable number, so 50 characters
    // remain and get a new length of their own.
    EXPECT_EQ(Run(Record(record.substr(2, 50))), 0);
    EXPECT_EQ(ShownCode(), "R2");
    EXPECT_EQ(host.countOf(Service::GetVariable), 0u);
    EXPECT_EQ(host.countOf(Service::SetCursor), 0u);
}

TEST_F(ReadCTest, RecordOf51IsEnough) {
    host.setVar(7, "OLD");
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(ReadC()), 0);
    EXPECT_EQ(host.var(7), "OLD");
    EXPECT_EQ(host.countOf(Service::PutVariable), 1u);
}

TEST_F(ReadCTest, UnreadableVariableGivesR3BeforeTheFieldIsShown) {
    // Status 1 is the answer that refuses the command; the next test shows status 2 being let
    // through.
    host.readFailures[7] = 1;
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(ReadC()), 0);
    EXPECT_EQ(ShownCode(), "R3");
    EXPECT_EQ(host.countOf(Service::SetCursor), 0u);
    EXPECT_EQ(host.countOf(Service::ResetVariable), 0u);
    EXPECT_EQ(host.countOf(Service::PutVariable), 0u);
}

TEST_F(ReadCTest, OtherReadStatusesGoOnWithWhatTheHostDelivered) {
    host.readFailures[7] = 2;  // answers 2 and stores nothing
    PushScript(host, "ab" + END);
    EXPECT_EQ(Run(ReadC()), 0);
    EXPECT_EQ(host.var(7), "AB") << "the field started empty";
}

TEST_F(ReadCTest, VariableTooLongForTheFieldBufferIsRefusedNotCut) {
    // The limit lies between 129 and 130 characters and has nothing to do with the field's width,
    // which is 10 here. A refused value must stay whole in the host, since storing a cut one would
    // lose data.
    struct Case {
        size_t length;
        bool refused;
    } cases[] = {{129, false}, {130, true}, {255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Clears the box and the call counts of the previous length, which the checks below would
        // otherwise pick up.
        ResetHost();
        const std::string value(c.length, 'V');
        host.setVar(7, value);
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(ReadC()), 0);
        EXPECT_EQ(host.var(7), value);
        EXPECT_EQ(ShownCode(), c.refused ? "R3" : "");
        EXPECT_EQ(host.countOf(Service::PutVariable), c.refused ? 0u : 1u);
    }
}

/// Fields ///

TEST_F(ReadCTest, FieldStandsAtRowAndColumnMinusOne) {
    // Record positions count from 1 and the host's from 0: row 2, column 10 becomes 1, 9, and the
    // three fill characters stand at columns 9, 10 and 11.
    ReadCFields f;
    f.width = " 3";
    f.row = " 2";
    f.column = "10";
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(ReadC(f)), 0);
    std::vector<W> writes = host.writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], (W{1, 9, 0, "_"}));
    EXPECT_EQ(writes[2], (W{1, 11, 0, "_"}));
    EXPECT_EQ(host.countOf(Service::WriteText), 4u) << "three fill characters and the text";
}

TEST_F(ReadCTest, OnlyTheLowByteOfTheVariableNumberIsUsed) {
    ReadCFields f;
    // 260 is 256 + 4, so the low byte names variable 4.
    f.variable = "260";
    host.setVar(4, "FOUR");
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run(ReadC(f)), 0);
    EXPECT_EQ(host.var(4), "FOUR");
    ASSERT_EQ(host.countOf(Service::GetVariable), 1u);
    EXPECT_EQ(host.callsOf(Service::GetVariable)[0].al(), 4);
    EXPECT_EQ(host.callsOf(Service::ResetVariable)[0].al(), 4);
    EXPECT_EQ(host.callsOf(Service::PutVariable)[0].al(), 4);
    EXPECT_EQ(host.countOf(Service::GetVariableEx) + host.countOf(Service::PutVariableEx), 0u);
    EXPECT_EQ(host.var(260), "");
}

TEST_F(ReadCTest, TypeAndModeWordsChooseTheEntrySettings) {
    struct Case {
        const char* type;
        const char* mode;
        std::string keys;
        const char* stored;
    } cases[] = {
        {"REAL", "XX", "-1.5", "-1.5"},      // numeric, sign toggle, decimals
        {"real", "  ", "-1.5", "-1.5"},      // any case
        {"INTE", "  ", "-1.5", " 15"},       // numeric, neither
        {"REAL", "KS", "-1.5a", "-1.5A"},    // the mode word replaces the mode only
        {"AMER", "KS", "12", "12-DD-YYYY"},  // a date mode ignores the mode word
        {"EURO", "NK", "12", "12-MM-YYYY"}, {"Time", "SR", "12", "12:MM:SS"},
        {"    ", "NK", "-1.5", " 1.5"},  // no type: no sign toggle, decimals
        {"    ", "ns", "-1.5", " 1.5"},     {"    ", "KY", "ab", "AB"},
        {"    ", "XX", "ab", "AB"},                                    // no mode at all: free text
        {"XXXX", "  ", "ab", "AB"},         {"    ", "SR", "ab", ""},  // scanner only: keys dropped
        {"INTE", "SR", "12", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.mode);
        // Empties what the previous case stored, so that each entry starts without text.
        host.setVar(7, "");
        ReadCFields f;
        f.type = c.type;
        f.mode = c.mode;
        PushScript(host, c.keys + END);
        EXPECT_EQ(Run(ReadC(f)), 0);
        EXPECT_EQ(host.var(7), c.stored);
        // Every key, dropped ones included, must have been taken by the entry. The clear below
        // keeps leftovers of a failed case out of the next one.
        EXPECT_TRUE(host.keys.empty());
        host.keys.clear();
    }
}

/// Storing and abandoning ///

TEST_F(ReadCTest, EndKeyAtOnceStoresTheVariablesOwnText) {
    host.setVar(7, "HELLO");
    host.pushKey(kKeyF2);
    EXPECT_EQ(Run(ReadC()), 0);
    EXPECT_EQ(host.var(7), "HELLO") << "emptied before the text is written back";
    // The order matters as much as the calls: a reset after the write would leave the variable
    // empty.
    std::vector<Service> stores;
    for (Service s : host.services())
        if (s == Service::ResetVariable || s == Service::PutVariable) stores.push_back(s);
    EXPECT_EQ(stores, (std::vector<Service>{Service::ResetVariable, Service::PutVariable}));
}

TEST_F(ReadCTest, EditedTextReplacesTheVariable) {
    host.setVar(7, "HELLO");
    // The j overwrites the H and leaves the cursor on the E; three steps right bring it to the O,
    // and the backspace removes the second L: HELLO, JELLO, JELO.
    PushScript(host, "j" + R + R + R + BS + END);
    EXPECT_EQ(Run(ReadC()), 0);
    EXPECT_EQ(host.var(7), "JELO");
}

TEST_F(ReadCTest, CancelOnTextRestartsOnAnEmptyFieldAndASecondCancelGivesTwo) {
    ReadCFields f;
    f.mode = "NK";
    host.setVar(7, " 12");
    // The first cancel finds text and starts over on an empty field; the second finds nothing to
    // clear and ends the command.
    PushScript(host, ESC + ESC);
    EXPECT_EQ(Run(ReadC(f)), 2);
    EXPECT_EQ(host.var(7), " 12");
    EXPECT_EQ(host.countOf(Service::ResetVariable) + host.countOf(Service::PutVariable), 0u);
    EXPECT_EQ(host.countOf(Service::SetCursorShape), 2u) << "two entries";
}

TEST_F(ReadCTest, RestartedNumericEntryPutsTheSignBeforeTheFirstDigit) {
    ReadCFields f;
    f.mode = "NK";
    host.setVar(7, " 12");
    // The cancel discards the 9 along with the old text. The 5 then lands after a blank in the
    // sign's place, as in the stored " 12".
    PushScript(host, "9" + ESC + "5" + END);
    EXPECT_EQ(Run(ReadC(f)), 0);
    EXPECT_EQ(host.var(7), " 5");
}

TEST_F(ReadCTest, CancelOnAnEmptyFieldGivesTwo) {
    host.setVar(7, "");
    host.pushKey(kKeyCancel);
    EXPECT_EQ(Run(ReadC()), 2);
    EXPECT_EQ(host.countOf(Service::PutVariable), 0u);
}

TEST_F(ReadCTest, DateModesNeverEndByCancelAndStoreTheMask) {
    ReadCFields f;
    f.type = "AMER";
    host.setVar(7, "");
    // The mask counts as text, so a cancel never meets an empty field: three cancels make three
    // restarts after the first entry, and only the end key finishes.
    PushScript(host, ESC + ESC + ESC + END);
    EXPECT_EQ(Run(ReadC(f)), 0);
    EXPECT_EQ(host.var(7), "MM-DD-YYYY");
    EXPECT_EQ(host.countOf(Service::SetCursorShape), 4u) << "four entries";
}

TEST_F(ReadCTest, TimeOutLeavesTheVariableAndGivesTwo) {
    // No key is scripted, so the time-out alone can end the entry; a negative value must end it
    // too.
    for (const char* timeout : {"  1", " -1"}) {
        SCOPED_TRACE(timeout);
        host.calls.clear();
        FastDelays(host);
        ReadCFields f;
        f.timeout = timeout;
        host.setVar(7, "KEEP");
        EXPECT_EQ(Run(ReadC(f)), 2);
        EXPECT_EQ(host.var(7), "KEEP");
        EXPECT_EQ(host.countOf(Service::ResetVariable) + host.countOf(Service::PutVariable), 0u);
    }
}

TEST_F(ReadCTest, ScannedPacketIsStoredUnchanged) {
    // Typed keys would turn ab into capitals, and EURO would fit them into its date mask; a packet
    // bypasses both.
    for (const char* type : {"REAL", "EURO"}) {
        SCOPED_TRACE(type);
        ReadCFields f;
        f.type = type;
        host.setVar(7, "OLD");
        // The packet has to arrive during the wait, because one already present at the start is
        // thrown away. No end key follows: the packet itself completes the entry.
        ScanDuringWait(host, "ab-1.5");
        EXPECT_EQ(Run(ReadC(f)), 0);
        EXPECT_EQ(host.var(7), "ab-1.5");
    }
}

}  // namespace
}  // namespace termcmd::test
