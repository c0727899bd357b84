/*
 * Answers the module's interrupts from the fixed data in a LeanHost, and can capture one command's
 * interrupts and make them again without the module. LeanHostInterrupt counts each call and passes
 * it to Serve, which chooses the answer by vector and leaves the services vector to
 * ServeVariables; answers go back through the registers and the buffers they point to. During a
 * capture CallReplay's handler sits in front, copies the request and then forwards it, so the
 * command runs as it would without capturing. InstallLeanHost or Capture must set a handler before
 * ModuleEntry relies on this host.
 */
#include "bench/lean_host.h"

#include <cstring>

namespace termcmd::bench {
namespace {

// The target needs limit + 1 bytes, as the NUL comes after the text. A null text is stored as an
// empty one.
void CopyText(void* to, const char* text, size_t limit) {
    size_t n = text == nullptr ? 0 : strnlen(text, limit);
    memcpy(to, text == nullptr ? "" : text, n);
    static_cast<char*>(to)[n] = '\0';
}

// Text that would run past the row's end is cut, not wrapped: at column 35 with cx 10, five
// characters are stored. A start outside the display stores nothing.
void WriteScreen(LeanHost& host, const Registers& regs) {
    int row = HostHigh(regs.dx), column = HostLow(regs.dx);
    if (row >= HOST_DISPLAY_ROWS || column >= kRowLength) return;
    size_t n = regs.cx;
    if (n > size_t(kRowLength - column)) n = size_t(kRowLength - column);
    memcpy(&host.screen[row][column], regs.es_bx, n);
}

// cx carries the count asked for in and the count delivered out, which is 0 when the start lies
// outside the display.
void ReadScreen(const LeanHost& host, Registers& regs) {
    int row = HostHigh(regs.dx), column = HostLow(regs.dx);
    size_t n = 0;
    if (row < HOST_DISPLAY_ROWS && column < kRowLength) {
        n = regs.cx;
        if (n > size_t(kRowLength - column)) n = size_t(kRowLength - column);
        memcpy(regs.es_bx, &host.screen[row][column], n);
    }
    regs.cx = uint16_t(n);
}

const char* VariableText(const LeanHost& host, int number) {
    return number >= 0 && number < kVariableCount ? host.variables[number] : nullptr;
}

// al is the request's AL (a variable number or a port), as the call gave it.
void ServeVariables(LeanHost& host, unsigned service, uint8_t al, Registers& regs) {
    switch (service) {
        case HOST_GET_VARIABLE:
            CopyText(regs.es_bx, VariableText(host, al), HOST_VARIABLE_TEXT_MAX);
            break;
        case HOST_GET_VARIABLE_EX:
            // The number comes from dx here because AL ends at 255, while variable numbers run to
            // 999.
            CopyText(regs.es_bx, VariableText(host, regs.dx), HOST_VARIABLE_TEXT_MAX);
            break;
        case HOST_PUT_VARIABLE:
        case HOST_PUT_VARIABLE_EX:
            host.bytesOut +=
                strnlen(static_cast<const char*>(regs.es_bx), HOST_VARIABLE_TEXT_MAX + 1);
            break;
        case HOST_SERIAL_READ:  // one byte of the cycle, or nothing received
            if (host.serialCycle == nullptr || regs.bx == 0) {
                regs.ax = HOST_STATUS_NOT_READY;
                regs.bx = 0;
            } else {
                // The wrap waits for the next read: after the four bytes of "ACK\r" the index
                // rests on the NUL, and the fifth read starts again at 'A'. One byte is handed out
                // however many bx asks for.
                if (host.serialCycle[host.nextSerial] == '\0') host.nextSerial = 0;
                static_cast<char*>(regs.dx_cx)[0] = host.serialCycle[host.nextSerial++];
                regs.bx = 1;
            }
            break;
        case HOST_SERIAL_WRITE:  // the whole block taken
            host.bytesOut += regs.bx;
            break;
        case HOST_SET_PORT_SETTINGS: {
            uint8_t port = al;
            // Other port numbers change nothing but still get the OK status.
            if (port == 1 || port == 2) {
                uint8_t codes[4] = {HostLow(regs.bx), HostHigh(regs.bx), HostLow(regs.cx),
                                    HostHigh(regs.cx)};
                memcpy(host.portSettings[port], codes, 4);
            }
            break;
        }
        case HOST_GET_PORT_SETTINGS: {
            uint8_t port = al;
            // Any port but 2 reads the settings of port 1.
            memcpy(regs.dx_cx, host.portSettings[port == 2 ? 2 : 1], 4);
            break;
        }
        default:  // validation, delays and resets succeed at once
            break;
    }
}

uint16_t NextKey(LeanHost& host) {
    if (host.keyCycle == nullptr || host.keyCycleLength == 0) return host.keyWord;
    // The position outlives a command, so only a command that takes the whole cycle finds the
    // first key again on its next run.
    if (host.nextKey >= host.keyCycleLength) host.nextKey = 0;
    return host.keyCycle[host.nextKey++];
}

void Serve(LeanHost& host, uint8_t vector, Registers& regs) {
    const unsigned service = HostServiceOf(vector, HostHigh(regs.ax));
    const uint8_t al = HostLow(regs.ax);
    // The status overwrites the register that held the service and AL, so both are read first.
    // Branches below replace it only when the answer is not OK.
    regs.ax = HOST_STATUS_OK;
    switch (vector) {
        case HOST_VECTOR_COUNTERS:
            if (service == HOST_READ_COUNTER) {
                // The 32-bit count is split with its low half in cx: 4711 gives cx 4711 and dx 0.
                regs.cx = uint16_t(host.counterValue & 0xFFFF);
                regs.dx = uint16_t(host.counterValue >> 16);
            }
            break;
        case HOST_VECTOR_KEYBOARD:
            if (service == HOST_GET_KEY) regs.bx = NextKey(host);
            break;
        case HOST_VECTOR_CLOCK:  // date and time texts
            if (service == HOST_GET_DATE) {
                CopyText(regs.es_bx, host.dateText, 6);
            } else {
                const bool twelveHour = al == HOST_TIME_12_HOUR;
                // The limit of 8 fits "020509PM" exactly; the 24-hour text ends earlier, at its
                // own NUL.
                CopyText(regs.es_bx, twelveHour ? host.timeText12 : host.timeText24, 8);
            }
            regs.bx = 0;
            break;
        case HOST_VECTOR_SOUNDER:  // no packet ever waits
            if (service == HOST_READ_SCANNER) regs.ax = HOST_STATUS_NOT_READY;
            break;
        case HOST_VECTOR_DISPLAY:
            if (service == HOST_CLEAR_SCREEN) memset(host.screen, ' ', sizeof host.screen);
            if (service == HOST_GET_SCREEN_INFO) {
                regs.dx = HostWord(HOST_DISPLAY_ROWS, kRowLength);
                regs.cx = 0;
                regs.bx = 0;
            }
            if (service == HOST_READ_SCREEN) ReadScreen(host, regs);
            if (service == HOST_WRITE_TEXT) WriteScreen(host, regs);
            break;
        case HOST_VECTOR_SERVICES:
            ServeVariables(host, service, al, regs);
            break;
        case HOST_VECTOR_PRINTER:  // ready, and every text printed
            if (service == HOST_PRINTER_STATUS) regs.bx = regs.dx = 0;
            if (service == HOST_PRINT_TEXT) host.bytesOut += regs.cx;
            break;
        default:
            regs.ax = HOST_STATUS_NO_SERVICE;
            break;
    }
}

// Real-mode memory reads as zero everywhere, and writes to it are dropped.
uint8_t NoMemory(void*, uint16_t, uint16_t) {
    return 0;
}
void NoMemoryWrite(void*, uint16_t, uint16_t, uint8_t) {}

extern "C" void CaptureInterrupt(void* context, uint8_t vector, Registers* regs) {
    static_cast<CallReplay*>(context)->Record(vector, *regs);
}

}  // namespace

extern "C" void LeanHostInterrupt(void* context, uint8_t vector, Registers* regs) {
    auto& host = *static_cast<LeanHost*>(context);
    ++host.calls;
    Serve(host, vector, *regs);
}

void InstallLeanHost(LeanHost& host) {
    SetInterruptHandler(LeanHostInterrupt, &host);
    SetRealModeMemory(NoMemory, NoMemoryWrite, nullptr);
}

/// Capture and replay ///

uint16_t CallReplay::Capture(LeanHost& host, const char* record) {
    // The captured registers point into the buffers, so both are emptied together.
    calls_.clear();
    buffers_.clear();
    host_ = &host;
    SetInterruptHandler(CaptureInterrupt, this);
    uint16_t result = ModuleEntry(3, record);
    // Puts the plain handler back, so that later interrupts no longer reach this object.
    InstallLeanHost(host);
    return result;
}

void* CallReplay::CopyOf(const void* data, size_t length) {
    // Growing a deque at its end leaves existing elements in place, so pointers handed out earlier
    // stay valid.
    Buffer& buffer = buffers_.emplace_back();
    memset(buffer.bytes, 0, kBufferSize);
    if (data != nullptr) memcpy(buffer.bytes, data, length < kBufferSize ? length : kBufferSize);
    return buffer.bytes;
}

// Input texts are copied as the service reads them (counted, or up to
// their NUL); output buffers are fresh, as large as any service fills.
void CallReplay::Record(uint8_t vector, Registers& regs) {
    const unsigned service = HostServiceOf(vector, HostHigh(regs.ax));
    size_t esBxInput = 0, dxCxInput = 0;
    auto textLength = [](const void* p) {
        // Counts the NUL too, so "ACK" gives 4, and never exceeds the buffer size.
        return strnlen(static_cast<const char*>(p), kBufferSize - 1) + 1;
    };
    if (service == HOST_WRITE_TEXT || service == HOST_PRINT_TEXT) esBxInput = regs.cx;
    if (service == HOST_PUT_VARIABLE || service == HOST_PUT_VARIABLE_EX ||
        service == HOST_VALIDATE_NUMBER)
        esBxInput = textLength(regs.es_bx);
    if (service == HOST_VALIDATE_NUMBER) dxCxInput = textLength(regs.dx_cx);
    if (service == HOST_SERIAL_WRITE) dxCxInput = regs.bx;

    // The request is saved before it is served, since serving overwrites the registers. Only the
    // saved copy gets the private buffers; regs keeps the module's own pointers, so the answer
    // reaches the module.
    Call call{vector, regs};
    if (regs.es_bx) call.in.es_bx = CopyOf(esBxInput ? regs.es_bx : nullptr, esBxInput);
    if (regs.dx_cx) call.in.dx_cx = CopyOf(dxCxInput ? regs.dx_cx : nullptr, dxCxInput);
    calls_.push_back(call);

    LeanHostInterrupt(host_, vector, &regs);
}

void CallReplay::Replay(LeanHost& host) const {
    for (const Call& call : calls_) {
        // A fresh copy for each call, because the handler writes its answers into the registers
        // and would otherwise destroy the request for the next replay.
        Registers regs = call.in;
        LeanHostInterrupt(&host, call.vector, &regs);
    }
}

// "VAR" becomes "03VAR". Two digits can state lengths up to 99.
std::string LengthPrefixed(const std::string& afterLength) {
    size_t n = afterLength.size();
    return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10) + afterLength;
}

}  // namespace termcmd::bench
