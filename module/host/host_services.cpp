/*
 * Turns typed host calls into register-block calls on one installed handler. A wrapper zeroes a
 * Registers, loads its arguments and calls Interrupt, which adds the function number, runs the
 * handler and returns AX as the status; the wrapper then copies any result registers out. Most
 * results are copied only on success, so callers must check the status or preset their variables.
 * Real-mode memory bypasses this path and uses its own pair of callbacks. Handlers and contexts
 * are shared by all calls and stay in force until the next installation.
 */
#include "host/host_services.h"

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

namespace termcmd {
namespace {

/// Installed host ///

InterruptHandler installedHandler = nullptr;
// Handed back to the handler on each call and never dereferenced here.
void* handlerContext = nullptr;
// Each callback may be null independently of the other.
RealModeRead memoryRead = nullptr;
RealModeWrite memoryWrite = nullptr;
void* memoryContext = nullptr;

// Drops const because the register block also carries buffers the host fills. Nothing is copied,
// so the memory must stay valid for the whole call.
void* Far(const void* pointer) {
    return const_cast<void*>(pointer);
}

// Issues the service's software interrupt: AH its function number, AL the
// byte given, every other register as the caller set it up (all of them 0
// unless the service takes them). A module without a host answers every
// service with a failure. Always inlined, so that a host call costs the
// module's stack the binding routine's frame alone, in every build.
__attribute__((always_inline)) inline uint16_t Interrupt(HostService service, uint8_t al,
                                                         Registers& regs) {
    // AX carries the request in and the status out, so it is built afresh for each call.
    regs.ax = HostWord(HostServiceFunction(service), al);
    if (installedHandler == nullptr)
        regs.ax = HOST_STATUS_NO_SERVICE;
    else
        installedHandler(handlerContext, HostServiceVector(service), &regs);
    return regs.ax;
}

}  // namespace

/// Counters ///

uint16_t HostReadCounter(uint8_t counter, uint32_t* count) {
    Registers regs{};
    if (Interrupt(HOST_READ_COUNTER, counter, regs) == HOST_STATUS_OK)
        *count = (uint32_t{regs.dx} << 16) | regs.cx;
    return regs.ax;
}

uint16_t HostSetCounter(uint8_t counter, uint16_t low, uint16_t high) {
    Registers regs{};
    // The caller splits the value: 65538 goes in as low 2, high 1.
    regs.cx = low;
    regs.dx = high;
    return Interrupt(HOST_SET_COUNTER, counter, regs);
}

/// Keyboard ///

uint16_t HostGetKey(uint16_t* keyWord) {
    Registers regs{};
    // Without a key the slot keeps its old content, which is why PollForCancel checks the status
    // first.
    if (Interrupt(HOST_GET_KEY, 0, regs) == HOST_STATUS_OK) *keyWord = regs.bx;
    return regs.ax;
}

uint16_t HostKeyboardControl(const KeyboardSetting& setting) {
    Registers regs{};
    // The value goes to the high byte and the selector to the low one; the request travels in AL.
    regs.bx = HostWord(setting.value, setting.selector);
    return Interrupt(HOST_KEYBOARD_CONTROL, setting.request, regs);
}

/// Clock ///

static uint16_t ClockText(HostService service, uint8_t format, char* text, uint8_t* statusByte) {
    Registers regs{};
    // The text arrives directly through this pointer, while the status byte comes back in BL and
    // is stored only on success.
    regs.es_bx = text;
    if (Interrupt(service, format, regs) == HOST_STATUS_OK) *statusByte = HostLow(regs.bx);
    return regs.ax;
}

uint16_t HostGetDate(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(HOST_GET_DATE, format, text, statusByte);
}

uint16_t HostGetTime(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(HOST_GET_TIME, format, text, statusByte);
}

/// Sounder and scanner ///

uint16_t HostTone(uint8_t tone, uint8_t duration) {
    Registers regs{};
    regs.bx = duration;
    return Interrupt(HOST_TONE, tone, regs);
}

uint16_t HostReadScanner(uint8_t* packet, uint16_t size) {
    Registers regs{};
    // The packet is filled in place, and the caller gets the status alone, with no byte count.
    regs.es_bx = packet;
    regs.cx = size;
    return Interrupt(HOST_READ_SCANNER, 0, regs);
}

uint16_t HostToneSetup(uint8_t sounder, uint16_t setting) {
    Registers regs{};
    // The sounder goes in BX here, whereas HostTone puts its tone number in AL.
    regs.bx = sounder;
    regs.cx = setting;
    return Interrupt(HOST_TONE_SETUP, 0, regs);
}

/// Display ///

uint16_t HostClearScreen() {
    Registers regs{};
    return Interrupt(HOST_CLEAR_SCREEN, 0, regs);
}

uint16_t HostGetScreenInfo(uint8_t* rows, uint8_t* columns, uint8_t* byteCh, uint8_t* displayKind,
                           uint8_t* byteBh) {
    Registers regs{};
    // Each word packs two bytes: DX 0x1950 means 25 rows and 80 columns. On failure all five
    // outputs stay untouched.
    if (Interrupt(HOST_GET_SCREEN_INFO, 0, regs) == HOST_STATUS_OK) {
        *rows = HostHigh(regs.dx);
        *columns = HostLow(regs.dx);
        *byteCh = HostHigh(regs.cx);
        *displayKind = HostLow(regs.bx);
        *byteBh = HostHigh(regs.bx);
    }
    return regs.ax;
}

// Reading and writing the display share one register layout and one
// copy-back rule: the count comes back also when not all of it fitted.
static uint16_t ScreenText(HostService service, const char* text, uint16_t count, uint8_t row,
                           uint8_t column, uint16_t* countBack, uint8_t mode) {
    Registers regs{};
    regs.es_bx = Far(text);
    regs.cx = count;
    // Row 1, column 8 becomes 0x0108.
    regs.dx = HostWord(row, column);
    uint16_t status = Interrupt(service, mode, regs);
    // For any other status countBack keeps the caller's value, so callers preset it to 0 if they
    // mean to read it.
    if (status == HOST_STATUS_OK || status == HOST_STATUS_PARTIAL) *countBack = regs.cx;
    return status;
}

uint16_t HostReadScreen(char* buffer, uint16_t count, uint8_t row, uint8_t column,
                        uint16_t* countBack, uint8_t mode) {
    // The buffer passes through a const parameter, yet the host writes into it; Far removes the
    // const again.
    return ScreenText(HOST_READ_SCREEN, buffer, count, row, column, countBack, mode);
}

uint16_t HostSetCursor(uint8_t row, uint8_t column) {
    Registers regs{};
    regs.dx = HostWord(row, column);
    return Interrupt(HOST_SET_CURSOR, 0, regs);
}

uint16_t HostWriteText(const char* text, uint16_t count, uint8_t row, uint8_t column,
                       uint16_t* countBack, uint8_t mode) {
    return ScreenText(HOST_WRITE_TEXT, text, count, row, column, countBack, mode);
}

uint16_t HostSetCursorShape(uint8_t shape) {
    Registers regs{};
    return Interrupt(HOST_SET_CURSOR_SHAPE, shape, regs);
}

/// Variables, validation and pauses ///

uint16_t HostGetVariable(uint8_t number, char* buffer) {
    Registers regs{};
    // No size goes with the pointer, so the buffer must hold the longest variable text and its
    // NUL, kVariableBufferSize bytes.
    regs.es_bx = buffer;
    return Interrupt(HOST_GET_VARIABLE, number, regs);
}

uint16_t HostValidateNumber(const char* fileName, const char* number) {
    Registers regs{};
    // Two pointers need two register pairs: the file name in DX:CX, the number in ES:BX.
    regs.dx_cx = Far(fileName);
    regs.es_bx = Far(number);
    return Interrupt(HOST_VALIDATE_NUMBER, 0, regs);
}

uint16_t HostPutVariable(uint8_t number, const char* text) {
    Registers regs{};
    // No length is passed, so the text must end in a NUL.
    regs.es_bx = Far(text);
    return Interrupt(HOST_PUT_VARIABLE, number, regs);
}

uint16_t HostDelay(uint16_t units) {
    Registers regs{};
    // Zero is a valid argument: WaitForAnyKey uses it to yield between polls.
    regs.cx = units;
    return Interrupt(HOST_DELAY, 0, regs);
}

uint16_t HostResetVariable(uint8_t number) {
    Registers regs{};
    return Interrupt(HOST_RESET_VARIABLE, number, regs);
}

uint16_t HostGetVariableEx(uint16_t number, char* buffer) {
    Registers regs{};
    // The number moves to DX because AL holds only eight bits, too few for a number such as 300.
    regs.dx = number;
    regs.es_bx = buffer;
    return Interrupt(HOST_GET_VARIABLE_EX, 0, regs);
}

uint16_t HostPutVariableEx(uint16_t number, const char* text) {
    Registers regs{};
    // Same register layout as HostGetVariableEx, with the text as input.
    regs.dx = number;
    regs.es_bx = Far(text);
    return Interrupt(HOST_PUT_VARIABLE_EX, 0, regs);
}

/// Serial ports ///

// Both transfers pass the count in BX and the buffer in DX:CX, and copy BX
// back whatever the status.
static uint16_t SerialTransfer(HostService service, uint8_t port, uint16_t count,
                               const char* buffer, uint16_t* word) {
    Registers regs{};
    // BX holds the requested count on entry and the result on return. If no handler is installed
    // it comes back unchanged, so the word means nothing until the status is checked.
    regs.bx = count;
    regs.dx_cx = Far(buffer);
    uint16_t status = Interrupt(service, port, regs);
    *word = regs.bx;
    return status;
}

uint16_t HostSerialRead(uint8_t port, uint16_t count, char* buffer, uint16_t* word) {
    return SerialTransfer(HOST_SERIAL_READ, port, count, buffer, word);
}

uint16_t HostSerialWrite(uint8_t port, uint16_t count, const char* text, uint16_t* word) {
    return SerialTransfer(HOST_SERIAL_WRITE, port, count, text, word);
}

uint16_t HostSetPortSettings(uint8_t port, uint8_t baud, uint8_t parity, uint8_t stopBits,
                             uint8_t dataBits) {
    Registers regs{};
    // Parity and data bits take the high bytes, baud and stop bits the low ones; all four are
    // bytes, so a swapped pair would compile unnoticed.
    regs.bx = HostWord(parity, baud);
    regs.cx = HostWord(dataBits, stopBits);
    return Interrupt(HOST_SET_PORT_SETTINGS, port, regs);
}

uint16_t HostGetPortSettings(uint8_t port, uint8_t* settings) {
    Registers regs{};
    // This buffer goes in DX:CX, as in the serial transfers, not in ES:BX.
    regs.dx_cx = settings;
    return Interrupt(HOST_GET_PORT_SETTINGS, port, regs);
}

/// Printer ///

uint16_t HostPrinterStatus(uint16_t* first, uint16_t* second) {
    Registers regs{};
    // Both words are stored together or not at all.
    if (Interrupt(HOST_PRINTER_STATUS, 0, regs) == HOST_STATUS_OK) {
        *first = regs.bx;
        *second = regs.dx;
    }
    return regs.ax;
}

uint16_t HostPrintText(const char* text, uint16_t count) {
    Registers regs{};
    regs.es_bx = Far(text);
    // Unlike ScreenText, no count is copied back, so a caller learns of a short print only through
    // the status.
    regs.cx = count;
    return Interrupt(HOST_PRINT_TEXT, 0, regs);
}

/// Real-mode memory ///

uint8_t ReadRealModeByte(uint16_t segment, uint16_t offset) {
    // Without a reader the answer is 0, which a caller cannot tell from a stored 0.
    return memoryRead ? memoryRead(memoryContext, segment, offset) : 0;
}

void WriteRealModeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    // Without a writer the byte is dropped silently.
    if (memoryWrite) memoryWrite(memoryContext, segment, offset, value);
}

}  // namespace termcmd

/// The installing half of the platform ABI ///

extern "C" __attribute__((visibility("default"))) void SetInterruptHandler(InterruptHandler handler,
                                                                           void* context) {
    // A null handler uninstalls the host, and services answer HOST_STATUS_NO_SERVICE again. The
    // two stores are not synchronized, so install while no service call is running.
    termcmd::installedHandler = handler;
    termcmd::handlerContext = context;
}

extern "C" __attribute__((visibility("default"))) void SetRealModeMemory(RealModeRead read,
                                                                         RealModeWrite write,
                                                                         void* context) {
    // All three are replaced at once and both callbacks share the context, so passing null for one
    // removes it even if it was installed before.
    termcmd::memoryRead = read;
    termcmd::memoryWrite = write;
    termcmd::memoryContext = context;
}
