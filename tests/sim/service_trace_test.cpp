// The trace: one line per call or memory access, and the line of every
// service on the paths that change what it shows: missing buffers, injected
// failures, short scanner buffers, clipped text.
#include <sstream>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

// Traced into `trace`, port 1 a loopback line.
TerminalConfig Traced(std::ostringstream& trace) {
    TerminalConfig config;
    config.trace = true;
    // The configuration holds just a pointer, so the stream has to be declared before the terminal
    // and outlive it.
    config.traceStream = &trace;
    config.serial[0].kind = SerialKind::Loopback;
    return config;
}

// Plays a short fixed session on a fresh terminal and stream, so that two runs can be compared
// down to the time stamps.
std::string TracedRun() {
    std::ostringstream trace;
    Terminal terminal(Traced(trace));
    // Due at 10 ms, so the first GetKey finds nothing and answers 5. The delay of one unit moves
    // the simulated time to 0.010, and the second GetKey gets 0x4141.
    terminal.schedule(10, KeyEvent{0x4141});
    // Column 38 leaves room for two characters in a 40-column row: B and A go to columns 38 and
    // 39, D is dropped, and the trace reports status 2 with count=2.
    WriteText(terminal, 0, 38, "BAD", 1);
    GetKey(terminal);
    Delay(terminal, 1);
    GetKey(terminal);
    std::string data = "Z";
    Registers w = In(0x11, 1);
    w.bx = 1;
    w.dx_cx = data.data();
    Serve(terminal, 0x45, w);
    // No service answers vector 0x47, yet the call still has to leave a line, with status 0xffff.
    Serve(terminal, 0x47, In(0x00));
    Terminal::MemoryRead(&terminal, 0xE000, 0x28);
    return trace.str();
}

TEST(SimTrace, OneLinePerCallWithArgumentsAndStatusAndDeterministic) {
    const std::string trace = TracedRun();
    EXPECT_EQ(trace,
              "[     0.000] HostWriteText row=0 col=38 mode=1 count=3 text=\"BAD\" -> 2 count=2\n"
              "[     0.000] HostGetKey -> 5\n"
              "[     0.010] HostDelay units=1 -> 0\n"
              "[     0.010] HostGetKey -> 0 key=0x4141\n"
              "[     0.010] HostSerialWrite port=1 count=1 data=\"Z\" -> 0\n"
              "[     0.010] unknown vector 0x47 function 0x00 -> 0xffff\n"
              "[     0.010] RealModeRead 0xe000:0x0028 -> 0x00\n");
    EXPECT_EQ(TracedRun(), trace);
}

TEST(SimTrace, MemoryWritesAreTracedAsTheyReachTheController) {
    std::ostringstream trace;
    TerminalConfig config = Traced(trace);
    config.model = TerminalModel::DirectCursor;
    Terminal terminal(config);
    Terminal::MemoryWrite(&terminal, 0xB000, 0x0000, 0x0C);
    Terminal::MemoryRead(&terminal, 0xE000, 0x29);
    EXPECT_EQ(trace.str(),
              "[     0.000] RealModeWrite 0xb000:0x0000 = 0x0c\n"
              "[     0.000] RealModeRead 0xe000:0x0029 -> 0x31\n");
    EXPECT_FALSE(terminal.cursor().visible);
}

// One call and the exact text it must add to the trace, newline included.
struct TraceCase {
    uint8_t vector;
    Registers regs;
    const char* line;
};

