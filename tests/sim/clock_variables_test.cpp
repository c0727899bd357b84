// The clocks and delays, host variables with their limits and injected
// failures, the variables file, and the counters.
#include <cstring>
#include <sstream>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

// Drives the simulated terminal as a module would: a Registers block from In goes through Serve,
// and the status in AX and any filled buffer are compared with what the terminal's own accessors
// report. VirtualAt fixes the starting moment, so clock texts can be compared exactly, and delays
// then move that clock on. ClockText, Put and Get wrap the calls that carry a text and prefill
// output, so that an untouched buffer shows. Variables are also set, made to fail, saved and
// loaded from the program's side, which answers bad input with exceptions where the module gets a
// status.
TerminalConfig VirtualAt(CivilTime start, unsigned unitMs = 10) {
    TerminalConfig config;
    config.clock = {ClockKind::Virtual, start};
    config.delayUnitMs = unitMs;
    return config;
}

// HostGetTime (date false) or HostGetDate: status, text and status byte.
struct ClockAnswer {
    uint16_t status;
    std::string text;
    uint8_t statusByte;
};

ClockAnswer ClockText(Terminal& terminal, bool date, uint8_t format) {
    char buffer[16];
    // The '#' fill shows what the service wrote. A refused format leaves all fifteen of them, and
    // the NUL in the last byte still ends the string.
    std::memset(buffer, '#', sizeof buffer);
    buffer[15] = 0;
    Registers r = In(date ? 0x00 : 0x01, format);
    r.es_bx = buffer;
    // BX starts out as 0xAAAA so that a status byte the service never set reads back as 0xAA and
    // not as a plausible weekday.
    r.bx = 0xAAAA;
    r = Serve(terminal, 0x42, r);
    return {r.ax, buffer, uint8_t(r.bx & 0xFF)};
}

/// Clock ///

TEST(SimClock, VirtualClockTextsOfEveryFormat) {
    struct Case {
        CivilTime at;
        bool date;
        uint8_t format;
        uint16_t status;
        std::string text;  // the whole buffer: text, NUL, untouched rest
    };
    // For times, format 2 is the 24-hour text and format 1 the 12-hour one: 14:05:09 becomes
    // 020509PM, hour 0 becomes 12 AM and hour 12 stays 12 PM. For dates, format 1 puts the month
    // first and format 3 the year, so 31 July 1994 is 073194 or 940731. The last two rows ask for
    // a format the service refuses: status 1 and no byte written.
    const Case cases[] = {
        {{2026, 12, 22, 14, 5, 9}, false, 2, 0, "140509"},
        {{2026, 12, 22, 14, 5, 9}, false, 1, 0, "020509PM"},
        {{2026, 12, 22, 0, 30, 0}, false, 1, 0, "123000AM"},
        {{2026, 12, 22, 12, 0, 0}, false, 1, 0, "120000PM"},
        {{2026, 12, 22, 11, 59, 59}, false, 1, 0, "115959AM"},
        {{1994, 7, 31, 0, 0, 0}, true, 1, 0, "073194"},
        {{1994, 7, 31, 0, 0, 0}, true, 3, 0, "940731"},
        {{2000, 2, 29, 0, 0, 0}, true, 3, 0, "000229"},
        {{2026, 1, 1, 0, 0, 0}, true, 2, 1, "###############"},
        {{2026, 1, 1, 0, 0, 0}, false, 3, 1, "###############"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date ? "date " : "time ") + std::to_string(c.format) + " " +
                     c.text);
        Terminal terminal(VirtualAt(c.at));
        ClockAnswer answer = ClockText(terminal, c.date, c.format);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST(SimClock, DelaysAdvanceVirtualTimeByTheirUnitsAndZeroByOneMs) {
    Terminal terminal(VirtualAt({2026, 12, 31, 23, 59, 59}));
    Delay(terminal, 0);
    EXPECT_EQ(terminal.nowMs(), 1u);
    // 99 units of 10 ms add 990 ms to the single millisecond the zero delay took.
    Delay(terminal, 99);
    EXPECT_EQ(terminal.nowMs(), 991u);
    // At 991 ms the starting second is not over, so the text is unchanged. One more unit makes
    // 1001 ms, which turns second, day and year together.
    EXPECT_EQ(ClockText(terminal, false, 2).text, "235959");
    Delay(terminal, 1);  // past midnight and the year's end
    EXPECT_EQ(ClockText(terminal, false, 2).text, "000000");
    EXPECT_EQ(ClockText(terminal, true, 3).text, "270101");

    // The same call scales with the configured unit: 5 units of 100 ms are 500 ms.
    Terminal slow(VirtualAt({2026, 1, 1, 0, 0, 0}, 100));
    Delay(slow, 5);
    EXPECT_EQ(slow.nowMs(), 500u);
}

// Tuesday answers 2, which fits a count where Monday is 1.
TEST(SimClock, StatusByteIsTheWeekdayForDates) {
    Terminal terminal(VirtualAt({2026, 12, 22, 0, 0, 0}));  // a Tuesday
    EXPECT_EQ(ClockText(terminal, true, 1).statusByte, 2);
}

// Gives the host's local date as year, month and day in two digits each, the same layout as date
// format 3, so the two texts can be compared directly.
std::string LocalDateText() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%y%m%d", &local);
    return text;
}

