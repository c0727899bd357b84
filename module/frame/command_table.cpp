#include "calc/calc_commands.h"
#include "clock/timing_commands.h"
#include "counters/counter_commands.h"
#include "entry/entry_commands.h"
#include "frame/dispatch.h"
#include "lists/list_commands.h"
#include "screen/screen_commands.h"
#include "serial/serial_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
// clang-format off
const CommandRow CommandTable[] = {
    {"SET",     3, SetCommand},
    {"READ S",  6, ReadSerialCommand},
    {"SEND",    4, SendCommand},
    {"PRINT",   5, PrintCommand},
    {"READ C",  6, ReadCCommand},
    {"VERIFY-", 0, VerifyCommand},
    {"DICOUNT", 0, DicountCommand},
    {"DI_RATE", 0, DiRateCommand},
    {"POPUPWN", 0, PopupWindowCommand},
    {"COMPARE", 0, CompareCommand},
    {"CMP_INT", 0, CmpIntCommand},
    {"INTMATH", 0, IntMathCommand},
    {"TM_DATE", 0, TmDateCommand},
    {"V_DELAY", 0, VDelayCommand},
    {"CHKUNIQ", 0, ChkuniqCommand},
    {"WAIT_UV", 0, WaitUvCommand},
    {nullptr,   0, nullptr},
};
// clang-format on

}  // namespace termcmd
