#include "bench/lean_host.h"

#include <cstring>

namespace termcmd::bench {
namespace {

constexpr size_t kVariableLimit = 255;  // a variable's text never passes 255 characters
constexpr uint16_t kNothingWaiting = 5;

uint8_t High(uint16_t word) {
    return uint8_t(word >> 8);
}
uint8_t Low(uint16_t word) {
    return uint8_t(word & 0xFF);
}
uint16_t Word(uint8_t high, uint8_t low) {
    return uint16_t(high << 8 | low);
}

void CopyText(void* to, const char* text, size_t limit) {
    size_t n = text == nullptr ? 0 : strnlen(text, limit);
    memcpy(to, text == nullptr ? "" : text, n);
    static_cast<char*>(to)[n] = '\0';
}

void WriteScreen(LeanHost& host, const Registers& regs) {
    int row = High(regs.dx), column = Low(regs.dx);
    if (row > 1 || column >= kRowLength) return;
    size_t n = regs.cx;
    if (n > size_t(kRowLength - column)) n = size_t(kRowLength - column);
    memcpy(&host.screen[row][column], regs.es_bx, n);
}

void ReadScreen(const LeanHost& host, Registers& regs) {
    int row = High(regs.dx), column = Low(regs.dx);
    size_t n = 0;
    if (row <= 1 && column < kRowLength) {
        n = regs.cx;
        if (n > size_t(kRowLength - column)) n = size_t(kRowLength - column);
        memcpy(regs.es_bx, &host.screen[row][column], n);
    }
    regs.cx = uint16_t(n);
}

const char* VariableText(const LeanHost& host, int number) {
    return number >= 0 && number < kVariableCount ? host.variables[number] : nullptr;
}

void ServeVariables(LeanHost& host, uint8_t function, Registers& regs) {
    switch (function) {
        case 0x03:  // HostGetVariable
            CopyText(regs.es_bx, VariableText(host, Low(regs.ax)), kVariableLimit);
            break;
        case 0x0C:  // HostGetVariableEx
            CopyText(regs.es_bx, VariableText(host, regs.dx), kVariableLimit);
            break;
        case 0x07:  // HostPutVariable
        case 0x0D:  // HostPutVariableEx
            host.bytesOut += strnlen(static_cast<const char*>(regs.es_bx), kVariableLimit + 1);
            break;
        case 0x10:  // HostSerialRead: nothing received
            regs.ax = kNothingWaiting;
            regs.bx = 0;
            break;
        case 0x11:  // HostSerialWrite: the whole block taken
            host.bytesOut += regs.bx;
            break;
        case 0x12: {  // HostSetPortSettings
            uint8_t port = Low(regs.ax);
            if (port == 1 || port == 2) {
                uint8_t codes[4] = {Low(regs.bx), High(regs.bx), Low(regs.cx), High(regs.cx)};
                memcpy(host.portSettings[port], codes, 4);
            }
            break;
        }
        case 0x13: {  // HostGetPortSettings
            uint8_t port = Low(regs.ax);
            memcpy(regs.dx_cx, host.portSettings[port == 2 ? 2 : 1], 4);
            break;
        }
        default:  // validation, delays and resets succeed at once
            break;
    }
}

void Serve(LeanHost& host, uint8_t vector, Registers& regs) {
    uint8_t function = High(regs.ax);
    regs.ax = 0;
    switch (vector) {
        case 0x40:  // counters
            if (function == 0x00) {
                regs.cx = uint16_t(host.counterValue & 0xFFFF);
                regs.dx = uint16_t(host.counterValue >> 16);
            }
            break;
        case 0x41:  // keyboard
            if (function == 0x00) regs.bx = host.keyWord;
            break;
        case 0x42:  // clock: date and time texts
            if (function == 0x00)
                CopyText(regs.es_bx, host.dateText, 6);
            else
                CopyText(regs.es_bx, Low(regs.ax) == 1 ? host.timeText12 : host.timeText24, 8);
            regs.bx = 0;
            break;
        case 0x43:  // sounder and scanner: no packet ever waits
            if (function == 0x02) regs.ax = kNothingWaiting;
            break;
        case 0x44:  // display
            if (function == 0x00) memset(host.screen, ' ', sizeof host.screen);
            if (function == 0x02) {
                regs.dx = Word(2, kRowLength);
                regs.cx = 0;
                regs.bx = 0;
            }
            if (function == 0x03) ReadScreen(host, regs);
            if (function == 0x05) WriteScreen(host, regs);
            break;
        case 0x45:
            ServeVariables(host, function, regs);
            break;
        case 0x46:  // printer: ready, and every text printed
            if (function == 0x02) regs.bx = regs.dx = 0;
            if (function == 0x06) host.bytesOut += regs.cx;
            break;
        default:
            regs.ax = 0xFFFF;
            break;
    }
}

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
    calls_.clear();
    buffers_.clear();
    host_ = &host;
    SetInterruptHandler(CaptureInterrupt, this);
    uint16_t result = ModuleEntry(3, record);
    InstallLeanHost(host);
    return result;
}

void* CallReplay::CopyOf(const void* data, size_t length) {
    Buffer& buffer = buffers_.emplace_back();
    memset(buffer.bytes, 0, kBufferSize);
    if (data != nullptr) memcpy(buffer.bytes, data, length < kBufferSize ? length : kBufferSize);
    return buffer.bytes;
}

// Input texts are copied as the service reads them (counted, or up to
// their NUL); output buffers are fresh, as large as any service fills.
void CallReplay::Record(uint8_t vector, Registers& regs) {
    uint8_t function = High(regs.ax);
    size_t esBxInput = 0, dxCxInput = 0;
    auto textLength = [](const void* p) {
        return strnlen(static_cast<const char*>(p), kBufferSize - 1) + 1;
    };
    if ((vector == 0x44 && function == 0x05) || (vector == 0x46 && function == 0x06))
        esBxInput = regs.cx;
    if (vector == 0x45 && (function == 0x07 || function == 0x0D || function == 0x05))
        esBxInput = textLength(regs.es_bx);
    if (vector == 0x45 && function == 0x05) dxCxInput = textLength(regs.dx_cx);
    if (vector == 0x45 && function == 0x11) dxCxInput = regs.bx;

    Call call{vector, regs};
    if (regs.es_bx) call.in.es_bx = CopyOf(esBxInput ? regs.es_bx : nullptr, esBxInput);
    if (regs.dx_cx) call.in.dx_cx = CopyOf(dxCxInput ? regs.dx_cx : nullptr, dxCxInput);
    calls_.push_back(call);

    LeanHostInterrupt(host_, vector, &regs);
}

void CallReplay::Replay(LeanHost& host) const {
    for (const Call& call : calls_) {
        Registers regs = call.in;
        LeanHostInterrupt(&host, call.vector, &regs);
    }
}

std::string LengthPrefixed(const std::string& afterLength) {
    size_t n = afterLength.size();
    return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10) + afterLength;
}

}  // namespace termcmd::bench
