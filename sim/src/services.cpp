#include "services.h"

#include <array>
#include <cstring>
#include <iterator>

#include "service_trace.h"

namespace termcmd::sim {
namespace {

using Devices = TerminalDevices;

/// Counters ///

uint16_t ReadCounter(Devices& t, Registers& r) {
    int n = HostLow(r.ax);
    // A counter that does not exist leaves CX and DX as they were, and the scheduler does not hear
    // of the read.
    if (!HostCounterExists(n)) return HOST_STATUS_FAILED;
    uint32_t count = t.counters.value(n);
    // The count is split over two registers: 0x00012345 gives CX 0x2345 and DX 0x0001.
    r.cx = uint16_t(count);
    r.dx = uint16_t(count >> 16);
    t.scheduler.counterRead(n);
    return HOST_STATUS_OK;
}

uint16_t SetCounter(Devices& t, Registers& r) {
    int n = HostLow(r.ax);
    // The cast comes before the shift because a uint16_t would be promoted to int, where a DX of
    // 0x8000 or more would reach the sign bit.
    uint32_t value = uint32_t(r.dx) << 16 | r.cx;
    // set() decides whether the counter can be written; after a refusal neither the scheduler nor
    // the observers are told.
    if (!t.counters.set(n, value)) return HOST_STATUS_FAILED;
    t.scheduler.counterWritten(n);
    t.notify([&](TerminalObserver& o) { o.onCounterSet(t.owner, n, value); });
    return HOST_STATUS_OK;
}

/// Keyboard, sounder and scanner ///

uint16_t GetKey(Devices& t, Registers& r) {
    // Pumping comes before the look at the queue, so that input it brings in can be answered by
    // this same call.
    t.scheduler.pumpInput();
    std::optional<uint16_t> key = t.input.takeKey();
    // The scheduler hears of empty polls as well as successful ones; inputTaken() below follows
    // only when a key is handed over.
    t.scheduler.inputPolled(key.has_value());
    if (!key) return HOST_STATUS_NOT_READY;
    r.bx = *key;
    t.scheduler.inputTaken();
    return HOST_STATUS_OK;
}

uint16_t KeyboardControl(Devices& t, Registers& r) {
    KeyboardControlCall call{HostLow(r.ax), HostHigh(r.bx), HostLow(r.bx)};
    // The sounder merely keeps the call while its records are on; the observers are told either
    // way.
    t.sounder.keyboardControl(call);
    t.notify([&](TerminalObserver& o) { o.onKeyboardControl(t.owner, call); });
    return HOST_STATUS_OK;
}

uint16_t Tone(Devices& t, Registers& r) {
    // The time is read once, so the sounder's record and the observers get the same one.
    ToneCall call{HostLow(r.ax), HostLow(r.bx), t.clock.nowMs()};
    t.sounder.tone(call);
    t.notify([&](TerminalObserver& o) { o.onTone(t.owner, call); });
    return HOST_STATUS_OK;
}

uint16_t ToneSetup(Devices& t, Registers& r) {
    ToneSetupCall call{HostLow(r.bx), r.cx, t.clock.nowMs()};
    t.sounder.toneSetup(call);
    t.notify([&](TerminalObserver& o) { o.onToneSetup(t.owner, call); });
    return HOST_STATUS_OK;
}

uint16_t ReadScanner(Devices& t, Registers& r) {
    t.scheduler.pumpInput();
    // The poll is reported before the buffer is checked. With a packet waiting and a null buffer
    // it counts as a successful poll, yet the packet stays queued for the next call.
    t.scheduler.inputPolled(t.input.packets() > 0);
    if (t.input.packets() == 0) return HOST_STATUS_NOT_READY;
    if (r.es_bx == nullptr) return HOST_STATUS_NO_SERVICE;
    t.input.takePacket(r.cx, static_cast<uint8_t*>(r.es_bx));
    t.scheduler.inputTaken();
    return HOST_STATUS_OK;
}

/// Clock ///

// The text and its NUL at ES:BX, the status byte in BL.
uint16_t ClockText(const std::optional<ClockReading>& reading, Registers& r) {
    // No reading means failure, with BX and the buffer left alone; this is tested before the
    // buffer is.
    if (!reading) return HOST_STATUS_FAILED;
    if (r.es_bx == nullptr) return HOST_STATUS_NO_SERVICE;
    auto* to = static_cast<char*>(r.es_bx);
    // The call carries no buffer length, so the module must provide room for the text and its NUL:
    // 8 characters take 9 bytes.
    std::memcpy(to, reading->text.data(), reading->text.size());
    to[reading->text.size()] = '\0';
    r.bx = reading->statusByte;
    return HOST_STATUS_OK;
}

uint16_t GetDate(Devices& t, Registers& r) {
    return ClockText(t.clock.date(HostLow(r.ax)), r);
}

uint16_t GetTime(Devices& t, Registers& r) {
    return ClockText(t.clock.time(HostLow(r.ax)), r);
}

/// Display ///

uint16_t ClearScreen(Devices& t, Registers&) {
    t.display.clear();
    return HOST_STATUS_OK;
}

// DH rows, DL columns, CH 0, BL the display kind, BH 0.
uint16_t ScreenInfo(Devices& t, Registers& r) {
    r.dx = HostWord(HOST_DISPLAY_ROWS, uint8_t(t.display.columns()));
    r.cx = 0;
    r.bx = t.display.kindCode();
    return HOST_STATUS_OK;
}

// Reads and writes give back in CX how many characters fitted on the row,
// with HOST_STATUS_PARTIAL when not all did.
uint16_t Fitted(Registers& r, int fit) {
    // The comparison needs the count asked for, so it must come before CX is overwritten. With 10
    // asked and 4 fitted the status is HOST_STATUS_PARTIAL and CX becomes 4.
    uint16_t status = fit == r.cx ? HOST_STATUS_OK : HOST_STATUS_PARTIAL;
    r.cx = uint16_t(fit);
    return status;
}

uint16_t ReadScreen(Devices& t, Registers& r) {
    // A null buffer is accepted when no characters are asked for.
    if (r.es_bx == nullptr && r.cx > 0) return HOST_STATUS_NO_SERVICE;
    int fit = t.display.read(HostHigh(r.dx), HostLow(r.dx), r.cx, static_cast<char*>(r.es_bx));
    return Fitted(r, fit);
}

uint16_t SetCursor(Devices& t, Registers& r) {
    return t.display.moveCursor(HostHigh(r.dx), HostLow(r.dx)) ? HOST_STATUS_OK
                                                               : HOST_STATUS_FAILED;
}

uint16_t WriteText(Devices& t, Registers& r) {
    if (r.es_bx == nullptr && r.cx > 0) return HOST_STATUS_NO_SERVICE;
    int fit = t.display.write(HostHigh(r.dx), HostLow(r.dx), static_cast<const char*>(r.es_bx),
                              r.cx, HostLow(r.ax));
    return Fitted(r, fit);
}

uint16_t SetCursorShape(Devices& t, Registers& r) {
    t.display.setCursorShape(HostLow(r.ax));
    return HOST_STATUS_OK;
}

/// Variables and validation ///

uint16_t GetVariable(Devices& t, Registers& r, uint16_t number) {
    // An injected failure goes first: its status is answered even when the buffer is missing.
    if (std::optional<uint16_t> failure = t.variables.readFailure(number)) return *failure;
    if (r.es_bx == nullptr) return HOST_STATUS_NO_SERVICE;
    const std::string& text = t.variables.text(number);
    // The extra byte is the NUL of c_str(). The module's buffer must have room for it, as the call
    // passes no length.
    std::memcpy(r.es_bx, text.c_str(), text.size() + 1);
    t.scheduler.variableRead(number);
    return HOST_STATUS_OK;
}

uint16_t PutVariable(Devices& t, Registers& r, uint16_t number) {
    if (r.es_bx == nullptr) return HOST_STATUS_NO_SERVICE;
    const VariableWrite& write = t.variables.write(number, BoundedView(r.es_bx, kTextBuffer));
    if (write.status == HOST_STATUS_OK) t.scheduler.variableWritten(number);
    t.notify([&](TerminalObserver& o) { o.onVariableWritten(t.owner, write); });
    return write.status;
}

// The byte forms take the number from AL, the word forms from DX; both end in the same shared
// function.
uint16_t GetVariableByte(Devices& t, Registers& r) {
    return GetVariable(t, r, HostLow(r.ax));
}
uint16_t GetVariableWord(Devices& t, Registers& r) {
    return GetVariable(t, r, r.dx);
}
uint16_t PutVariableByte(Devices& t, Registers& r) {
    return PutVariable(t, r, HostLow(r.ax));
}
uint16_t PutVariableWord(Devices& t, Registers& r) {
    return PutVariable(t, r, r.dx);
}

uint16_t ResetVariable(Devices& t, Registers& r) {
    const VariableWrite& write = t.variables.reset(HostLow(r.ax));
    // Unlike PutVariable(), a reset tells the scheduler without looking at a status and answers
    // HOST_STATUS_OK.
    t.scheduler.variableWritten(HostLow(r.ax));
    t.notify([&](TerminalObserver& o) { o.onVariableWritten(t.owner, write); });
    return HOST_STATUS_OK;
}

uint16_t ValidateNumber(Devices& t, Registers& r) {
    if (r.dx_cx == nullptr || r.es_bx == nullptr) return HOST_STATUS_NO_SERVICE;
    // DX:CX names the file and ES:BX the number to check against it; the status of check() is the
    // answer.
    return t.validation.check(BoundedText(r.dx_cx, kTextBuffer), BoundedText(r.es_bx, kTextBuffer));
}

/// Time ///

uint16_t Delay(Devices& t, Registers& r) {
    const uint16_t units = r.cx;
    // The observers hear of the delay, and then of starvation if there is any, before the
    // scheduler carries the delay out.
    t.notify([&](TerminalObserver& o) { o.onDelay(t.owner, units); });
    if (t.scheduler.starvedAtDelay()) t.notify([&](TerminalObserver& o) { o.onStarved(t.owner); });
    t.scheduler.delay(units);
    return HOST_STATUS_OK;
}

/// Serial ports ///

// Both transfers give the count moved back in BX whatever the status.
uint16_t SerialRead(Devices& t, Registers& r) {
    const uint16_t wanted = r.bx;
    // This has to be worked out before BX is cleared, because TransferHasLine() reads the count
    // there. With a null buffer and a count of 5 it refuses; after the clearing it would see a
    // count of 0 and accept.
    const bool hasLine = TransferHasLine(r);
    r.bx = 0;
    if (!hasLine) return HOST_STATUS_NO_SERVICE;
    t.scheduler.pumpInput();
    uint16_t got = 0;
    // The port is 1 or 2 here, as TransferHasLine() requires, so there is no null test like the
    // one in SetPortSettings().
    uint16_t status = t.line(HostLow(r.ax))->read(static_cast<char*>(r.dx_cx), wanted, got);
    r.bx = got;
    if (status != HOST_STATUS_NO_SERVICE)
        t.scheduler.inputPolled(got > 0);  // a failed poll tells nothing
    if (got > 0) t.scheduler.inputTaken();
    return status;
}

uint16_t SerialWrite(Devices& t, Registers& r) {
    const int port = HostLow(r.ax);
    const uint16_t count = r.bx;
    // As in SerialRead(), the test and the copy of the count must come before BX is cleared.
    const bool hasLine = TransferHasLine(r);
    r.bx = 0;
    if (!hasLine) return HOST_STATUS_NO_SERVICE;
    const char* data = static_cast<const char*>(r.dx_cx);
    uint16_t taken = 0;
    uint16_t status = t.line(port)->write(data, count, taken);
    r.bx = taken;
    // write() takes the whole block or nothing, so the observers get the full block once or are
    // not told.
    if (taken > 0) {
        std::string bytes(data, taken);
        t.notify([&](TerminalObserver& o) { o.onSerialSent(t.owner, port, bytes); });
    }
    return status;
}

uint16_t SetPortSettings(Devices& t, Registers& r) {
    const int port = HostLow(r.ax);
    const PortCodes codes = CodesIn(r);
    SerialLine* l = t.line(port);
    if (l == nullptr) return HOST_STATUS_NO_SERVICE;
    uint16_t status = l->setCodes(codes);
    // Observers hear only of settings the line accepted.
    if (status == HOST_STATUS_OK)
        t.notify([&](TerminalObserver& o) { o.onPortSettings(t.owner, port, codes); });
    return status;
}

// The four codes at DX:CX: baud, parity, stop bits, data bits.
uint16_t GetPortSettings(Devices& t, Registers& r) {
    SerialLine* l = t.line(HostLow(r.ax));
    if (l == nullptr || r.dx_cx == nullptr) return HOST_STATUS_NO_SERVICE;
    PortCodes codes;
    uint16_t status = l->getCodes(codes);
    // The module's buffer is written only once the line has given its codes, so a failure leaves
    // it unchanged.
    if (status != HOST_STATUS_OK) return status;
    uint8_t bytes[4] = {codes.baud, codes.parity, codes.stopBits, codes.dataBits};
    std::memcpy(r.dx_cx, bytes, sizeof bytes);
    return HOST_STATUS_OK;
}

/// Printer ///

uint16_t PrinterStatus(Devices& t, Registers& r) {
    r.bx = t.printer.statusWord();
    r.dx = 0;
    return HOST_STATUS_OK;
}

uint16_t PrintText(Devices& t, Registers& r) {
    if (r.es_bx == nullptr && r.cx > 0) return HOST_STATUS_NO_SERVICE;
    std::string text = Bytes(r.es_bx, r.cx);
    uint16_t status = t.printer.print(text, t.clock.nowMs(), static_cast<const char*>(r.es_bx));
    if (status == HOST_STATUS_OK)
        t.notify([&](TerminalObserver& o) { o.onPrinted(t.owner, text); });
    else if (!t.printer.failure().empty())
        t.notify([&](TerminalObserver& o) { o.onPrintFailed(t.owner, t.printer.failure()); });
    return status;
}

// A new service needs its row here, with a code of its own: if two rows shared a code, the later
// one would replace the earlier in kServiceIndex. The order of the rows does not matter otherwise.
const ServiceRow kServices[] = {
    {HOST_READ_COUNTER, ReadCounter, TraceReadCounter},
    {HOST_SET_COUNTER, SetCounter, TraceSetCounter},
    {HOST_GET_KEY, GetKey, TraceGetKey},
    {HOST_KEYBOARD_CONTROL, KeyboardControl, TraceKeyboardControl},
    {HOST_GET_DATE, GetDate, TraceClockText},
    {HOST_GET_TIME, GetTime, TraceClockText},
    {HOST_TONE, Tone, TraceTone},
    {HOST_READ_SCANNER, ReadScanner, TraceReadScanner},
    {HOST_TONE_SETUP, ToneSetup, TraceToneSetup},
    {HOST_CLEAR_SCREEN, ClearScreen, TraceNothing},
    {HOST_GET_SCREEN_INFO, ScreenInfo, TraceScreenInfo},
    {HOST_READ_SCREEN, ReadScreen, TraceReadScreen},
    {HOST_SET_CURSOR, SetCursor, TraceSetCursor},
    {HOST_WRITE_TEXT, WriteText, TraceWriteText},
    {HOST_SET_CURSOR_SHAPE, SetCursorShape, TraceCursorShape},
    {HOST_GET_VARIABLE, GetVariableByte, TraceGetVariable},
    {HOST_VALIDATE_NUMBER, ValidateNumber, TraceValidateNumber},
    {HOST_PUT_VARIABLE, PutVariableByte, TracePutVariable},
    {HOST_DELAY, Delay, TraceDelay},
    {HOST_RESET_VARIABLE, ResetVariable, TraceResetVariable},
    {HOST_GET_VARIABLE_EX, GetVariableWord, TraceGetVariableEx},
    {HOST_PUT_VARIABLE_EX, PutVariableWord, TracePutVariableEx},
    {HOST_SERIAL_READ, SerialRead, TraceSerialRead},
    {HOST_SERIAL_WRITE, SerialWrite, TraceSerialWrite},
    {HOST_SET_PORT_SETTINGS, SetPortSettings, TraceSetPortSettings},
    {HOST_GET_PORT_SETTINGS, GetPortSettings, TraceGetPortSettings},
    {HOST_PRINTER_STATUS, PrinterStatus, TracePrinterStatus},
    {HOST_PRINT_TEXT, PrintText, TracePrintText},
};

// Compares the number of rows only, so a row left out or added without changing HOST_SERVICE_COUNT
// stops the build.
static_assert(sizeof kServices / sizeof kServices[0] == HOST_SERVICE_COUNT,
              "the terminal provides every host service");

// Every call looks its service up, so the rows are found by vector and
// function in a table made once at start-up instead of by a search.
constexpr unsigned kFirstVector = HOST_VECTOR_COUNTERS;
// Both end vectors are included, hence the 1: vectors 5 to 9 would need 5 entries. A row's vector
// must lie in this range, because the loop that fills the index does not check it.
constexpr unsigned kVectors = HOST_VECTOR_PRINTER - kFirstVector + 1;
using ServiceIndex = std::array<std::array<const ServiceRow*, 256>, kVectors>;

// Slots start out null, and those no row fills stay so, which is how FindService() answers for an
// unknown function. The entries point into kServices, which lives as long as the program.
const ServiceIndex kServiceIndex = [] {
    ServiceIndex made{};
    for (const ServiceRow& row : kServices)
        made[HostServiceVector(row.code) - kFirstVector][HostServiceFunction(row.code)] = &row;
    return made;
}();

}  // namespace

const ServiceRow* FindService(unsigned code) {
    // The subtraction is unsigned, so a vector below the first wraps round to a huge number and
    // the single comparison with kVectors rejects both ends of the range.
    unsigned vector = HostServiceVector(code) - kFirstVector;
    // Rows hold 16-bit codes, so a larger one can match none, whatever its lower bits would decode
    // to.
    if (code > 0xFFFF || vector >= kVectors) return nullptr;
    return kServiceIndex[vector][HostServiceFunction(code)];
}

}  // namespace termcmd::sim
