// The serial line: the settings the script last asked for on each port,
// their re-application on host events, and the commands that configure,
// send and receive.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// A code that has never been set; a port whose baud code is this is not
// configured.
constexpr uint8_t kCodeUnset = 100;

// Index 0 is SERIAL_1, index 1 SERIAL_2. Changed only by SET.
struct PortSettingsEntries {
    uint8_t PortNumber[2];
    uint8_t BaudCode[2];
    uint8_t ParityCode[2];
    uint8_t StopBitCode[2];
    uint8_t DataBitCode[2];
};

constexpr PortSettingsEntries kPortSettingsAtLoad = {{1, 2},
                                                     {kCodeUnset, kCodeUnset},
                                                     {kCodeUnset, kCodeUnset},
                                                     {kCodeUnset, kCodeUnset},
                                                     {kCodeUnset, kCodeUnset}};

extern PortSettingsEntries PortSettingsTable;

// SET: merges the record's keywords with the port's present settings,
// keeps the result in the table and hands it to the host. Returns 0.
uint16_t SetCommand(const CommandRecord& record);

// Events 0 and 2: every configured port whose host settings differ from
// the table gets the table's settings again.
void ReassertPortSettings();

// SEND: a variable's text, escapes decoded, on a serial port. Returns 0.
uint16_t SendCommand(const CommandRecord& record);

// Sends a NUL-terminated text in blocks of at most 256 characters, offering
// a block again while the port is busy. False when the port failed; the
// blocks taken before stay sent.
bool SendInBlocks(uint8_t port, const char* text);

// READ S: characters from a serial port into a variable until the
// terminator, the count, a silent line or KeyCancel. Returns 0 or 1.
uint16_t ReadSerialCommand(const CommandRecord& record);

}  // namespace termcmd
