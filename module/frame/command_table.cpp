#include "calc/calc_commands.h"
#include "clock/timing_commands.h"
#include "frame/dispatch.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
const CommandRow CommandTable[] = {
    {"COMPARE", 0, CompareCommand},  // 10
    {"CMP_INT", 0, CmpIntCommand},   // 11
    {"INTMATH", 0, IntMathCommand},  // 12
    {"TM_DATE", 0, TmDateCommand},   // 13
    {"V_DELAY", 0, VDelayCommand},   // 14
    {"WAIT_UV", 0, WaitUvCommand},   // 16
    {nullptr, 0, nullptr},
};

}  // namespace termcmd
