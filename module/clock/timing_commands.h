// The commands that stamp the date and time into host variables or hold
// the script: TM_DATE, V_DELAY and WAIT_UV.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// Writes the date (month or day first) and the time (12- or 24-hour) to
// the two variables the record names, or date, blank and time to one.
// Returns 0.
uint16_t TmDateCommand(const CommandRecord& record);

// One HostDelay of the count at the end of the record. Returns 0.
uint16_t VDelayCommand(const CommandRecord& record);

// Waits for the named variable to hold text, for KeyCancel or for the
// time-out in seconds; returns 1, 2 or 0 (also after an error box).
uint16_t WaitUvCommand(const CommandRecord& record);

// The waiting loop of WAIT_UV. Each pass yields, then looks at the key,
// the variable and the clock in that order: 2 on KeyCancel, 1 when the
// variable holds text, 0 when more than timeoutSeconds have passed.
uint16_t WaitForVariable(int16_t number, uint16_t timeoutSeconds);

}  // namespace termcmd
