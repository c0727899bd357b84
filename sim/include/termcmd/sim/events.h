// Input a program posts to the simulated terminal, or schedules for an
// instant of terminal time.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "termcmd/host_protocol.h"

namespace termcmd::sim {

/// Input events ///

struct KeyEvent {
    uint16_t keyWord = 0;  // low byte the key code, high byte the character
};

// A scanner packet as the module receives it: type, flag, length, data.
struct ScanEvent {
    uint8_t type = 0;
    uint8_t flag = 0;
    std::string data;
};

struct SerialEvent {
    int port = 1;  // 1 or 2
    std::string bytes;
};

// Replaces a variable's text (at most 255 characters).
struct VariableSetEvent {
    uint16_t number = 0;
    std::string text;
};

struct VariableResetEvent {
    uint16_t number = 0;
};

// Input pulses on a counter (0-7, 100-107); the count wraps at 2^32.
struct CounterStepEvent {
    int counter = 0;
    uint32_t steps = 1;
};

struct CounterSetEvent {
    int counter = 0;
    uint32_t value = 0;
};

// Printer faults. Status bits stand in the printer status word until
// changed or cleared. A print fault makes prints answer `result`
// (HOST_STATUS_BUFFER_FULL, HOST_STATUS_NOT_PRINTER, HOST_STATUS_DEVICE_ERROR
// or any other value) for the next `attempts` prints, or for `spanMs` of terminal time from the
// event, or, with both 0, until cleared. A new print fault replaces the last one; Clear removes
// every fault.
struct PrinterFaultEvent {
    enum class Kind { Clear, StatusBits, PrintResult };
    Kind kind = Kind::Clear;
    uint16_t statusBits = 0;  // HOST_PRINTER_* bits
    uint16_t result = 0;
    uint32_t attempts = 0;
    uint64_t spanMs = 0;

    static PrinterFaultEvent Ok() { return {}; }
    static PrinterFaultEvent Status(uint16_t bits) { return {Kind::StatusBits, bits, 0, 0, 0}; }
    static PrinterFaultEvent BufferFullFor(uint32_t attempts) {
        return {Kind::PrintResult, 0, HOST_STATUS_BUFFER_FULL, attempts, 0};
    }
    static PrinterFaultEvent BufferFullDuring(uint64_t spanMs) {
        return {Kind::PrintResult, 0, HOST_STATUS_BUFFER_FULL, 0, spanMs};
    }
    static PrinterFaultEvent Result(uint16_t result, uint32_t attempts = 0) {
        return {Kind::PrintResult, 0, result, attempts, 0};
    }
};

// A serial port that fails (device gone, I/O error): its reads, writes and
// settings answer HOST_STATUS_NO_SERVICE until the fault is lifted.
struct PortFaultEvent {
    int port = 1;
    bool failed = true;
};

using Event = std::variant<KeyEvent, ScanEvent, SerialEvent, VariableSetEvent, VariableResetEvent,
                           CounterStepEvent, CounterSetEvent, PrinterFaultEvent, PortFaultEvent>;

}  // namespace termcmd::sim