TEST(SimTrace, EachServiceShowsItsArgumentsStatusAndResults) {
    std::ostringstream trace;
    Terminal terminal(Traced(trace));
    // Three scans wait in order and each successful read takes one, whatever its size. Size 5
    // shows AB out of ABCDEF and size 1 shows no data of GH; the rest of a cut scan is not
    // delivered later. The refused read with size 0 uses none up, so the last read still gets IJ.
    terminal.pushScan(7, 1, "ABCDEF");
    terminal.pushScan(8, 2, "GH");
    terminal.pushScan(9, 3, "IJ");
    terminal.pushKey(0x0D0D);
    terminal.setVariable(3, "three\n");
    // Variable 4 answers reads with status 0 and variable 5 refuses writes with 0xFFFF. The line
    // for variable 4 therefore shows success without a text.
    terminal.failVariableReads(4, 0);
    terminal.failVariableWrites(5, 0xFFFF);
    // 74565 in decimal, more than 16 bits hold, so a count cut to one register would show in the
    // trace.
    terminal.setCounter(101, 0x12345);
    terminal.pushSerial(1, "in");

    // Shared by the cases that receive data. Each line is checked right after its call, so later
    // calls may overwrite it. Its 300 bytes match the largest size passed with it.
    char buffer[300] = {};
    // Six characters with a tab and two quotes, which the trace must escape. In the write at
    // column 37 just three fit, yet the line shows all six as the argument and count=3 as the
    // result.
    char text[] = "Hi\t\"x\"";
    char digits[] = "0042";
    char file[] = "list";
    uint8_t codes[4] = {};
    // Takes the values in the order al, bx, cx, dx, then the two pointers. The pointers are null
    // unless given, which is how a case stands for a missing buffer.
    auto r = [](uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                void* esBx = nullptr, void* dxCx = nullptr) {
        Registers regs = In(function, al);
        regs.bx = bx;
        regs.cx = cx;
        regs.dx = dx;
        regs.es_bx = esBx;
        regs.dx_cx = dxCx;
        return regs;
    };
    // The order matters, as the cases share one terminal. Variable 3 is read before it is
    // overwritten, the queued key is taken before the empty answer, and the delay of 0 units moves
    // the clock, so its line and the later ones are stamped 0.001. Arguments are packed: dx 0x0125
    // is row 1, column 37; dx 1 with cx 2 is the counter value 65536 + 2 = 65538; bx 0x0005 with
    // cx 0x0302 is baud 5, parity 0, stop 2, data 3.
    const TraceCase cases[] = {
        {0x40, r(0x00, 101), "[     0.000] HostReadCounter counter=101 -> 0 count=74565\n"},
        {0x40, r(0x00, 8), "[     0.000] HostReadCounter counter=8 -> 1\n"},
        {0x40, r(0x01, 9, 0, 2, 1), "[     0.000] HostSetCounter counter=9 value=65538 -> 1\n"},
        {0x40, r(0x01, 102, 0, 2, 1), "[     0.000] HostSetCounter counter=102 value=65538 -> 0\n"},
        {0x41, r(0x00), "[     0.000] HostGetKey -> 0 key=0x0d0d\n"},
        {0x41, r(0x00), "[     0.000] HostGetKey -> 5\n"},
        {0x41, r(0x01, 1, 0x0203), "[     0.000] HostKeyboardControl al=1 bh=2 bl=3 -> 0\n"},
        {0x42, r(0x00, 1, 0, 0, 0, buffer),
         "[     0.000] HostGetDate format=1 -> 0 text=\"010100\"\n"},
        {0x42, r(0x00, 2, 0, 0, 0, buffer), "[     0.000] HostGetDate format=2 -> 1\n"},
        {0x42, r(0x01, 1, 0, 0, 0, buffer),
         "[     0.000] HostGetTime format=1 -> 0 text=\"120000AM\"\n"},
        {0x42, r(0x01, 2), "[     0.000] HostGetTime format=2 -> 0xffff\n"},
        {0x43, r(0x00, 4, 9), "[     0.000] HostTone tone=4 duration=9 -> 0\n"},
        {0x43, r(0x02, 0, 0, 5, 0, buffer),
         "[     0.000] HostReadScanner size=5 -> 0 type=7 flag=1 data=\"AB\"\n"},
        {0x43, r(0x02, 0, 0, 1, 0, buffer),
         "[     0.000] HostReadScanner size=1 -> 0 type=8 flag=2 data=\"\"\n"},
        {0x43, r(0x02, 0, 0, 0, 0, nullptr), "[     0.000] HostReadScanner size=0 -> 0xffff\n"},
        {0x43, r(0x02, 0, 0, 300, 0, buffer),
         "[     0.000] HostReadScanner size=300 -> 0 type=9 flag=3 data=\"IJ\"\n"},
        {0x43, r(0x04, 0, 0x0102, 700), "[     0.000] HostToneSetup bl=2 cx=700 -> 0\n"},
        {0x44, r(0x05, 1, 0, 6, 0x0125, text),
         "[     0.000] HostWriteText row=1 col=37 mode=1 count=6 text=\"Hi\\t\\\"x\\\"\" -> 2 "
         "count=3\n"},
        {0x44, r(0x05, 0, 0, 3, 0x0100, nullptr),
         "[     0.000] HostWriteText row=1 col=0 mode=0 count=3 -> 0xffff\n"},
        {0x44, r(0x05, 0, 0, 0, 0x0000, nullptr),
         "[     0.000] HostWriteText row=0 col=0 mode=0 count=0 text=\"\" -> 0 count=0\n"},
        {0x44, r(0x03, 0, 0, 4, 0x0125, buffer),
         "[     0.000] HostReadScreen row=1 col=37 count=4 -> 2 text=\"Hi\\t\"\n"},
        {0x44, r(0x03, 0, 0, 0, 0x0300, nullptr),
         "[     0.000] HostReadScreen row=3 col=0 count=0 -> 0 text=\"\"\n"},
        {0x44, r(0x03, 0, 0, 2, 0x0000, nullptr),
         "[     0.000] HostReadScreen row=0 col=0 count=2 -> 0xffff\n"},
        {0x44, r(0x02), "[     0.000] HostGetScreenInfo -> 0 kind=0\n"},
        {0x44, r(0x04, 0, 0, 0, 0x0105), "[     0.000] HostSetCursor row=1 col=5 -> 0\n"},
        {0x44, r(0x04, 0, 0, 0, 0x0205), "[     0.000] HostSetCursor row=2 col=5 -> 1\n"},
        {0x44, r(0x06, 0), "[     0.000] HostSetCursorShape shape=0 -> 0\n"},
        {0x44, r(0x00), "[     0.000] HostClearScreen -> 0\n"},
        {0x45, r(0x03, 3, 0, 0, 0, buffer),
         "[     0.000] HostGetVariable var=3 -> 0 text=\"three\\n\"\n"},
        {0x45, r(0x03, 4, 0, 0, 0, nullptr), "[     0.000] HostGetVariable var=4 -> 0\n"},
        {0x45, r(0x03, 3, 0, 0, 0, nullptr), "[     0.000] HostGetVariable var=3 -> 0xffff\n"},
        {0x45, r(0x0C, 0, 0, 0, 3, buffer),
         "[     0.000] HostGetVariableEx var=3 -> 0 text=\"three\\n\"\n"},
        {0x45, r(0x07, 3, 0, 0, 0, text),
         "[     0.000] HostPutVariable var=3 text=\"Hi\\t\\\"x\\\"\" -> 0\n"},
        {0x45, r(0x07, 5, 0, 0, 0, text),
         "[     0.000] HostPutVariable var=5 text=\"Hi\\t\\\"x\\\"\" -> 0xffff\n"},
        {0x45, r(0x0D, 0, 0, 0, 6, nullptr), "[     0.000] HostPutVariableEx var=6 -> 0xffff\n"},
        {0x45, r(0x0A, 3), "[     0.000] HostResetVariable var=3 -> 0\n"},
        {0x45, r(0x05, 0, 0, 0, 0, digits, file),
         "[     0.000] HostValidateNumber file=\"list\" number=\"0042\" -> 1\n"},
        {0x45, r(0x05, 0, 0, 0, 0, digits, nullptr), "[     0.000] HostValidateNumber -> 0xffff\n"},
        {0x45, r(0x09, 0, 0, 0), "[     0.001] HostDelay units=0 -> 0\n"},
        {0x45, r(0x10, 1, 8, 0, 0, nullptr, buffer),
         "[     0.001] HostSerialRead port=1 count=8 -> 0 data=\"in\"\n"},
        {0x45, r(0x10, 1, 8, 0, 0, nullptr, buffer),
         "[     0.001] HostSerialRead port=1 count=8 -> 5\n"},
        {0x45, r(0x10, 3, 8, 0, 0, nullptr, buffer),
         "[     0.001] HostSerialRead port=3 count=8 -> 0xffff\n"},
        {0x45, r(0x11, 1, 6, 0, 0, nullptr, text),
         "[     0.001] HostSerialWrite port=1 count=6 data=\"Hi\\t\\\"x\\\"\" -> 0\n"},
        {0x45, r(0x11, 1, 2, 0, 0, nullptr, nullptr),
         "[     0.001] HostSerialWrite port=1 count=2 -> 0xffff\n"},
        {0x45, r(0x11, 2, 0, 0, 0, nullptr, nullptr),
         "[     0.001] HostSerialWrite port=2 count=0 data=\"\" -> 0\n"},
        {0x45, r(0x12, 1, 0x0005, 0x0302),
         "[     0.001] HostSetPortSettings port=1 codes=5,0,2,3 -> 0\n"},
        {0x45, r(0x12, 1, 0x0009, 0x0302),
         "[     0.001] HostSetPortSettings port=1 codes=9,0,2,3 -> 0xffff\n"},
        {0x45, r(0x13, 1, 0, 0, 0, nullptr, codes),
         "[     0.001] HostGetPortSettings port=1 -> 0 codes=5,0,2,3\n"},
        {0x45, r(0x13, 2, 0, 0, 0, nullptr, nullptr),
         "[     0.001] HostGetPortSettings port=2 -> 0xffff\n"},
        {0x46, r(0x02), "[     0.001] HostPrinterStatus -> 0 status=0x0000\n"},
        {0x46, r(0x06, 0, 0, 2, 0, text), "[     0.001] HostPrintText count=2 text=\"Hi\" -> 3\n"},
        {0x46, r(0x06, 0, 0, 2, 0, nullptr), "[     0.001] HostPrintText count=2 -> 0xffff\n"},
        {0x44, r(0x09), "[     0.001] unknown vector 0x44 function 0x09 -> 0xffff\n"},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Emptied before each call so that the comparison sees one call's output; an extra or
        // missing line fails the case.
        trace.str("");
        Serve(terminal, c.vector, c.regs);
        EXPECT_EQ(trace.str(), c.line);
    }
}

}  // namespace
}  // namespace termcmd::sim::test