TEST(SimClock, RealClockGivesTheLocalTime) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    Terminal terminal(config);
    std::string before = LocalDateText();
    std::string text = ClockText(terminal, true, 3).text;
    std::string after = LocalDateText();  // the day may turn in between
    EXPECT_TRUE(text == before || text == after) << text;
}

// The constructor does the checking, so no Terminal comes into being with a day the calendar
// lacks, with hour 24 in place of 0, or with a delay unit of zero.
TEST(SimClock, InvalidConfigurationIsRefused) {
    EXPECT_THROW(Terminal(VirtualAt({2026, 2, 30, 0, 0, 0})), ConfigError);
    EXPECT_THROW(Terminal(VirtualAt({2026, 1, 1, 24, 0, 0})), ConfigError);
    EXPECT_THROW(Terminal(VirtualAt({2026, 1, 1, 0, 0, 0}, 0)), ConfigError);
}

/// Variables ///

// HostPutVariable (number in AL) or HostPutVariableEx (number in DX).
uint16_t Put(Terminal& terminal, uint16_t number, const std::string& text, bool extended = true) {
    // The short route has only AL for the number, so the cast keeps just its low 8 bits. Numbers
    // above 255 need the extended route, which is the default here.
    Registers r = extended ? In(0x0D) : In(0x07, uint8_t(number));
    if (extended) r.dx = number;
    // The register field is a pointer to non-const data, as other calls have their buffer filled
    // through it. The caller's string outlives the call.
    r.es_bx = const_cast<char*>(text.c_str());
    return Serve(terminal, 0x45, r).ax;
}

// Reads a variable by either route into `text` and returns the status. The buffer is larger than
// the 255 characters and NUL a variable can need.
uint16_t Get(Terminal& terminal, uint16_t number, std::string& text, bool extended) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    Registers r = extended ? In(0x0C) : In(0x03, uint8_t(number));
    if (extended) r.dx = number;
    r.es_bx = buffer;
    r = Serve(terminal, 0x45, r);
    // A failed read leaves no NUL in the buffer, so the length is bounded by the buffer size and
    // the result is then 300 '#' characters.
    text = std::string(buffer, strnlen(buffer, sizeof buffer));
    return r.ax;
}

TEST(SimVariables, WritesAppendAndBothRoutesReachTheSameVariables) {
    Terminal terminal({});
    EXPECT_EQ(Put(terminal, 4, "AB", false), 0);
    EXPECT_EQ(Put(terminal, 4, "CD", true), 0);
    EXPECT_EQ(Put(terminal, 65535, "top"), 0);
    std::string text;
    EXPECT_EQ(Get(terminal, 4, text, true), 0);
    EXPECT_EQ(text, "ABCD");
    EXPECT_EQ(Get(terminal, 4, text, false), 0);
    EXPECT_EQ(text, "ABCD");
    EXPECT_EQ(Get(terminal, 65535, text, true), 0);
    EXPECT_EQ(text, "top");
    EXPECT_EQ(Get(terminal, 9, text, true), 0);  // never written: empty
    EXPECT_EQ(text, "");
    // Variable 9 was only read, and reading does not count as a change.
    EXPECT_EQ(terminal.changedVariables(), (std::set<uint16_t>{4, 65535}));
}

TEST(SimVariables, AWriteThatWouldPass255CharactersIsRefusedAndChangesNothing) {
    Terminal terminal({});
    // Set from the program's side, this leaves room for exactly five more characters.
    terminal.setVariable(300, std::string(250, 'a'));
    EXPECT_EQ(Put(terminal, 300, "12345"), 0);  // exactly 255
    EXPECT_EQ(Put(terminal, 300, "6"), 1);
    EXPECT_EQ(terminal.variable(300), std::string(250, 'a') + "12345");
    // A text too long by itself is refused whole even for an empty variable; it is not cut to 255.
    EXPECT_EQ(Put(terminal, 302, std::string(256, 'b')), 1);
    EXPECT_EQ(terminal.variable(302), "");
    std::string text;
    EXPECT_EQ(Get(terminal, 300, text, true), 0);
    EXPECT_EQ(text.size(), 255u);
    // The program's own setter has no status to return, so it throws on the same limit.
    EXPECT_THROW(terminal.setVariable(1, std::string(256, 'x')), std::invalid_argument);
}

