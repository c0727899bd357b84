// The host's input counters: stepping, resetting and storing one count, and
// sampling how fast a counter counts.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// DICOUNT: S stores a counter's count in a variable, I adds one, D takes
// one away down to 0, R resets it. Always 0.
uint16_t DicountCommand(const CommandRecord& record);

// DI_RATE: S writes how far a counter counted during RateInterval, P sets
// RateInterval from a variable. Always 0; keyboard bracket on every exit.
uint16_t DiRateCommand(const CommandRecord& record);

// The HostDelay units between the two reads of DI_RATE S; 200 at load.
extern int16_t RateInterval;

}  // namespace termcmd
