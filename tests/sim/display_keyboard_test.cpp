// The display, the direct-cursor model's memory, the keyboard, the scanner,
// the sounder and the register contract of unknown services.
#include <cstring>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

// Drives a simulated terminal as a command module would and checks what comes back. Each test
// builds its own Terminal, so no screen, queue or clock carries over from another. A test fills a
// register block with In, passes it with a vector to Serve, then compares the returned registers
// with the terminal's own record of its display, cursor, tones or settings. Input goes the other
// way: keys and scanner packets are pushed, posted or scheduled first and then fetched by calls.
// Observer tests register a local recorder and compare its whole list, so both the order and the
// number of notices count.
TerminalConfig Display(DisplayKind kind, TerminalModel model = TerminalModel::Standard) {
    TerminalConfig config;
    config.display = kind;
    config.model = model;
    return config;
}

/// Display ///

TEST(SimDisplay, TextIsClippedAtTheRowEndNeverWrapped) {
    struct Case {
        // The display kind fixes the row width: 40 cells for Standard and 16 for Narrow.
        DisplayKind kind;
        int row, column;
        std::string text;
        uint16_t status, countBack;
        std::string row0, row1;
    };
    // Expected rows are cut from these blanks so that each stays exactly one row long. For
    // "ABCDEF" at column 37 of 40, only columns 37 to 39 are left, so the row is 37 blanks and
    // "ABC", the count is 3 and the status 2.
    const std::string blank40(40, ' '), blank16(16, ' ');
    const Case cases[] = {
        {DisplayKind::Standard, 0, 0, "HELLO", 0, 5, "HELLO" + blank40.substr(5), blank40},
        {DisplayKind::Standard, 1, 37, "ABCDEF", 2, 3, blank40, blank40.substr(3) + "ABC"},
        {DisplayKind::Standard, 0, 39, "XY", 2, 1, blank40.substr(1) + "X", blank40},
        {DisplayKind::Standard, 0, 40, "XY", 2, 0, blank40, blank40},
        {DisplayKind::Standard, 2, 0, "XY", 2, 0, blank40, blank40},
        {DisplayKind::Standard, 0, 0, "", 0, 0, blank40, blank40},
        {DisplayKind::Narrow, 0, 10, "0123456789", 2, 6, blank16.substr(6) + "012345", blank16},
        {DisplayKind::Narrow, 1, 0, std::string(16, 'N'), 0, 16, blank16, std::string(16, 'N')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.row) + "," + std::to_string(c.column));
        Terminal terminal(Display(c.kind));
        // The odd starting value makes a count that was never written fail, which matters most for
        // the rows that expect 0, such as a start at column 40 or in row 2.
        uint16_t countBack = 0xBEEF;
        EXPECT_EQ(WriteText(terminal, c.row, c.column, c.text, 0, &countBack), c.status);
        EXPECT_EQ(countBack, c.countBack);
        EXPECT_EQ(terminal.displayRow(0), c.row0);
        EXPECT_EQ(terminal.displayRow(1), c.row1);
    }
}

