// The interactive screen's layout: the display in its frame, highlights and
// the cursor, the status area, the prompt, and windows too small for it.
#include "interactive/screen_view.h"

#include <gtest/gtest.h>

#include <string>

namespace termsim {
namespace {

// Strips blanks at the end only, because blanks in front belong to the layout (the frame starts in
// column 1). An all-blank line becomes empty, which is how the blank line under the frame matches
// "". The line is taken by value, so the image keeps its padding for the width checks.
std::string Trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// The common starting state: a display of two rows by 40 columns with the status fields filled in.
// Tests change a few fields of their own copy, so a new value here shifts the expected lines of
// several tests.
ScreenState Standard() {
    ScreenState state;
    state.title = "count.tsim";
    // "ITEM 4711" has 9 characters, so 31 blanks fill the row to 40. Each row needs a modes vector
    // of the same length, as the next statement gives it.
    state.rows = {std::string("ITEM 4711") + std::string(31, ' '), std::string(40, ' ')};
    state.modes = {std::vector<uint8_t>(40, 0), std::vector<uint8_t>(40, 0)};
    // Columns 5 to 8 are the digits 4711, the only cells in mode 1.
    for (int column = 5; column < 9; ++column)
        state.modes[0][size_t(column)] = 1;
    state.cursorVisible = true;
    state.cursorRow = 1;
    state.cursorColumn = 3;
    state.step = "line 4: 51READ C ...";
    state.stepRunning = true;
    state.result = "0 (line 3)";
    state.held = 2;
    state.failed = 1;
    // Real CR and LF bytes here; the status area is expected to show them as the visible text
    // \r\n, so they cannot break the line.
    state.ports[0] = {"pty /dev/pts/7", "9600 8N1", "4711\r\n"};
    state.ports[1] = {"none", "1200 7E2", ""};
    state.printed = {"LABEL 4711", "QTY 12"};
    state.tones = "2 3 4";
    state.toneFlash = true;
    state.message = "line 9: @expect var 1 \"17\" FAILED";
    state.messageAlert = true;
    state.help = "keys: Enter Esc=cancel";
    return state;
}

TEST(ScreenViewTest, StandardDisplayInItsFrameWithTheStatusArea) {
    ScreenImage image = LayoutScreen(Standard(), 80, 24);
    // Fatal on a mismatch, because the checks below index lines up to 23.
    ASSERT_EQ(image.lines.size(), 24u);
    for (const std::string& line : image.lines)
        EXPECT_EQ(line.size(), 80u);
    const char* expected[] = {
        "termsim count.tsim",
        " +----------------------------------------+",
        " |ITEM 4711                               |",
        " |                                        |",
        " +----------------------------------------+",
        "",
        "running  line 4: 51READ C ...",
        "result   0 (line 3)    expectations: 2 held, 1 failed",
        "serial 1 pty /dev/pts/7  9600 8N1  sent \"4711\\r\\n\"",
        "serial 2 none  1200 7E2",
        "printer  LABEL 4711",
        "         QTY 12",
        "tone     2 3 4",
    };
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(Trimmed(image.lines[i]), expected[i]) << "line " << i;
    EXPECT_EQ(Trimmed(image.lines[22]), "keys: Enter Esc=cancel");
    EXPECT_EQ(Trimmed(image.lines[23]), "line 9: @expect var 1 \"17\" FAILED");

    // A blank and the frame's bar come before display column 0, so it lies at screen column 2. Cut
    // from there, the looks show 5 plain cells, 4 highlighted ones for columns 5 to 8, then 3
    // plain ones.
    EXPECT_EQ(image.looks[2].substr(2, 12), "     hhhh   ") << "display mode 1 highlighted";
    // The label takes 9 columns, so the flash covers exactly the 5 characters of "2 3 4".
    EXPECT_EQ(image.looks[12].substr(9, 5), "!!!!!") << "the tone flash";
    EXPECT_EQ(image.looks[23][0], '!') << "the failed expectation";
    EXPECT_EQ(image.looks[6].find_first_not_of(' '), std::string::npos);

    EXPECT_TRUE(image.cursorVisible);
    // The title and the frame's top edge push the display down by 2 and the margin and bar push it
    // right by 2: cell (1, 3) lands at (3, 5).
    EXPECT_EQ(image.cursorRow, 3);
    EXPECT_EQ(image.cursorColumn, 5);
}

TEST(ScreenViewTest, CursorOnlyWhereTheModulePutItAndWhileItIsOn) {
    // The row and column are display cells; line and screenColumn are where they should land in
    // the window. Column 40 is one past the row and is still shown, on the frame's right bar at 2
    // + 40 = 42, while column 41 hides the cursor.
    struct Case {
        const char* name;
        bool visible;
        int row, column;
        bool shown;
        int line, screenColumn;
    } cases[] = {
        {"first cell", true, 0, 0, true, 2, 2},
        {"last cell", true, 1, 39, true, 3, 41},
        {"just past the last cell", true, 0, 40, true, 2, 42},
        {"off", false, 0, 4, false, 0, 0},
        {"beyond the row", true, 0, 41, false, 0, 0},
        {"beyond the rows", true, 2, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ScreenState state = Standard();
        state.cursorVisible = c.visible;
        state.cursorRow = c.row;
        state.cursorColumn = c.column;
        ScreenImage image = LayoutScreen(state, 80, 24);
        EXPECT_EQ(image.cursorVisible, c.shown) << c.name;
        // The cases that hide the cursor carry 0, 0 as filler, so their position is not compared.
        if (!c.shown) continue;
        EXPECT_EQ(image.cursorRow, c.line) << c.name;
        EXPECT_EQ(image.cursorColumn, c.screenColumn) << c.name;
    }
}

TEST(ScreenViewTest, NarrowDisplayAndUnprintableCells) {
    ScreenState state = Standard();
    // Five characters and 11 blanks make a 16-column row. The control byte, the byte above ASCII
    // and the tab must each become one question mark, so that B stays in column 4.
    state.rows = {std::string("A\x01\xE9\tB") + std::string(11, ' '), std::string(16, ' ')};
    state.modes = {std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0)};
    // One past the last cell of this narrower display, so it is expected on the right bar at 16 +
    // 2 = 18.
    state.cursorColumn = 16;
    ScreenImage image = LayoutScreen(state, 80, 24);
    EXPECT_EQ(Trimmed(image.lines[1]), " +----------------+");
    EXPECT_EQ(Trimmed(image.lines[2]), " |A???B           |");
    EXPECT_EQ(image.cursorColumn, 18);
    for (const std::string& line : image.lines)
        EXPECT_EQ(line.size(), 80u);
}

TEST(ScreenViewTest, ScanPromptKeepsTheCursorAtItsEnd) {
    ScreenState state = Standard();
    state.promptOpen = true;
    state.prompt = "4006381333931";
    ScreenImage image = LayoutScreen(state, 80, 24);
    EXPECT_EQ(Trimmed(image.lines[23]), "scan> 4006381333931");
    EXPECT_TRUE(image.cursorVisible);
    EXPECT_EQ(image.cursorRow, 23);
    // "scan> " takes 6 columns and the text 13, so the cursor stands at 19, right behind the last
    // digit.
    EXPECT_EQ(image.cursorColumn, 19);

    // 103 characters do not fit behind the 6 of "scan> ". The text is cut at its front: END fills
    // columns 76 to 78 and column 79 stays free for the cursor.
    state.prompt = std::string(100, 'x') + "END";
    image = LayoutScreen(state, 80, 24);
    EXPECT_EQ(image.lines[23].substr(0, 6), "scan> ");
    EXPECT_EQ(Trimmed(image.lines[23]).substr(76), "END") << "the text's end stays in view";
    EXPECT_EQ(image.cursorColumn, 79);
}

TEST(ScreenViewTest, WindowTooSmallSaysSoInsteadOfDrawing) {
    ScreenState state = Standard();
    int width = MinimumWidth(40, state.help);
    int height = MinimumHeight();
    // 40 cells, the left margin and two bars make 43; the help text has 22 characters and does not
    // widen it.
    EXPECT_EQ(width, 43);
    EXPECT_FALSE(LayoutScreen(state, width, height).lines[0].find("too small") !=
                 std::string::npos);
    // One column short, one row short, the smallest size whose text is checked, and two sizes with
    // no room for it. {0, 0} must give an image without lines.
    struct Size {
        int width, height;
    } sizes[] = {{width - 1, height}, {width, height - 1}, {30, 3}, {5, 1}, {0, 0}};
    for (const Size& size : sizes) {
        ScreenImage image = LayoutScreen(state, size.width, size.height);
        ASSERT_EQ(image.lines.size(), size_t(size.height));
        for (const std::string& line : image.lines)
            EXPECT_EQ(line.size(), size_t(size.width));
        EXPECT_FALSE(image.cursorVisible);
        // Smaller windows may lack lines[1] or cut the text; the first line needs 29 columns.
        if (size.width >= 30 && size.height >= 3) {
            EXPECT_EQ(Trimmed(image.lines[0]), "Window too small for termsim:");
            EXPECT_EQ(image.lines[1].rfind(std::to_string(size.width) + " x ", 0), 0u);
            EXPECT_NE(image.lines[1].find("needs 43 x " + std::to_string(height)),
                      std::string::npos);
        }
    }
}

TEST(ScreenViewTest, LineTailKeepsTheLastPrintedLines) {
    // Holds at most two lines. Text arrives in pieces that need not end at a line end: "LAB" and
    // "EL 1" join into one line.
    LineTail tail(2);
    EXPECT_TRUE(tail.Lines().empty());
    tail.Add("LAB");
    tail.Add("EL 1\r\n");
    EXPECT_EQ(tail.Lines(), (std::vector<std::string>{"LABEL 1"}));
    // The unfinished QTY already counts as a line, so it and B fill the two places and the older
    // lines drop out. The CR before the line end is not kept.
    tail.Add("A\n\nB\r\nQTY");
    EXPECT_EQ(tail.Lines(), (std::vector<std::string>{"B", "QTY"}));
}

}  // namespace
}  // namespace termsim
