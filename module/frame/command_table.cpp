#include "calc/calc_commands.h"
#include "clock/timing_commands.h"
#include "frame/dispatch.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"COMPARE", 0, CompareCommand}, {"CMP_INT", 0, CmpIntCommand}, {"INTMATH", 0, IntMathCommand},
    {"TM_DATE", 0, TmDateCommand},  {"V_DELAY", 0, VDelayCommand}, {"WAIT_UV", 0, WaitUvCommand},
    {nullptr, 0, nullptr},
};

}  // namespace termcmd
