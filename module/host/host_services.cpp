#include "host/host_services.h"

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

namespace termcmd {
namespace {

/// Installed host ///

InterruptHandler installedHandler = nullptr;
void* handlerContext = nullptr;
RealModeRead memoryRead = nullptr;
RealModeWrite memoryWrite = nullptr;
void* memoryContext = nullptr;

void* Far(const void* pointer) {
    return const_cast<void*>(pointer);
}

// One service call being set up: the service and the registers it takes.
struct Call {
    HostService service;
    Registers regs;
};

// AH the service's function number, AL the byte given, every other
// register 0 and every pointer NULL.
Call Load(HostService service, uint8_t al) {
    Call call{service, Registers{}};
    call.regs.ax = HostWord(HostServiceFunction(service), al);
    return call;
}

// Issues the service's software interrupt with the registers the caller
// set up; a module without a host answers every service with a failure.
uint16_t Interrupt(Call& call) {
    if (installedHandler == nullptr)
        call.regs.ax = HOST_STATUS_NO_SERVICE;
    else
        installedHandler(handlerContext, HostServiceVector(call.service), &call.regs);
    return call.regs.ax;
}

}  // namespace

/// Counters ///

uint16_t HostReadCounter(uint8_t counter, uint32_t* count) {
    Call call = Load(HOST_READ_COUNTER, counter);
    if (Interrupt(call) == HOST_STATUS_OK) *count = (uint32_t{call.regs.dx} << 16) | call.regs.cx;
    return call.regs.ax;
}

uint16_t HostSetCounter(uint8_t counter, uint16_t low, uint16_t high) {
    Call call = Load(HOST_SET_COUNTER, counter);
    call.regs.cx = low;
    call.regs.dx = high;
    return Interrupt(call);
}

/// Keyboard ///

uint16_t HostGetKey(uint16_t* keyWord) {
    Call call = Load(HOST_GET_KEY, 0);
    if (Interrupt(call) == HOST_STATUS_OK) *keyWord = call.regs.bx;
    return call.regs.ax;
}

uint16_t HostKeyboardControl(const KeyboardSetting& setting) {
    Call call = Load(HOST_KEYBOARD_CONTROL, setting.request);
    call.regs.bx = HostWord(setting.value, setting.selector);
    return Interrupt(call);
}

/// Clock ///

static uint16_t ClockText(HostService service, uint8_t format, char* text, uint8_t* statusByte) {
    Call call = Load(service, format);
    call.regs.es_bx = text;
    if (Interrupt(call) == HOST_STATUS_OK) *statusByte = HostLow(call.regs.bx);
    return call.regs.ax;
}

uint16_t HostGetDate(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(HOST_GET_DATE, format, text, statusByte);
}

uint16_t HostGetTime(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(HOST_GET_TIME, format, text, statusByte);
}

/// Sounder and scanner ///

uint16_t HostTone(uint8_t tone, uint8_t duration) {
    Call call = Load(HOST_TONE, tone);
    call.regs.bx = duration;
    return Interrupt(call);
}

uint16_t HostReadScanner(uint8_t* packet, uint16_t size) {
    Call call = Load(HOST_READ_SCANNER, 0);
    call.regs.es_bx = packet;
    call.regs.cx = size;
    return Interrupt(call);
}

uint16_t HostToneSetup(uint8_t sounder, uint16_t setting) {
    Call call = Load(HOST_TONE_SETUP, 0);
    call.regs.bx = sounder;
    call.regs.cx = setting;
    return Interrupt(call);
}

/// Display ///

uint16_t HostClearScreen() {
    Call call = Load(HOST_CLEAR_SCREEN, 0);
    return Interrupt(call);
}

uint16_t HostGetScreenInfo(uint8_t* rows, uint8_t* columns, uint8_t* byteCh, uint8_t* displayKind,
                           uint8_t* byteBh) {
    Call call = Load(HOST_GET_SCREEN_INFO, 0);
    if (Interrupt(call) == HOST_STATUS_OK) {
        *rows = HostHigh(call.regs.dx);
        *columns = HostLow(call.regs.dx);
        *byteCh = HostHigh(call.regs.cx);
        *displayKind = HostLow(call.regs.bx);
        *byteBh = HostHigh(call.regs.bx);
    }
    return call.regs.ax;
}

// Reading and writing the display share one register layout and one
// copy-back rule: the count comes back also when not all of it fitted.
static uint16_t ScreenText(HostService service, const char* text, uint16_t count, uint8_t row,
                           uint8_t column, uint16_t* countBack, uint8_t mode) {
    Call call = Load(service, mode);
    call.regs.es_bx = Far(text);
    call.regs.cx = count;
    call.regs.dx = HostWord(row, column);
    uint16_t status = Interrupt(call);
    if (status == HOST_STATUS_OK || status == HOST_STATUS_PARTIAL) *countBack = call.regs.cx;
    return status;
}

uint16_t HostReadScreen(char* buffer, uint16_t count, uint8_t row, uint8_t column,
                        uint16_t* countBack, uint8_t mode) {
    return ScreenText(HOST_READ_SCREEN, buffer, count, row, column, countBack, mode);
}

uint16_t HostSetCursor(uint8_t row, uint8_t column) {
    Call call = Load(HOST_SET_CURSOR, 0);
    call.regs.dx = HostWord(row, column);
    return Interrupt(call);
}

uint16_t HostWriteText(const char* text, uint16_t count, uint8_t row, uint8_t column,
                       uint16_t* countBack, uint8_t mode) {
    return ScreenText(HOST_WRITE_TEXT, text, count, row, column, countBack, mode);
}

uint16_t HostSetCursorShape(uint8_t shape) {
    Call call = Load(HOST_SET_CURSOR_SHAPE, shape);
    return Interrupt(call);
}

/// Variables, validation and pauses ///

uint16_t HostGetVariable(uint8_t number, char* buffer) {
    Call call = Load(HOST_GET_VARIABLE, number);
    call.regs.es_bx = buffer;
    return Interrupt(call);
}

uint16_t HostValidateNumber(const char* fileName, const char* number) {
    Call call = Load(HOST_VALIDATE_NUMBER, 0);
    call.regs.dx_cx = Far(fileName);
    call.regs.es_bx = Far(number);
    return Interrupt(call);
}

uint16_t HostPutVariable(uint8_t number, const char* text) {
    Call call = Load(HOST_PUT_VARIABLE, number);
    call.regs.es_bx = Far(text);
    return Interrupt(call);
}

uint16_t HostDelay(uint16_t units) {
    Call call = Load(HOST_DELAY, 0);
    call.regs.cx = units;
    return Interrupt(call);
}

uint16_t HostResetVariable(uint8_t number) {
    Call call = Load(HOST_RESET_VARIABLE, number);
    return Interrupt(call);
}

// The extended services name the variable by the whole word in DX.
static uint16_t VariableEx(HostService service, uint16_t number, const char* text) {
    Call call = Load(service, 0);
    call.regs.dx = number;
    call.regs.es_bx = Far(text);
    return Interrupt(call);
}

uint16_t HostGetVariableEx(uint16_t number, char* buffer) {
    return VariableEx(HOST_GET_VARIABLE_EX, number, buffer);
}

uint16_t HostPutVariableEx(uint16_t number, const char* text) {
    return VariableEx(HOST_PUT_VARIABLE_EX, number, text);
}

/// Serial ports ///

// Both transfers pass the count in BX and the buffer in DX:CX, and copy BX
// back whatever the status.
static uint16_t SerialTransfer(HostService service, uint8_t port, uint16_t count,
                               const char* buffer, uint16_t* word) {
    Call call = Load(service, port);
    call.regs.bx = count;
    call.regs.dx_cx = Far(buffer);
    uint16_t status = Interrupt(call);
    *word = call.regs.bx;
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
    Call call = Load(HOST_SET_PORT_SETTINGS, port);
    call.regs.bx = HostWord(parity, baud);
    call.regs.cx = HostWord(dataBits, stopBits);
    return Interrupt(call);
}

uint16_t HostGetPortSettings(uint8_t port, uint8_t* settings) {
    Call call = Load(HOST_GET_PORT_SETTINGS, port);
    call.regs.dx_cx = settings;
    return Interrupt(call);
}

/// Printer ///

uint16_t HostPrinterStatus(uint16_t* first, uint16_t* second) {
    Call call = Load(HOST_PRINTER_STATUS, 0);
    if (Interrupt(call) == HOST_STATUS_OK) {
        *first = call.regs.bx;
        *second = call.regs.dx;
    }
    return call.regs.ax;
}

uint16_t HostPrintText(const char* text, uint16_t count) {
    Call call = Load(HOST_PRINT_TEXT, 0);
    call.regs.es_bx = Far(text);
    call.regs.cx = count;
    return Interrupt(call);
}

/// Real-mode memory ///

uint8_t ReadRealModeByte(uint16_t segment, uint16_t offset) {
    return memoryRead ? memoryRead(memoryContext, segment, offset) : 0;
}

void WriteRealModeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    if (memoryWrite) memoryWrite(memoryContext, segment, offset, value);
}

}  // namespace termcmd

/// The installing half of the platform ABI ///

extern "C" __attribute__((visibility("default"))) void SetInterruptHandler(InterruptHandler handler,
                                                                           void* context) {
    termcmd::installedHandler = handler;
    termcmd::handlerContext = context;
}

extern "C" __attribute__((visibility("default"))) void SetRealModeMemory(RealModeRead read,
                                                                         RealModeWrite write,
                                                                         void* context) {
    termcmd::memoryRead = read;
    termcmd::memoryWrite = write;
    termcmd::memoryContext = context;
}
