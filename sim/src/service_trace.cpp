/*
 * Describes a service call on its trace line once the handler has run. The tracers take arguments
 * from `in`, the registers as passed, and results from `out`, the status or the module's buffers,
 * which the handler has filled by then. The guards before a buffer is read mirror the tests in
 * services.cpp, so that a pointer the handler refused is not followed here and old register
 * contents are not shown as results. When a handler's tests change, its tracer has to change with
 * it.
 */
#include "service_trace.h"

namespace termcmd::sim {
namespace {

// The codes as plain numbers, not decoded: {5, 0, 1, 3} gives "5,0,1,3".
std::string CodesText(const PortCodes& c) {
    return std::to_string(c.baud) + "," + std::to_string(c.parity) + "," +
           std::to_string(c.stopBits) + "," + std::to_string(c.dataBits);
}

// DX 0x0205 gives row 2, column 5.
void RowAndColumn(const Registers& in, TraceLine& line) {
    line.arg("row", HostHigh(in.dx));
    line.arg("col", HostLow(in.dx));
}

// BX in `in` is the count asked for; the handlers overwrite BX with the count moved.
void PortAndCount(const Registers& in, TraceLine& line) {
    line.arg("port", HostLow(in.ax));
    line.arg("count", in.bx);
}

// A read that met an injected failure, or had no buffer, stored no text.
void VariableRead(const TracedCall& call, uint16_t number, TraceLine& line) {
    line.arg("var", number);
    // These are the two early returns of GetVariable(); past them it copies the text and answers
    // HOST_STATUS_OK.
    if (!call.terminal.variables.readFailure(number) && call.in.es_bx != nullptr)
        line.resultText("text", BoundedText(call.in.es_bx, kTextBuffer));
}

// The text is an argument, so a refused write shows it too, cut at the same limit as PutVariable()
// uses.
void VariableWritten(const TracedCall& call, uint16_t number, TraceLine& line) {
    line.arg("var", number);
    if (call.in.es_bx != nullptr) line.argText("text", BoundedText(call.in.es_bx, kTextBuffer));
}

bool Ok(const TracedCall& call) {
    return call.status == HOST_STATUS_OK;
}

}  // namespace

void TraceReadCounter(const TracedCall& call, TraceLine& line) {
    line.arg("counter", HostLow(call.in.ax));
    // DX holds the upper half: DX 1 and CX 2 make 65538.
    if (Ok(call)) line.result("count", long(uint32_t(call.out.dx) << 16 | call.out.cx));
}

void TraceSetCounter(const TracedCall& call, TraceLine& line) {
    line.arg("counter", HostLow(call.in.ax));
    line.arg("value", long(uint32_t(call.in.dx) << 16 | call.in.cx));
}

void TraceGetKey(const TracedCall& call, TraceLine& line) {
    // Without a key GetKey() leaves BX as the module passed it, which is no result.
    if (Ok(call)) line.resultRaw("key", Hex(call.out.bx, 4));
}

void TraceKeyboardControl(const TracedCall& call, TraceLine& line) {
    line.arg("al", HostLow(call.in.ax));
    line.arg("bh", HostHigh(call.in.bx));
    line.arg("bl", HostLow(call.in.bx));
}

// Serves both the date and the time. HOST_STATUS_OK implies a buffer, since ClockText() refuses a
// null one.
void TraceClockText(const TracedCall& call, TraceLine& line) {
    line.arg("format", HostLow(call.in.ax));
    if (Ok(call)) line.resultText("text", BoundedText(call.in.es_bx, kTextBuffer));
}

void TraceTone(const TracedCall& call, TraceLine& line) {
    line.arg("tone", HostLow(call.in.ax));
    line.arg("duration", HostLow(call.in.bx));
}

void TraceReadScanner(const TracedCall& call, TraceLine& line) {
    line.arg("size", call.in.cx);
    // lastPacket() is this call's packet only after a successful read.
    if (!Ok(call)) return;
    const ScanEvent& packet = call.terminal.input.lastPacket();
    line.result("type", packet.type);
    line.result("flag", packet.flag);
    line.resultText("data", packet.data);
}

void TraceToneSetup(const TracedCall& call, TraceLine& line) {
    line.arg("bl", HostLow(call.in.bx));
    line.arg("cx", call.in.cx);
}

void TraceNothing(const TracedCall&, TraceLine&) {}

void TraceScreenInfo(const TracedCall& call, TraceLine& line) {
    line.result("kind", call.out.bx);
}

void TraceReadScreen(const TracedCall& call, TraceLine& line) {
    RowAndColumn(call.in, line);
    line.arg("count", call.in.cx);
    // After a partial read CX is less than the count asked for: 10 asked and 4 fitted shows 4
    // characters.
    if (call.status != HOST_STATUS_NO_SERVICE)
        line.resultText("text", Bytes(call.in.es_bx, call.out.cx));
}

void TraceSetCursor(const TracedCall& call, TraceLine& line) {
    RowAndColumn(call.in, line);
}

void TraceWriteText(const TracedCall& call, TraceLine& line) {
    RowAndColumn(call.in, line);
    line.arg("mode", HostLow(call.in.ax));
    line.arg("count", call.in.cx);
    if (call.status == HOST_STATUS_NO_SERVICE) return;
    // The whole text offered, while the result count below tells how much of it fitted on the row.
    line.argText("text", Bytes(call.in.es_bx, call.in.cx));
    line.result("count", call.out.cx);
}

void TraceCursorShape(const TracedCall& call, TraceLine& line) {
    line.arg("shape", HostLow(call.in.ax));
}

void TraceGetVariable(const TracedCall& call, TraceLine& line) {
    VariableRead(call, HostLow(call.in.ax), line);
}

void TraceGetVariableEx(const TracedCall& call, TraceLine& line) {
    VariableRead(call, call.in.dx, line);
}

void TracePutVariable(const TracedCall& call, TraceLine& line) {
    VariableWritten(call, HostLow(call.in.ax), line);
}

void TracePutVariableEx(const TracedCall& call, TraceLine& line) {
    VariableWritten(call, call.in.dx, line);
}

void TraceResetVariable(const TracedCall& call, TraceLine& line) {
    line.arg("var", HostLow(call.in.ax));
}

void TraceValidateNumber(const TracedCall& call, TraceLine& line) {
    // BoundedText() would read through a null pointer, so a call the handler refuses for one adds
    // nothing.
    if (call.in.dx_cx == nullptr || call.in.es_bx == nullptr) return;
    line.argText("file", BoundedText(call.in.dx_cx, kTextBuffer));
    line.argText("number", BoundedText(call.in.es_bx, kTextBuffer));
}

void TraceDelay(const TracedCall& call, TraceLine& line) {
    line.arg("units", call.in.cx);
}

void TraceSerialRead(const TracedCall& call, TraceLine& line) {
    PortAndCount(call.in, line);
    // SerialRead() clears BX before it can refuse, so a count above 0 means that the buffer was
    // there and was filled.
    if (call.out.bx > 0) line.resultText("data", Bytes(call.in.dx_cx, call.out.bx));
}

void TraceSerialWrite(const TracedCall& call, TraceLine& line) {
    PortAndCount(call.in, line);
    // Shows the block offered, even when the line took none of it.
    if (TransferHasLine(call.in)) line.argText("data", Bytes(call.in.dx_cx, call.in.bx));
}

void TraceSetPortSettings(const TracedCall& call, TraceLine& line) {
    line.arg("port", HostLow(call.in.ax));
    line.argRaw("codes", CodesText(CodesIn(call.in)));
}

void TraceGetPortSettings(const TracedCall& call, TraceLine& line) {
    line.arg("port", HostLow(call.in.ax));
    if (!Ok(call)) return;
    // GetPortSettings() stored the codes in this order, and only with HOST_STATUS_OK.
    const uint8_t* b = static_cast<const uint8_t*>(call.in.dx_cx);
    line.resultRaw("codes", CodesText({b[0], b[1], b[2], b[3]}));
}

void TracePrinterStatus(const TracedCall& call, TraceLine& line) {
    line.resultRaw("status", Hex(call.out.bx, 4));
}

void TracePrintText(const TracedCall& call, TraceLine& line) {
    line.arg("count", call.in.cx);
    // The reverse of the refusal in PrintText(): a null buffer is accepted only with a count of 0,
    // for which Bytes() does not touch the pointer.
    if (call.in.es_bx != nullptr || call.in.cx == 0)
        line.argText("text", Bytes(call.in.es_bx, call.in.cx));
}

}  // namespace termcmd::sim