// Writing replaces the mode along with the character: "AAAA" in mode 1 followed by "bb" in mode 0
// from column 2 leaves modes 1, 1, 0, 0. The fifth cell, which neither write reached, must still
// be 0.
TEST(SimDisplay, KeepsTheDisplayModeOfEveryCell) {
    Terminal terminal({});
    WriteText(terminal, 0, 0, "AAAA", 1);
    WriteText(terminal, 0, 2, "bb", 0);
    std::vector<uint8_t> modes = terminal.displayModes(0);
    EXPECT_EQ(std::vector<uint8_t>(modes.begin(), modes.begin() + 5),
              (std::vector<uint8_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(terminal.displayRow(0).substr(0, 4), "AAbb");
}

// The frame's '1' for every cell whose display mode is not 0, whatever the
// mode's bits, in the first eight cells, the next eight and the rest.
TEST(SimDisplay, TellsEveryCellWithAModeAsHighlighted) {
    // Modes 2 and 0x80 have the lowest bit clear, so a test of that bit alone would miss them;
    // 0x80 also fails a test that looks only at the lower seven bits.
    for (uint8_t mode : {1, 2, 0x7F, 0x80, 0x81, 0xFF}) {
        // The columns sit on the edges of the groups of eight, 0 and 7, then 8 and 15, with 33 and
        // the last cell, 39, for the rest of the row.
        for (int column : {0, 7, 8, 15, 33, 39}) {
            Terminal terminal({});
            WriteText(terminal, 0, column, "X", mode);
            std::string cells, highlighted;
            terminal.displayRowInto(0, cells, highlighted);
            std::string expected(40, '0');
            expected[size_t(column)] = '1';
            EXPECT_EQ(highlighted, expected) << int(mode) << " at " << column;
            EXPECT_EQ(cells, terminal.displayRow(0));
        }
    }
}

TEST(SimDisplay, ReadBackCopiesWhatFitsAndReportsTheCount) {
    Terminal terminal(Display(DisplayKind::Narrow));
    WriteText(terminal, 0, 0, "0123456789ABCDEF");
    char buffer[20];
    // The filler shows where the copy stops: after six characters the next two bytes must still be
    // '#'.
    std::memset(buffer, '#', sizeof buffer);
    Registers r = In(0x03);
    r.es_bx = buffer;
    r.cx = 10;
    // The start position travels in dx, row in the high byte and column in the low one. From
    // column 10 of 16 there are 16 - 10 = 6 characters, fewer than the 10 asked for in cx, hence
    // status 2 and a count of 6.
    r.dx = uint16_t(0 << 8 | 10);
    r = Serve(terminal, 0x44, r);
    EXPECT_EQ(r.ax, 2);  // only six characters lie right of column 10
    EXPECT_EQ(r.cx, 6);
    EXPECT_EQ(std::string(buffer, 8), "ABCDEF##");

    // The registers are built anew because the answer overwrote ax and cx, which carry the
    // function and the length. This time the four characters asked for all fit, so the status is
    // 0.
    r = In(0x03);
    r.es_bx = buffer;
    r.cx = 4;
    r = Serve(terminal, 0x44, r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.cx, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST(SimDisplay, ClearBlanksEveryCellAndHomesTheCursor) {
    Terminal terminal({});
    WriteText(terminal, 1, 5, "TEXT", 1);
    Registers r = In(0x04);
    // The cursor is moved to row 1, column 7 and the text is written in mode 1 beforehand, so that
    // homing the cursor and resetting the modes are visible changes and not just the starting
    // state.
    r.dx = uint16_t(1 << 8 | 7);
    Serve(terminal, 0x44, r);
    EXPECT_EQ(Serve(terminal, 0x44, In(0x00)).ax, 0);
    EXPECT_EQ(terminal.displayRow(1), std::string(40, ' '));
    EXPECT_EQ(terminal.displayModes(1), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(terminal.cursor().row, 0);
    EXPECT_EQ(terminal.cursor().column, 0);
}

TEST(SimDisplay, CursorPositionShapeAndVisibility) {
    Terminal terminal(Display(DisplayKind::Narrow));
    Registers r = In(0x04);
    r.dx = uint16_t(1 << 8 | 15);
    EXPECT_EQ(Serve(terminal, 0x44, r).ax, 0);
    // A refused move answers 1 and leaves the cursor where the last accepted one put it. The same
    // r can be sent twice because Serve hands back its answer and leaves the caller's registers as
    // they were.
    r.dx = uint16_t(1 << 8 | 16);  // past the narrow display's last column
    EXPECT_EQ(Serve(terminal, 0x44, r).ax, 1);
    EXPECT_EQ(terminal.cursor().row, 1);
    EXPECT_EQ(terminal.cursor().column, 15);

    // Shape 0 hides the cursor and shape 3 shows it again; the shape is kept as given in both
    // cases.
    Serve(terminal, 0x44, In(0x06, 0));
    EXPECT_EQ(terminal.cursor().shape, 0);
    EXPECT_FALSE(terminal.cursor().visible);
    Serve(terminal, 0x44, In(0x06, 3));
    EXPECT_EQ(terminal.cursor().shape, 3);
    EXPECT_TRUE(terminal.cursor().visible);
}

TEST(SimDisplay, ScreenInfoReportsTheDisplayKindInBl) {
    // The list takes its element type from the first pair, which is why only that one is spelled
    // out.
    for (auto [kind, expected] : {std::pair{DisplayKind::Standard, 0}, {DisplayKind::Narrow, 1}}) {
        Terminal terminal(Display(kind));
        Registers r = Serve(terminal, 0x44, In(0x02));
        EXPECT_EQ(r.ax, 0);
        // Only the low bytes of bx and dx are compared, the kind in the first and the number of
        // columns in the second.
        EXPECT_EQ(r.bx & 0xFF, expected);
        EXPECT_EQ(r.dx & 0xFF, terminal.columns());
    }
}

TEST(SimDisplay, ObserversAreToldOfEveryChange) {
    struct Recorder : TerminalObserver {
        std::vector<DisplayChange::Kind> kinds;
        void onDisplayChanged(const Terminal&, const DisplayChange& change) override {
            kinds.push_back(change.kind);
        }
    } recorder;
    Terminal terminal({});
    terminal.addObserver(&recorder);
    WriteText(terminal, 0, 0, "X");
    Serve(terminal, 0x44, In(0x00));
    Serve(terminal, 0x44, In(0x04));
    // The write after this must leave no trace in the list. The exact comparison also shows that a
    // text write is told as one Text change, with no CursorMove beside it.
    terminal.removeObserver(&recorder);
    WriteText(terminal, 0, 0, "Y");
    EXPECT_EQ(recorder.kinds, (std::vector<DisplayChange::Kind>{DisplayChange::Kind::Text,
                                                                DisplayChange::Kind::Clear,
                                                                DisplayChange::Kind::CursorMove}));
}

/// Real-mode memory ///

TEST(SimMemory, DirectCursorModelShowsItsSignatureAndTakesControllerCommands) {
    Terminal terminal(Display(DisplayKind::Standard, TerminalModel::DirectCursor));
    EXPECT_EQ(Terminal::MemoryRead(&terminal, 0xE000, 0x28), '0');
    EXPECT_EQ(Terminal::MemoryRead(&terminal, 0xE000, 0x29), '1');
    // 0x0C hides the cursor and 0x0E shows it. 0x01 is sent while the cursor is hidden, so that a
    // command wrongly taken for "show" would be noticed; all three stay in the recorded list in
    // the order written.
    Terminal::MemoryWrite(&terminal, 0xB000, 0, 0x0C);
    EXPECT_FALSE(terminal.cursor().visible);
    Terminal::MemoryWrite(&terminal, 0xB000, 0, 0x01);  // recorded, ignored
    EXPECT_FALSE(terminal.cursor().visible);
    Terminal::MemoryWrite(&terminal, 0xB000, 0, 0x0E);
    EXPECT_TRUE(terminal.cursor().visible);
    EXPECT_EQ(terminal.controllerCommands(), (std::vector<uint8_t>{0x0C, 0x01, 0x0E}));
}

TEST(SimMemory, StandardModelHasNoSignatureNorController) {
    Terminal terminal({});
    EXPECT_EQ(Terminal::MemoryRead(&terminal, 0xE000, 0x28), 0);
    EXPECT_EQ(Terminal::MemoryRead(&terminal, 0xE000, 0x29), 0);
    // The same write that hides the cursor on the direct-cursor model is neither recorded nor
    // obeyed here.
    Terminal::MemoryWrite(&terminal, 0xB000, 0, 0x0C);
    EXPECT_TRUE(terminal.controllerCommands().empty());
    EXPECT_TRUE(terminal.cursor().visible);
}

/// Keyboard and sounder ///

TEST(SimKeyboard, KeysComeInOrderAndAnEmptyQueueAnswersFiveLeavingBx) {
    Terminal terminal({});
    terminal.pushKey(0x4141);
    terminal.pushKey(13);
    Registers r = In(0x00);
    r.bx = 0;
    EXPECT_EQ(Serve(terminal, 0x41, r).bx, 0x4141);
    EXPECT_EQ(Serve(terminal, 0x41, r).bx, 13);
    // With both keys taken, the queue is empty. A marker in bx shows that the status 5 comes
    // without a key word, so a caller has to look at ax before it uses bx.
    r.bx = 0x1234;
    r = Serve(terminal, 0x41, r);
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(r.bx, 0x1234);
}

TEST(SimKeyboard, KeyboardControlToneAndToneSetupAreRecorded) {
    Terminal terminal({});
    Registers control = In(0x01, 1);
    // The two halves of bx are recorded apart: 0x0201 gives bh 2 and bl 1, while al comes from the
    // second argument of In.
    control.bx = 0x0201;
    EXPECT_EQ(Serve(terminal, 0x41, control).ax, 0);
    Registers setup = In(0x04);
    setup.bx = 0;
    setup.cx = 6;
    Serve(terminal, 0x43, setup);
    // The tone number goes in al and the duration in bx. Setup and tone share vector 0x43, and the
    // counts of one below show that neither lands in the other's list.
    Registers tone = In(0x00, 7);
    tone.bx = 60;
    Serve(terminal, 0x43, tone);
    ASSERT_EQ(terminal.keyboardControls().size(), 1u);
    EXPECT_EQ(terminal.keyboardControls()[0].al, 1);
    EXPECT_EQ(terminal.keyboardControls()[0].bh, 2);
    EXPECT_EQ(terminal.keyboardControls()[0].bl, 1);
    ASSERT_EQ(terminal.toneSetups().size(), 1u);
    EXPECT_EQ(terminal.toneSetups()[0].cx, 6);
    ASSERT_EQ(terminal.tones().size(), 1u);
    EXPECT_EQ(terminal.tones()[0].tone, 7);
    EXPECT_EQ(terminal.tones()[0].duration, 60);
}

/// Scanner ///

TEST(SimScanner, PacketLayoutIsTypeFlagLengthAndData) {
    Terminal terminal({});
    terminal.pushScan(7, 1, "ABC123");
    uint8_t buffer[200];
    // The filler must survive in the tenth byte: three bytes of header and six of data make nine,
    // and nothing may be written after them.
    std::memset(buffer, 0xEE, sizeof buffer);
    Registers r = In(0x02);
    r.es_bx = buffer;
    r.cx = 200;
    EXPECT_EQ(Serve(terminal, 0x43, r).ax, 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10),
              (std::vector<uint8_t>{7, 1, 6, 'A', 'B', 'C', '1', '2', '3', 0xEE}));
    // The first read took the only packet, so the second finds none and answers 5.
    EXPECT_EQ(Serve(terminal, 0x43, r).ax, 5);
}

TEST(SimScanner, StoresNeverMoreThanCxNorTwoHundredBytes) {
    struct Case {
        size_t data;
        uint16_t cx;
        size_t stored;
        uint8_t lengthByte;
    };
    // The limit is the smaller of cx and 200 and includes the three header bytes, and the length
    // byte tells the data stored, not the data scanned. With 10 bytes and cx 8, 8 - 3 = 5 are
    // kept; with 250 and cx 1000, 200 - 3 = 197. No data still gives a header of 3, and cx 2 cuts
    // the header itself.
    const Case cases[] = {
        {10, 8, 8, 5}, {250, 200, 200, 197}, {250, 1000, 200, 197}, {0, 200, 3, 0}, {5, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("data " + std::to_string(c.data) + ", cx " + std::to_string(c.cx));
        Terminal terminal({});
        terminal.pushScan(0, 0, std::string(c.data, 'D'));
        uint8_t buffer[1024];
        std::memset(buffer, 0xEE, sizeof buffer);
        Registers r = In(0x02);
        r.es_bx = buffer;
        r.cx = c.cx;
        // Cut data is not an error to the caller: the status is 0 in each case.
        EXPECT_EQ(Serve(terminal, 0x43, r).ax, 0);
        size_t stored = 0;
        // Counting up to the first filler byte works only while the packet holds no 0xEE itself.
        // Type and flag are 0, the data is 'D' and the largest length, 197, is below 0xEE (238).
        while (stored < sizeof buffer && buffer[stored] != 0xEE)
            ++stored;
        EXPECT_EQ(stored, c.stored);
        // With cx 2 the length byte was never stored, so there is nothing to compare.
        if (c.stored >= 3) {
            EXPECT_EQ(buffer[2], c.lengthByte);
        }
    }
}

/// Observers ///

TEST(SimServices, ObserversHearOfWhatTheModuleSendsPrintsStoresAndSets) {
    struct Log : TerminalObserver {
        // One list for all the notices, so that their order across different services is checked
        // too.
        std::vector<std::string> events;
        void onSerialSent(const Terminal&, int port, const std::string& bytes) override {
            events.push_back("serial " + std::to_string(port) + " " + bytes);
        }
        void onPrinted(const Terminal&, const std::string& text) override {
            events.push_back("print " + text);
        }
        void onTone(const Terminal&, const ToneCall& c) override {
            events.push_back("tone " + std::to_string(c.tone));
        }
        void onVariableWritten(const Terminal&, const VariableWrite& w) override {
            events.push_back("var " + std::to_string(w.number) + " " + w.text + " " +
                             std::to_string(w.status));
        }
        void onCounterSet(const Terminal&, int counter, uint32_t value) override {
            events.push_back("counter " + std::to_string(counter) + " " + std::to_string(value));
        }
        void onPortSettings(const Terminal&, int port, const PortCodes& c) override {
            events.push_back("port " + std::to_string(port) + " " + std::to_string(c.baud));
        }
    } log;
    std::ostringstream paper;
    TerminalConfig config;
    config.printer = {PrinterKind::Stdout, "", &paper};
    Terminal terminal(config);
    terminal.addObserver(&log);
    // The registers carry pointers into this string, so it has to outlive the calls. The variable
    // write sets no length and relies on the null that data() has at its end.
    std::string text = "AB";

    Registers r = In(0x11, 2);  // serial write
    r.bx = 2;
    r.dx_cx = text.data();
    Serve(terminal, 0x45, r);
    r = In(0x06);  // print
    r.es_bx = text.data();
    r.cx = 2;
    Serve(terminal, 0x46, r);
    Serve(terminal, 0x43, In(0x00, 3));  // tone
    r = In(0x07, 5);                     // variable write
    r.es_bx = text.data();
    Serve(terminal, 0x45, r);
    r = In(0x01, 2);  // counter set
    r.cx = 9;
    Serve(terminal, 0x40, r);
    r = In(0x12, 1);  // port settings
    r.bx = 0x0007;
    r.cx = 0x0301;
    Serve(terminal, 0x45, r);
    EXPECT_EQ(log.events, (std::vector<std::string>{"serial 2 AB", "print AB", "tone 3",
                                                    "var 5 AB 0", "counter 2 9", "port 1 7"}));
}

/// Unknown services ///

TEST(SimServices, UnknownVectorOrFunctionAnswersFailureAndChangesNothingElse) {
    Terminal terminal({});
    // Three entries use a vector that no other test here calls (0x47, 0x60, 0x3F); the others pair
    // a vector in use with a function it does not know.
    const std::pair<uint8_t, uint8_t> unknown[] = {{0x47, 0x00}, {0x40, 0x02}, {0x44, 0x01},
                                                   {0x45, 0x00}, {0x46, 0x00}, {0x60, 0x00},
                                                   {0x3F, 0x00}, {0x41, 0xFF}};
    for (auto [vector, function] : unknown) {
        // Each register gets a different value, so that a cleared, changed or swapped one shows.
        // Only ax may differ afterwards, and it must be 0xFFFF as a whole.
        Registers r = In(function, 0x12);
        r.bx = 0x3456;
        r.cx = 0x789A;
        r.dx = 0xBCDE;
        r = Serve(terminal, vector, r);
        EXPECT_EQ(r.ax, 0xFFFF) << int(vector) << "/" << int(function);
        EXPECT_EQ(r.bx, 0x3456);
        EXPECT_EQ(r.cx, 0x789A);
        EXPECT_EQ(r.dx, 0xBCDE);
        EXPECT_STREQ(ServiceName(vector, function), "");
    }
    // A known service has a name, so the empty names above are not simply what the function gives
    // for everything.
    EXPECT_STREQ(ServiceName(0x45, 0x0D), "HostPutVariableEx");
}

/// Input told ///

// What an observer hears of the input: each scheduled event as it takes
// effect, and each key or packet the module takes and drops unread (its
// next call more than a look polls the same device again).
TEST(SimInput, ReleasedInputIsToldAndSoIsWhatTheModuleDropsUnread) {
    struct Log : TerminalObserver {
        std::vector<std::string> heard;
        static std::string Of(const Event& event) {
            if (auto* key = std::get_if<KeyEvent>(&event))
                return "key " + std::to_string(key->keyWord);
            if (auto* scan = std::get_if<ScanEvent>(&event)) return "scan " + scan->data;
            return "other";
        }
        void onInputReleased(const Terminal& t, const Event& event) override {
            heard.push_back(std::to_string(t.nowMs()) + " released " + Of(event));
        }
        void onInputDiscarded(const Terminal& t, const Event& event) override {
            heard.push_back(std::to_string(t.nowMs()) + " dropped " + Of(event));
        }
    } log;
    Terminal terminal({});
    // The observer has to be registered before anything is scheduled: an event due at 0 is
    // released within schedule itself, and the first check expects both scans before any service
    // call.
    terminal.addObserver(&log);
    uint8_t packet[200];
    auto readScanner = [&] {
        Registers r = In(HOST_READ_SCANNER);
        r.es_bx = packet;
        r.cx = sizeof packet;
        return Serve(terminal, HOST_READ_SCANNER, r).ax;
    };
    terminal.schedule(0, ScanEvent{0, 0, "early"});
    terminal.schedule(0, ScanEvent{0, 0, "earlier"});
    terminal.schedule(100, KeyEvent{13});
    terminal.post(KeyEvent{65});  // posted: not told
    EXPECT_EQ(log.heard,
              (std::vector<std::string>{"0 released scan early", "0 released scan earlier"}));

    // A field's start: read until none is left, a pause after each packet.
    terminal.markEntry();
    EXPECT_EQ(readScanner(), HOST_STATUS_OK);
    // A drop is told only when the scanner is read again: "early" at 1 ms by the second read,
    // "earlier" at 2 ms by the third, although that one finds nothing.
    Delay(terminal, 0);
    EXPECT_EQ(readScanner(), HOST_STATUS_OK);
    Delay(terminal, 0);
    EXPECT_EQ(readScanner(), HOST_STATUS_NOT_READY);
    // A key taken and used (the display shows it), then one the module
    // polls past while it waits for another.
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_OK);
    WriteText(terminal, 0, 0, "A");
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
    // The log puts the clock at 2 ms before this wait and at 102 after it, so 10 units are 100 ms.
    // The key scheduled for 100 is therefore told at 102, when the wait is over.
    Delay(terminal, 10);
    Serve(terminal, HOST_GET_TIME, In(HOST_GET_TIME));
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_OK);  // ENTER, released at 100 ms
    Delay(terminal, 1);
    // Asking the time does not count as using the key, unlike the display write that followed key
    // 65. The next poll therefore reports key 13 as dropped, at 102 + 10 = 112 ms.
    Serve(terminal, HOST_GET_TIME, In(HOST_GET_TIME));
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
    // What the last record took is no business of the next.
    terminal.post(KeyEvent{66});
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_OK);
    // Marking a new entry forgets the key just taken. Without it the following poll would add a
    // drop of key 66 to the list, which must end with key 13.
    terminal.markEntry();
    EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
    EXPECT_EQ(log.heard,
              (std::vector<std::string>{"0 released scan early", "0 released scan earlier",
                                        "1 dropped scan early", "2 dropped scan earlier",
                                        "102 released key 13", "112 dropped key 13"}));
}

}  // namespace
}  // namespace termcmd::sim::test
