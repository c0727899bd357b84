#include "serial/serial_keywords.h"

#include "frame/fields.h"

namespace termcmd {

uint8_t PortKeyword(const char* body) {
    if (FindKeyword(body, "SERIAL_1") != nullptr) return 1;
    if (FindKeyword(body, "SERIAL_2") != nullptr) return 2;
    return 0;
}

bool PortFailed(uint16_t status) {
    return status == 0xFFFF || status == 13;
}

}  // namespace termcmd
