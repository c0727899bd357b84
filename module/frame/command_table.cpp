#include "counters/counter_commands.h"
#include "frame/dispatch.h"
#include "lists/list_commands.h"
#include "screen/screen_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
// clang-format off
const CommandRow CommandTable[] = {
    {"PRINT",   5, PrintCommand},
    {"VERIFY-", 0, VerifyCommand},
    {"DICOUNT", 0, DicountCommand},
    {"DI_RATE", 0, DiRateCommand},
    {"POPUPWN", 0, PopupWindowCommand},
    {"CHKUNIQ", 0, ChkuniqCommand},
    {nullptr,   0, nullptr},
};
// clang-format on

}  // namespace termcmd
