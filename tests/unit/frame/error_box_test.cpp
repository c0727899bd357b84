// The two error boxes: exact texts, places, modes and the key wait.
#include "frame/error_box.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/module_data.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

using W = FakeHost::Write;
// Padded to 32 characters, so the write leaves columns 32 to 39 of row 1 alone; the row check in
// the write error test compares 32 characters for that reason.
const std::string kPrompt = "Press any key to continue       ";

class ErrorBoxTest : public FakeHostTest {};

TEST_F(ErrorBoxTest, RecordErrorShowsCodeAndExcerptThenWaitsForAKey) {
    host.pushKeyStatus(5);  // "no key" twice, then a key
    host.pushKeyStatus(5);
    host.pushKey(CharKey('a'));
    const std::string record = "31FOOBAR1 THIS RECORD NAMES NO COMMAND";
    ShowRecordError(record.c_str(), "M1");
    // The order matters because later writes lie over earlier ones: 40 blanks clear the row, the
    // label leaves columns 8 and 9 open for the code, and the excerpt starts behind the colon at
    // column 11.
    std::vector<W> want = {{0, 0, 1, std::string(40, ' ')},
                           {0, 0, 1, "BAD CFR   :"},
                           {0, 8, 1, "M1"},
                           {0, 11, 1, record.substr(0, 18)},
                           {1, 0, 1, kPrompt}};
    EXPECT_EQ(host.writes(), want);
    EXPECT_EQ(host.row(0), "BAD CFR M1:31FOOBAR1 THIS REC           ");
    EXPECT_EQ(host.countOf(Service::GetKey), 3u);
    // Each "no key" answer is followed by one delay of 0, so three polls make two delays.
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0, 0}));
}

TEST_F(ErrorBoxTest, ShortRecordShowsOnlyItsOwnCharacters) {
    host.pushKey(kKeyEnter);
    ShowRecordError("05SET", "S1");
    EXPECT_EQ(host.writes()[3], (W{0, 11, 1, "05SET"}));
    // 11 columns of label and code plus 5 of record leave 24 blanks in the 40-column row.
    EXPECT_EQ(host.row(0), "BAD CFR S1:05SET" + std::string(24, ' '));
    EXPECT_TRUE(host.delays().empty()) << "a key already waiting ends the wait at the first poll";
}

TEST_F(ErrorBoxTest, AnyAnswerOtherThanNoKeyEndsTheWait) {
    // A failed key poll has to end the wait too, or the box would never close on a host whose
    // keyboard keeps failing.
    host.pushKeyStatus(0xFFFF);
    ShowRecordError("10XX", "C1");
    EXPECT_EQ(host.countOf(Service::GetKey), 1u);
}

TEST_F(ErrorBoxTest, WriteErrorKeepsTheRestOfRowZero) {
    // The filler shows which columns are touched: this box does not blank the row first, so 3 + 17
    // columns change and 20 keep their '#'.
    host.screen[0] = std::string(40, '#');
    host.pushKey(kKeyEnter);
    const std::string record = "37TM_DATE 24 TIME 001 AMER       001";
    ShowWriteError(record.c_str());
    std::vector<W> want = {{0, 0, 0, "M2:"}, {0, 3, 0, record.substr(0, 17)}, {1, 0, 0, kPrompt}};
    EXPECT_EQ(host.writes(), want);
    EXPECT_EQ(host.row(0), "M2:" + record.substr(0, 17) + std::string(20, '#'));
    EXPECT_EQ(host.row(1).substr(0, 32), kPrompt);
}

// The bounds are inclusive; outside them the box shows the command's code.
TEST_F(ErrorBoxTest, RecordLengthGuardPassesWithinItsBoundsOnly) {
    struct Case {
        int16_t length, minLength, maxLength;
        bool passes;
    };
    const Case cases[] = {
        {20, 21, kAnyLongRecord, false},
        {21, 21, kAnyLongRecord, true},
        {13, kAnyShortRecord, 13, true},
        {14, kAnyShortRecord, 13, false},
        {-5, kAnyShortRecord, 13, true},
        {44, 25, 44, true},
        {45, 25, 44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        if (!c.passes) host.pushKey(kKeyEnter);
        // The write log grows over the whole loop, so each case counts from where the one before
        // it stopped.
        size_t before = host.writes().size();
        ModuleData.RecordLength = c.length;
        EXPECT_EQ(RecordLengthIn("20DICOUNT", c.minLength, c.maxLength, "D1"), c.passes);
        std::vector<W> writes = host.writes();
        ASSERT_EQ(writes.size(), before + (c.passes ? 0 : 5));
        if (!c.passes) {
            // A refused length draws the five writes of the record error box, and the third of
            // them carries the code.
            EXPECT_EQ(writes[before + 2], (W{0, 8, 1, "D1"}));
        }
    }
}

}  // namespace
}  // namespace termcmd::test
