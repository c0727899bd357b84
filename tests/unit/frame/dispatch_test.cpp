// Entry, events, the length capture and dispatch of unknown names.
#include <gtest/gtest.h>

#include <string>

#include "frame/module_data.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

// Sends whole records through Run and event numbers through RunEntry, then judges the outcome by
// the fake host's call log, its screen rows and ModuleData.RecordLength. A name that selects no
// row ends in the M1 box, which waits for a key, so those tests queue one first.
class DispatchTest : public FakeHostTest {};

TEST_F(DispatchTest, SilentEventsMakeNoHostCall) {
    for (int16_t event : {1, 4, -1, 5, 100}) {
        EXPECT_EQ(RunEntry(event, nullptr), 0) << event;
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(DispatchTest, UnknownCommandShowsM1AndReturnsZeroAfterTheKey) {
    host.pushKeyStatus(5);
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    EXPECT_EQ(host.row(0), "BAD CFR M1:31FOOBAR1 THIS REC           ");
    EXPECT_EQ(host.row(1), "Press any key to continue               ");
    // The first poll takes the queued status 5, "no key", and the second takes Enter, so the box
    // polled twice.
    EXPECT_EQ(host.countOf(Service::GetKey), 2u);
}

TEST_F(DispatchTest, NamesThatMatchNoRowGiveM1) {
    for (const char* record :
         {"09SE       ", "09READ X   ", "09COMPAR   ", "02", "", "09compar e"}) {
        SCOPED_TRACE(record);
        host.calls.clear();
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(record), 0);
        ASSERT_GE(host.writes().size(), 3u);
        EXPECT_EQ(host.writes()[2].text, "M1");
    }
}

TEST_F(DispatchTest, TheNameIsColumnsTwoToEight) {
    // Column 9 and on are the command's own: COMPARE runs and reads its two
    // variables, with no box.
    EXPECT_EQ(Run("31COMPAREX  010  LT   011       S"), 0);
    // Variables 10 and 11 lie above 3, so both reads use the extended service.
    EXPECT_EQ(host.countOf(Service::GetVariableEx), 2u);
    EXPECT_EQ(host.countOf(Service::WriteText), 0u);
}

TEST_F(DispatchTest, RecordLengthFromTheTwoLengthColumns) {
    struct Case {
        const char* record;
        // Reading stops at the first non-digit: "9X" gives 9, "AB" gives 0, and a minus sign is
        // kept.
        int16_t length;
    } cases[] = {{"31FOOBAR1", 31}, {" 9FOOBAR1", 9},  {"9XFOOBAR1", 9},
                 {"ABFOOBAR1", 0},  {"-5FOOBAR1", -5}, {"7", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.pushKey(kKeyEnter);
        Run(c.record);
        EXPECT_EQ(ModuleData.RecordLength, c.length);
    }
}

}  // namespace
}  // namespace termcmd::test
