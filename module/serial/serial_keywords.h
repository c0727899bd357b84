// Keyword and status rules that SET, SEND and READ S share.
#pragma once

#include <cstdint>

namespace termcmd {

// Builds the record's keyword body in ScratchText and returns the port it
// names: 1 for SERIAL_1 (which wins when both are there), 2 for SERIAL_2.
// With neither, the record gets the "S1" box and the answer is 0.
uint8_t RecordPort(const char* record, const char** body);

// The variable number after VAR. Without VAR, the record gets the "S3" box
// and the answer is false.
bool RecordVariable(const char* record, const char* body, int16_t* number);

// The statuses with which a serial service reports a failed port.
bool PortFailed(uint16_t status);

}  // namespace termcmd
