// The two routes to the host's numbered variables. Numbers up to 3 (signed)
// go to the plain services with their low 8 bits, all others to the
// extended services with the whole number.
#pragma once

#include <cstdint>

namespace termcmd {

// Reads the variable's text and its NUL into a 256-byte buffer;
// HOST_STATUS_FAILED when it cannot be read.
uint16_t ReadVariable(int16_t number, char* buffer);
// Appends the text to the variable's present value; HOST_STATUS_FAILED
// when the write failed, HOST_STATUS_REFUSED when the host refused it.
uint16_t WriteVariable(int16_t number, const char* text);

// The same routes with the number taken as unsigned, so that a negative
// number goes to the extended service.
uint16_t ReadVariableUnsigned(uint16_t number, char* buffer);
uint16_t WriteVariableUnsigned(uint16_t number, const char* text);

}  // namespace termcmd
