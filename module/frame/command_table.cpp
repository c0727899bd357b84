#include "counters/counter_commands.h"
#include "frame/dispatch.h"
#include "lists/list_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"VERIFY-", 0, VerifyCommand},  {"DICOUNT", 0, DicountCommand}, {"DI_RATE", 0, DiRateCommand},
    {"CHKUNIQ", 0, ChkuniqCommand}, {nullptr, 0, nullptr},
};

}  // namespace termcmd
