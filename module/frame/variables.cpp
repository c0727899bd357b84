/*
 * Picks the plain or extended host service by variable number and returns the host's status
 * unchanged.
 */
#include "frame/variables.h"

#include "host/host_services.h"

namespace termcmd {

uint16_t ReadVariable(int16_t number, char* buffer) {
    // -1 takes this branch and is passed as 255.
    if (number <= 3) return HostGetVariable(static_cast<uint8_t>(number), buffer);
    return HostGetVariableEx(static_cast<uint16_t>(number), buffer);
}

uint16_t WriteVariable(int16_t number, const char* text) {
    if (number <= 3) return HostPutVariable(static_cast<uint8_t>(number), text);
    return HostPutVariableEx(static_cast<uint16_t>(number), text);
}

uint16_t ReadVariableUnsigned(uint16_t number, char* buffer) {
    // The same bits, 0xFFFF, are above 3 here and go whole to the extended service.
    if (number <= 3) return HostGetVariable(static_cast<uint8_t>(number), buffer);
    return HostGetVariableEx(number, buffer);
}

uint16_t WriteVariableUnsigned(uint16_t number, const char* text) {
    if (number <= 3) return HostPutVariable(static_cast<uint8_t>(number), text);
    return HostPutVariableEx(number, text);
}

}  // namespace termcmd
