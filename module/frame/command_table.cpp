#include "frame/dispatch.h"
#include "serial/serial_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"SET", 3, SetCommand},
    {"READ S", 6, ReadSerialCommand},
    {"SEND", 4, SendCommand},
    {nullptr, 0, nullptr},
};

}  // namespace termcmd
