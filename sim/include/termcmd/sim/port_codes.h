// The terminal's serial setting codes and their termios form.
//
// Codes as the module exchanges them with the host: baud 0-7 (110, 150,
// 300, 1200, 2400, 4800, 9600, 19200), parity 0 none / 1 odd / 2 even,
// stop bits 1 or 2, data bits 1-3 (six to eight bits). The mapping is pure:
// it neither opens nor configures a device.
#pragma once

#include <termios.h>

#include <cstdint>

namespace termcmd::sim {

// A field the table has no code for (a device left at 38400 baud, say)
// reads back as this marker, which the module takes as "never set".
constexpr uint8_t kUnknownCode = 100;

struct PortCodes {
    uint8_t baud = 6;
    uint8_t parity = 0;
    uint8_t stopBits = 1;
    uint8_t dataBits = 3;
    bool operator==(const PortCodes& o) const {
        return baud == o.baud && parity == o.parity && stopBits == o.stopBits &&
               dataBits == o.dataBits;
    }
    bool operator!=(const PortCodes& o) const { return !(*this == o); }
};

// True when every field holds a code of the table.
bool ValidPortCodes(const PortCodes& codes);

// Sets the speed, parity, stop-bit and character-size fields of `tio` from
// the codes and leaves every other field as it was. Returns false, and
// leaves `tio` unchanged, when a code lies outside the table.
bool ApplyPortCodes(const PortCodes& codes, termios& tio);

// Reads the codes back from a termios; a field outside the table gives
// kUnknownCode.
PortCodes PortCodesFromTermios(const termios& tio);

// Baud rate in bits per second of a baud code, 0 for a code outside the table.
unsigned BaudOfCode(uint8_t baudCode);

}  // namespace termcmd::sim
