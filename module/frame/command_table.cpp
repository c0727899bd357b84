#include "entry/entry_commands.h"
#include "frame/dispatch.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"READ C", 6, ReadCCommand},
    {nullptr, 0, nullptr},
};

}  // namespace termcmd
