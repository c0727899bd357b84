// The display device alone: cells, modes, cursor, the direct-cursor model's
// memory and controller, and the changes it reports.
#include "display.h"

#include <gtest/gtest.h>

#include <vector>

namespace termcmd::sim::test {
namespace {

// Tests the Display class directly, without a terminal or register calls around it. Recorded
// collects the changes a display reports: its listener is handed to the constructor and appends to
// the vector as writes, clears and cursor changes happen. The listener holds a pointer to its
// Recorded object, which must therefore stay in place and outlive the display's use of it. Tests
// that do not look at changes pass a null listener.
struct Recorded {
    std::vector<DisplayChange> changes;
    Display::Listener listener() {
        return [this](const DisplayChange& change) { changes.push_back(change); };
    }
};

TEST(Display, WriteClipsAtTheRowEndAndReportsWhatLanded) {
    Recorded seen;
    Display display(DisplayKind::Narrow, TerminalModel::Standard, seen.listener());
    EXPECT_EQ(display.columns(), 16);
    EXPECT_EQ(display.kindCode(), 1);
    // Columns 12 to 15 take four of the six characters. Mode 3 goes only to those cells, and
    // column 11 keeps mode 0.
    EXPECT_EQ(display.write(0, 12, "ABCDEF", 6, 3), 4);
    EXPECT_EQ(display.write(2, 0, "XY", 2, 0), 0);
    EXPECT_EQ(display.write(1, 16, "XY", 2, 0), 0);
    EXPECT_EQ(display.row(0), std::string(12, ' ') + "ABCD");
    EXPECT_EQ(display.modes(0)[11], 0);
    EXPECT_EQ(display.modes(0)[12], 3);
    EXPECT_EQ(display.modes(0)[15], 3);
    ASSERT_EQ(seen.changes.size(), 1u);  // nothing landed from the other two
    EXPECT_EQ(seen.changes[0].kind, DisplayChange::Kind::Text);
    EXPECT_EQ(seen.changes[0].column, 12);
    EXPECT_EQ(seen.changes[0].count, 4);
    // Asking for a row that does not exist gives an empty result, below the display as well as for
    // a negative number.
    EXPECT_EQ(display.row(2), "");
    EXPECT_TRUE(display.modes(-1).empty());
}

TEST(Display, ReadCopiesOnlyWhatLiesWithinTheRow) {
    Display display(DisplayKind::Standard, TerminalModel::Standard, nullptr);
    display.write(1, 36, "WXYZ", 4, 0);
    char out[8] = {};
    // Eight characters are asked for at column 37, but the row ends at column 39, so three are
    // copied.
    EXPECT_EQ(display.read(1, 37, 8, out), 3);
    EXPECT_EQ(std::string(out, 3), "XYZ");
    EXPECT_EQ(display.read(1, 40, 1, out), 0);
}

TEST(Display, ClearBlanksCellsAndModesAndHomesTheCursor) {
    Recorded seen;
    Display display(DisplayKind::Standard, TerminalModel::Standard, seen.listener());
    display.write(0, 0, "AB", 2, 5);
    // Starts from the last cell, so that homing has something to undo.
    ASSERT_TRUE(display.moveCursor(1, 39));
    display.clear();
    EXPECT_EQ(display.row(0), std::string(40, ' '));
    EXPECT_EQ(display.modes(0), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(display.cursor().row, 0);
    EXPECT_EQ(display.cursor().column, 0);
    EXPECT_EQ(seen.changes.back().kind, DisplayChange::Kind::Clear);
}

TEST(Display, TheCursorStaysWhenMovedOffTheDisplay) {
    Display display(DisplayKind::Narrow, TerminalModel::Standard, nullptr);
    ASSERT_TRUE(display.moveCursor(1, 15));
    EXPECT_FALSE(display.moveCursor(2, 0));
    EXPECT_FALSE(display.moveCursor(0, 16));
    EXPECT_EQ(display.cursor().row, 1);
    EXPECT_EQ(display.cursor().column, 15);
}

TEST(Display, ShapeShowsAndHidesTheCursorOnlyOnTheStandardModel) {
    Display standard(DisplayKind::Standard, TerminalModel::Standard, nullptr);
    standard.setCursorShape(HOST_CURSOR_HIDDEN);
    EXPECT_FALSE(standard.cursor().visible);
    standard.setCursorShape(1);
    EXPECT_TRUE(standard.cursor().visible);
    EXPECT_EQ(standard.cursor().shape, 1);

    Recorded seen;
    Display direct(DisplayKind::Standard, TerminalModel::DirectCursor, seen.listener());
    // On the direct-cursor model the shape does not affect visibility; only the controller
    // commands 0x0C and 0x0E do.
    direct.setCursorShape(HOST_CURSOR_HIDDEN);
    EXPECT_TRUE(direct.cursor().visible);
    direct.memoryWrite(0xB000, 0x0000, 0x0C);
    EXPECT_FALSE(direct.cursor().visible);
    direct.memoryWrite(0xB000, 0x0000, 0x0E);
    EXPECT_TRUE(direct.cursor().visible);
    EXPECT_EQ(direct.controllerCommands(), (std::vector<uint8_t>{0x0C, 0x0E}));
    // Only the last change is compared, which leaves open whether setting the shape was reported
    // too.
    EXPECT_EQ(seen.changes.back().kind, DisplayChange::Kind::CursorVisibility);
}

TEST(Display, MemoryHoldsTheModelSignatureAndWhatTheModuleStored) {
    Display standard(DisplayKind::Standard, TerminalModel::Standard, nullptr);
    EXPECT_EQ(standard.memoryRead(0xE000, 0x0028), 0);
    standard.memoryWrite(0xB000, 0x0000, 0x0E);  // no controller: plain memory
    EXPECT_EQ(standard.memoryRead(0xB000, 0x0000), 0x0E);
    EXPECT_TRUE(standard.controllerCommands().empty());

    Display direct(DisplayKind::Standard, TerminalModel::DirectCursor, nullptr);
    EXPECT_EQ(direct.memoryRead(0xE000, 0x0028), '0');
    // Real-mode addresses are segment times 16 plus offset: E002:0009 is 0xE0029, the same as
    // E000:0029, where the second signature character lies.
    EXPECT_EQ(direct.memoryRead(0xE002, 0x0009), '1');  // the same byte by another segment
    // Elsewhere the direct-cursor model's memory simply keeps what is written.
    direct.memoryWrite(0x1234, 0x0005, 0x42);
    EXPECT_EQ(direct.memoryRead(0x1234, 0x0005), 0x42);
}

}  // namespace
}  // namespace termcmd::sim::test
