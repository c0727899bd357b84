#include "host/host_services.h"

#include "termcmd/platform_abi.h"

namespace termcmd {
namespace {

/// Installed host ///

InterruptHandler installedHandler = nullptr;
void* handlerContext = nullptr;
RealModeRead memoryRead = nullptr;
RealModeWrite memoryWrite = nullptr;
void* memoryContext = nullptr;

constexpr uint16_t kNoHandler = 0xFFFF;  // a status every caller treats as failure

constexpr uint8_t kCounters = 0x40;
constexpr uint8_t kKeyboard = 0x41;
constexpr uint8_t kClock = 0x42;
constexpr uint8_t kSounder = 0x43;
constexpr uint8_t kDisplay = 0x44;
constexpr uint8_t kServices = 0x45;
constexpr uint8_t kPrinter = 0x46;

uint16_t Word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}
uint8_t High(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
uint8_t Low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
void* Far(const void* pointer) {
    return const_cast<void*>(pointer);
}

// Issues one software interrupt. The registers arrive fully set by the
// caller; a module without a host answers every service with a failure.
uint16_t Interrupt(uint8_t vector, Registers& regs) {
    if (installedHandler == nullptr)
        regs.ax = kNoHandler;
    else
        installedHandler(handlerContext, vector, &regs);
    return regs.ax;
}

Registers Load(uint8_t function, uint8_t al) {
    Registers regs{};
    regs.ax = Word(function, al);
    return regs;
}

}  // namespace

/// Counters ///

uint16_t HostReadCounter(uint8_t counter, uint32_t* count) {
    Registers regs = Load(0x00, counter);
    if (Interrupt(kCounters, regs) == 0) *count = (uint32_t{regs.dx} << 16) | regs.cx;
    return regs.ax;
}

uint16_t HostSetCounter(uint8_t counter, uint16_t low, uint16_t high) {
    Registers regs = Load(0x01, counter);
    regs.cx = low;
    regs.dx = high;
    return Interrupt(kCounters, regs);
}

/// Keyboard ///

uint16_t HostGetKey(uint16_t* keyWord) {
    Registers regs = Load(0x00, 0);
    if (Interrupt(kKeyboard, regs) == 0) *keyWord = regs.bx;
    return regs.ax;
}

uint16_t HostKeyboardControl(uint8_t al, uint8_t bh, uint8_t bl) {
    Registers regs = Load(0x01, al);
    regs.bx = Word(bh, bl);
    return Interrupt(kKeyboard, regs);
}

/// Clock ///

static uint16_t ClockText(uint8_t function, uint8_t format, char* text, uint8_t* statusByte) {
    Registers regs = Load(function, format);
    regs.es_bx = text;
    if (Interrupt(kClock, regs) == 0) *statusByte = Low(regs.bx);
    return regs.ax;
}

uint16_t HostGetDate(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(0x00, format, text, statusByte);
}

uint16_t HostGetTime(uint8_t format, char* text, uint8_t* statusByte) {
    return ClockText(0x01, format, text, statusByte);
}

/// Sounder and scanner ///

uint16_t HostTone(uint8_t tone, uint8_t duration) {
    Registers regs = Load(0x00, tone);
    regs.bx = duration;
    return Interrupt(kSounder, regs);
}

uint16_t HostReadScanner(uint8_t* packet, uint16_t size) {
    Registers regs = Load(0x02, 0);
    regs.es_bx = packet;
    regs.cx = size;
    return Interrupt(kSounder, regs);
}

uint16_t HostToneSetup(uint8_t bl, uint16_t cx) {
    Registers regs = Load(0x04, 0);
    regs.bx = bl;
    regs.cx = cx;
    return Interrupt(kSounder, regs);
}

/// Display ///

uint16_t HostClearScreen() {
    Registers regs = Load(0x00, 0);
    return Interrupt(kDisplay, regs);
}

uint16_t HostGetScreenInfo(uint8_t* dh, uint8_t* dl, uint8_t* ch, uint8_t* bl, uint8_t* bh) {
    Registers regs = Load(0x02, 0);
    if (Interrupt(kDisplay, regs) == 0) {
        *dh = High(regs.dx);
        *dl = Low(regs.dx);
        *ch = High(regs.cx);
        *bl = Low(regs.bx);
        *bh = High(regs.bx);
    }
    return regs.ax;
}

// Reading and writing the display share one register layout and one
// copy-back rule: the count comes back on status 0 and on status 2.
static uint16_t ScreenText(uint8_t function, const char* text, uint16_t count, uint8_t row,
                           uint8_t column, uint16_t* countBack, uint8_t mode) {
    Registers regs = Load(function, mode);
    regs.es_bx = Far(text);
    regs.cx = count;
    regs.dx = Word(row, column);
    uint16_t status = Interrupt(kDisplay, regs);
    if (status == 0 || status == 2) *countBack = regs.cx;
    return status;
}

uint16_t HostReadScreen(char* buffer, uint16_t count, uint8_t row, uint8_t column,
                        uint16_t* countBack, uint8_t mode) {
    return ScreenText(0x03, buffer, count, row, column, countBack, mode);
}

uint16_t HostSetCursor(uint8_t row, uint8_t column) {
    Registers regs = Load(0x04, 0);
    regs.dx = Word(row, column);
    return Interrupt(kDisplay, regs);
}

uint16_t HostWriteText(const char* text, uint16_t count, uint8_t row, uint8_t column,
                       uint16_t* countBack, uint8_t mode) {
    return ScreenText(0x05, text, count, row, column, countBack, mode);
}

uint16_t HostSetCursorShape(uint8_t shape) {
    Registers regs = Load(0x06, shape);
    return Interrupt(kDisplay, regs);
}

/// Variables, validation and pauses ///

uint16_t HostGetVariable(uint8_t number, char* buffer) {
    Registers regs = Load(0x03, number);
    regs.es_bx = buffer;
    return Interrupt(kServices, regs);
}

uint16_t HostValidateNumber(const char* fileName, const char* number) {
    Registers regs = Load(0x05, 0);
    regs.dx_cx = Far(fileName);
    regs.es_bx = Far(number);
    return Interrupt(kServices, regs);
}

uint16_t HostPutVariable(uint8_t number, const char* text) {
    Registers regs = Load(0x07, number);
    regs.es_bx = Far(text);
    return Interrupt(kServices, regs);
}

uint16_t HostDelay(uint16_t units) {
    Registers regs = Load(0x09, 0);
    regs.cx = units;
    return Interrupt(kServices, regs);
}

uint16_t HostResetVariable(uint8_t number) {
    Registers regs = Load(0x0A, number);
    return Interrupt(kServices, regs);
}

uint16_t HostGetVariableEx(uint16_t number, char* buffer) {
    Registers regs = Load(0x0C, 0);
    regs.dx = number;
    regs.es_bx = buffer;
    return Interrupt(kServices, regs);
}

uint16_t HostPutVariableEx(uint16_t number, const char* text) {
    Registers regs = Load(0x0D, 0);
    regs.dx = number;
    regs.es_bx = Far(text);
    return Interrupt(kServices, regs);
}

/// Serial ports ///

// Both transfers pass the count in BX and the buffer in DX:CX, and copy BX
// back whatever the status.
static uint16_t SerialTransfer(uint8_t function, uint8_t port, uint16_t count, const char* buffer,
                               uint16_t* word) {
    Registers regs = Load(function, port);
    regs.bx = count;
    regs.dx_cx = Far(buffer);
    uint16_t status = Interrupt(kServices, regs);
    *word = regs.bx;
    return status;
}

uint16_t HostSerialRead(uint8_t port, uint16_t count, char* buffer, uint16_t* word) {
    return SerialTransfer(0x10, port, count, buffer, word);
}

uint16_t HostSerialWrite(uint8_t port, uint16_t count, const char* text, uint16_t* word) {
    return SerialTransfer(0x11, port, count, text, word);
}

uint16_t HostSetPortSettings(uint8_t port, uint8_t baud, uint8_t parity, uint8_t stopBits,
                             uint8_t dataBits) {
    Registers regs = Load(0x12, port);
    regs.bx = Word(parity, baud);
    regs.cx = Word(dataBits, stopBits);
    return Interrupt(kServices, regs);
}

uint16_t HostGetPortSettings(uint8_t port, uint8_t* settings) {
    Registers regs = Load(0x13, port);
    regs.dx_cx = settings;
    return Interrupt(kServices, regs);
}

/// Printer ///

uint16_t HostPrinterStatus(uint16_t* first, uint16_t* second) {
    Registers regs = Load(0x02, 0);
    if (Interrupt(kPrinter, regs) == 0) {
        *first = regs.bx;
        *second = regs.dx;
    }
    return regs.ax;
}

uint16_t HostPrintText(const char* text, uint16_t count) {
    Registers regs = Load(0x06, 0);
    regs.es_bx = Far(text);
    regs.cx = count;
    return Interrupt(kPrinter, regs);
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
