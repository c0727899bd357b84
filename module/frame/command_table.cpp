#include "frame/dispatch.h"
#include "screen/screen_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"PRINT", 5, PrintCommand},
    {"POPUPWN", 0, PopupWindowCommand},
    {nullptr, 0, nullptr},
};

}  // namespace termcmd