TEST(SimVariables, ResetEmptiesAndIsRecorded) {
    Terminal terminal({});
    terminal.setVariable(7, "old");
    EXPECT_EQ(Serve(terminal, 0x45, In(0x0A, 7)).ax, 0);
    EXPECT_EQ(terminal.variable(7), "");
    // The program's setVariable leaves no record, so the single entry is the module's reset.
    ASSERT_EQ(terminal.variableWrites().size(), 1u);
    EXPECT_TRUE(terminal.variableWrites()[0].reset);
    EXPECT_EQ(terminal.changedVariables(), (std::set<uint16_t>{7}));
}

TEST(SimVariables, InjectedFailuresAnswerTheirStatusAndTouchNothing) {
    Terminal terminal({});
    terminal.setVariable(10, "kept");
    terminal.setVariable(11, "kept");
    // A failing read is given no status and answers 1, while a failing write answers the status
    // named for it, here 6 or 1.
    terminal.failVariableReads(10);
    terminal.failVariableWrites(11, 6);
    terminal.failVariableWrites(12, 1);
    std::string text;
    EXPECT_EQ(Get(terminal, 10, text, true), 1);
    EXPECT_EQ(text, std::string(300, '#'));  // buffer untouched
    EXPECT_EQ(Put(terminal, 11, "x"), 6);
    EXPECT_EQ(Put(terminal, 12, "x"), 1);
    EXPECT_EQ(terminal.variable(11), "kept");
    EXPECT_EQ(terminal.variable(12), "");
    // Refused writes are still recorded, each with its status, but they do not make a variable
    // count as changed.
    EXPECT_TRUE(terminal.changedVariables().empty());
    ASSERT_EQ(terminal.variableWrites().size(), 2u);
    EXPECT_EQ(terminal.variableWrites()[0].status, 6);

    // Lifting the failure brings back the old value, since the injected failure never touched it.
    terminal.clearVariableFailures(10);
    EXPECT_EQ(Get(terminal, 10, text, true), 0);
    EXPECT_EQ(text, "kept");
}

TEST(SimVariables, FileRoundTripKeepsEveryByteAndEdgeBlanks) {
    VariableMap variables = {{0, ""},
                             {3, " padded "},
                             {12, "tab\there \"quoted\" back\\slash"},
                             {65535, std::string("\x01\x7f\xff\n\r", 5)}};
    std::stringstream file;
    FormatVariables(variables, file);
    // Blanks at either end are written as \x20 so that they stay visible, while inner blanks stay
    // as they are. An empty variable still gets the blank after its number.
    EXPECT_EQ(file.str(),
              "0 \n"
              "3 \\x20padded\\x20\n"
              "12 tab\\there \\\"quoted\\\" back\\\\slash\n"
              "65535 \\x01\\x7f\\xff\\n\\r\n");
    EXPECT_EQ(ParseVariables(file, "v.txt"), variables);
}

TEST(SimVariables, FileLinesMayEndInCarriageReturnAndLineFeed) {
    // Only a carriage return right before the line feed belongs to the line end, so the one inside
    // "a\rb" is kept. A bare number gives an empty text, and the escape on the last line gives a
    // real carriage return.
    std::stringstream in("# from another editor\r\n5 4711\r\n6 a\rb\r\n7\r\n8 \\r\n");
    EXPECT_EQ(ParseVariables(in, "v.txt"),
              (VariableMap{{5, "4711"}, {6, "a\rb"}, {7, ""}, {8, "\r"}}));
}

TEST(SimVariables, FileErrorsNameTheFileAndLine) {
    const std::pair<std::string, std::string> bad[] = {
        {"# comment\n\n65536 x\n", "v.txt:3"},
        {"12x\n", "v.txt:1"},
        {"abc\n", "v.txt:1"},
        {"1 bad \\q escape\n", "v.txt:1"},
        {"1 nul \\x00\n", "v.txt:1"},
        {"1 " + std::string(256, 'z') + "\n", "v.txt:1"},
        {"1 short \\x4\n", "v.txt:1"},
    };
    for (const auto& [content, where] : bad) {
        std::stringstream in(content);
        // The exception is caught by hand because its message has to be examined for file and
        // line.
        try {
            ParseVariables(in, "v.txt");
            ADD_FAILURE() << "accepted: " << content;
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(where), std::string::npos) << error.what();
        }
    }
}

