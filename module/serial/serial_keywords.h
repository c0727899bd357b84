// Keyword and status rules that SET, SEND and READ S share.
#pragma once

#include <cstdint>

namespace termcmd {

// The port a keyword body names: 1 for SERIAL_1 (which wins when both are
// there), 2 for SERIAL_2, 0 for neither.
uint8_t PortKeyword(const char* body);

// The statuses with which a serial service reports a failed port.
bool PortFailed(uint16_t status);

}  // namespace termcmd
