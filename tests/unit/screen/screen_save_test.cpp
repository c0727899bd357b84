// Saving, clearing and restoring the display; POPUPWN's options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/module_data.h"
#include "screen/screen_commands.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

using W = FakeHost::Write;
// Both rows have exactly 40 characters, the width read on the wide display, so they can be
// compared with the writes without padding.
const std::string kRow0 = "ROW ZERO OF THE SCRIPT'S DISPLAY .......";
const std::string kRow1 = "row one of the script's display ........";
const std::string kBlank(40, ' ');

class ScreenSaveTest : public FakeHostTest {
  protected:
    void SetUp() override { host.screen = {kRow0, kRow1}; }
    // Puts the letter right after a single blank, which is where the option is looked for. With
    // two blanks the option is a blank and nothing happens.
    void Popup(char option) { Run(Record(std::string("POPUPWN ") + option)); }
};

TEST_F(ScreenSaveTest, SaveReadsBothRowsThenClearsAndRestoreWritesThemBack) {
    Popup('C');
    // The display query comes first because it decides how many rows and columns are read, and
    // both rows must be read before the clear wipes them.
    EXPECT_EQ(host.services(), (std::vector<Service>{Service::GetScreenInfo, Service::ReadScreen,
                                                     Service::ReadScreen, Service::ClearScreen}));
    auto reads = host.callsOf(Service::ReadScreen);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(reads[row].in.cx, 40u);
        EXPECT_EQ(reads[row].dh(), row);
        EXPECT_EQ(reads[row].dl(), 0);
        EXPECT_EQ(reads[row].al(), 0) << "display mode";
    }
    EXPECT_EQ(host.row(0), kBlank);
    EXPECT_EQ(host.row(1), kBlank);

    // Stands in for a window drawn by the script, so that the rows seen after the restore can only
    // come from the saved copy.
    host.screen = {"POP-UP WINDOW" + std::string(27, ' '), kBlank};
    host.calls.clear();
    Popup('R');
    EXPECT_EQ(host.writes(), (std::vector<W>{{0, 0, 0, kRow0}, {1, 0, 0, kRow1}}));
    EXPECT_EQ(host.countOf(Service::ClearScreen), 0u) << "a restore does not clear first";

    host.calls.clear();
    // A restore leaves the saved rows in place, so it can be repeated until another save replaces
    // them.
    Popup('r');
    EXPECT_EQ(host.writes(), (std::vector<W>{{0, 0, 0, kRow0}, {1, 0, 0, kRow1}}))
        << "a second restore writes the same text again";
}

TEST_F(ScreenSaveTest, SecondSaveCapturesTheClearedDisplay) {
    Popup('C');
    const std::string window = "WINDOW" + std::string(34, ' ');
    host.screen[0] = window;
    // There is one buffer and no nesting: this save reads the window and overwrites the script's
    // rows from the first one.
    Popup('c');
    Popup('R');
    EXPECT_EQ(host.row(0), window);
    EXPECT_EQ(host.row(1), kBlank) << "the first save's rows are lost";
}

TEST_F(ScreenSaveTest, OptionLetterChoosesWhatHappens) {
    struct Case {
        std::string record;
        size_t reads, clears, writes;
    } cases[] = {
        {Record("POPUPWN C"), 2, 1, 0}, {Record("POPUPWN c"), 2, 1, 0},
        {Record("POPUPWN R"), 0, 0, 2}, {Record("POPUPWN r"), 0, 0, 2},
        {Record("POPUPWN X"), 0, 0, 0}, {Record("POPUPWN  C"), 0, 0, 0},
        {"08POPUPWN ", 0, 0, 0},  // length 8 ends before the option column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        EXPECT_EQ(Run(c.record), 0);
        EXPECT_EQ(host.countOf(Service::ReadScreen), c.reads);
        EXPECT_EQ(host.countOf(Service::ClearScreen), c.clears);
        EXPECT_EQ(host.countOf(Service::WriteText), c.writes);
    }
}

TEST_F(ScreenSaveTest, ShortRecordShowsP2WithoutTouchingTheDisplay) {
    host.pushKey(kKeyEnter);
    // Length 7 covers the command name only, so the C behind it does not count. The record is
    // refused before the display is even queried.
    EXPECT_EQ(Run("07POPUPWN C"), 0);
    EXPECT_EQ(host.countOf(Service::GetScreenInfo), 0u);
    EXPECT_EQ(host.countOf(Service::ReadScreen), 0u);
    EXPECT_EQ(host.row(0).substr(0, 11), "BAD CFR P2:");
}

TEST_F(ScreenSaveTest, RestoreBeforeAnySaveWritesTheLoadTimeZeros) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        // Needed in each round, because ModuleData keeps whatever an earlier test saved.
        memset(ModuleData.SavedScreen, 0, sizeof ModuleData.SavedScreen);  // as loaded
        host.displayKind = kind;
        host.calls.clear();
        ScreenSaveRestore('R');
        std::vector<W> want = {{0, 0, 0, std::string(40, '\0')}, {1, 0, 0, std::string(40, '\0')}};
        // The other display kind has 16 columns and only row 0 is written. In both cases the text
        // goes out by count, as writing up to a terminator would send nothing of these zeros.
        if (kind != 0) want = {{0, 0, 0, std::string(16, '\0')}};
        EXPECT_EQ(host.writes(), want);
    }
}

TEST_F(ScreenSaveTest, NarrowDisplaySavesAndRestoresSixteenCharactersOfRowZero) {
    host.displayKind = 1;
    host.screen = {"NARROW DISPLAY!!", "second row......"};
    ScreenSaveRestore('C');
    auto reads = host.callsOf(Service::ReadScreen);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].in.cx, 16u);
    EXPECT_EQ(reads[0].dh(), 0);
    // Built with a count of 16, so the comparison does not depend on a terminator after the saved
    // text.
    EXPECT_EQ(std::string(ModuleData.SavedScreen[0], 16), "NARROW DISPLAY!!");

    ScreenSaveRestore('R');
    EXPECT_EQ(host.writes(), (std::vector<W>{{0, 0, 0, "NARROW DISPLAY!!"}}));
    EXPECT_EQ(host.row(1), std::string(16, ' ')) << "row 1 is cleared and not restored";
}

TEST_F(ScreenSaveTest, FailedDisplayQueryUsesTheFortyColumnGeometry) {
    host.displayKind = 1;
    // As the query fails, the narrow kind set above does not take effect, and the save reads two
    // rows of 40 characters.
    host.failCall(Service::GetScreenInfo, 0, 1);
    ScreenSaveRestore('C');
    auto reads = host.callsOf(Service::ReadScreen);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].in.cx, 40u);
    EXPECT_EQ(reads[1].dh(), 1);
}

TEST_F(ScreenSaveTest, OtherModesOnlyQueryTheDisplay) {
    // The display is queried before the mode is looked at, so a letter that is neither a save nor
    // a restore still costs that one call.
    ScreenSaveRestore('X');
    EXPECT_EQ(host.services(), std::vector<Service>{Service::GetScreenInfo});
}

}  // namespace
}  // namespace termcmd::test