TEST(SimVariables, TerminalLoadsAndSavesItsVariables) {
    TempDir dir;
    dir.write("in.txt", "# initial values\n5 five\n300 \\x20lead\n");
    Terminal terminal({});
    terminal.setVariable(6, "six");
    // Loading replaces only what the file names: variable 6 keeps its text, and the module's later
    // write appends to the loaded "five".
    terminal.loadVariables(dir.file("in.txt"));
    Put(terminal, 5, "!");
    terminal.saveVariables(dir.file("out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "5 five!\n6 six\n300 \\x20lead\n");
    // The reasons are the system's own error texts. The message must carry both the path and the
    // reason.
    const std::pair<std::string, std::string> unusable[] = {
        {dir.file("missing.txt"), "No such file"},
        {dir.path(), "Is a directory"},
    };
    for (const auto& [path, reason] : unusable) {
        try {
            terminal.loadVariables(path);
            ADD_FAILURE() << path << " was loaded";
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

/// Counters ///

TEST(SimCounters, ReadAndSetThirtyTwoBitsOnValidCountersOnly) {
    Terminal terminal({});
    Registers set = In(0x01, 107);
    // CX holds the low half and DX the high half, so the counter is set to 0x12345678.
    set.cx = 0x5678;
    set.dx = 0x1234;
    EXPECT_EQ(Serve(terminal, 0x40, set).ax, 0);
    Registers read = Serve(terminal, 0x40, In(0x00, 107));
    EXPECT_EQ(read.ax, 0);
    EXPECT_EQ(read.cx, 0x5678);
    EXPECT_EQ(read.dx, 0x1234);

    // These numbers lie next to or beyond the valid ones, which fit the ranges 0 to 7 and 100 to
    // 107, sixteen counters in all.
    for (uint8_t invalid : {8, 99, 108, 255}) {
        Registers r = In(0x00, invalid);
        // Preset values show that a refused read leaves the registers alone.
        r.cx = r.dx = 0x7777;
        r = Serve(terminal, 0x40, r);
        EXPECT_EQ(r.ax, 1) << int(invalid);
        EXPECT_EQ(r.cx, 0x7777);
        EXPECT_EQ(Serve(terminal, 0x40, In(0x01, invalid)).ax, 1);
    }
    EXPECT_EQ(terminal.counters().size(), 16u);
}

TEST(SimCounters, InputEventsStepCountersAndTheCountWraps) {
    Terminal terminal({});
    terminal.setCounter(3, 0xFFFFFFFE);
    terminal.stepCounter(3);
    EXPECT_EQ(terminal.counter(3), 0xFFFFFFFFu);
    // Adding 2 to 0xFFFFFFFF wraps modulo 2 to the 32nd, which leaves 1.
    terminal.stepCounter(3, 2);
    EXPECT_EQ(terminal.counter(3), 1u);
    EXPECT_THROW(terminal.stepCounter(8), std::invalid_argument);
}

// A terminal that keeps no records still does the work and tells its
// observers; only the records it would have kept stay empty.
TEST(SimRecords, WithoutRecordsObserversAreTheOnlyRecord) {
    // Counts the notices by kind; a variable write counts only when it succeeded.
    struct Seen : TerminalObserver {
        int writes = 0, tones = 0, prints = 0;
        void onVariableWritten(const Terminal&, const VariableWrite& w) override {
            writes += w.status == HOST_STATUS_OK;
        }
        void onTone(const Terminal&, const ToneCall&) override { ++tones; }
        void onPrinted(const Terminal&, const std::string&) override { ++prints; }
    } seen;
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TerminalConfig config;
        config.keepRecords = keep;
        config.printer.kind = PrinterKind::Stdout;
        std::ostringstream paper;
        config.printer.stream = &paper;
        Terminal terminal(config);
        terminal.addObserver(&seen);
        // Zeroes the counts in place. The object keeps its address, so the registration just made
        // stays valid.
        seen = {};
        EXPECT_EQ(Put(terminal, 7, "AB"), HOST_STATUS_OK);
        Serve(terminal, HOST_TONE, In(HOST_TONE, 3));
        Registers print = In(HOST_PRINT_TEXT);
        print.es_bx = const_cast<char*>("label");
        print.cx = 5;
        EXPECT_EQ(Serve(terminal, HOST_PRINT_TEXT, print).ax, HOST_STATUS_OK);
        EXPECT_EQ(terminal.variable(7), "AB");
        EXPECT_EQ(paper.str(), "label");
        EXPECT_EQ((std::vector<int>{seen.writes, seen.tones, seen.prints}),
                  (std::vector<int>{1, 1, 1}));
        // Only the kept records differ between the two rounds; the effects and notices checked
        // above are the same.
        EXPECT_EQ(terminal.variableWrites().size(), keep ? 1u : 0u);
        EXPECT_EQ(terminal.tones().size(), keep ? 1u : 0u);
        EXPECT_EQ(terminal.printed(), keep ? "label" : "");
    }
}

}  // namespace
}  // namespace termcmd::sim::test
