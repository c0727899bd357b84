// Comparison and integer arithmetic on two host variables.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// Compares the two variables as texts (unsigned bytes, a prefix before the
// longer text) and returns the result the action letter gives the outcome:
// 0, 1 or 2; 0 also after an error box.
uint16_t CompareCommand(const CommandRecord& record);

// The same comparison with both texts read as signed 16-bit numbers.
uint16_t CmpIntCommand(const CommandRecord& record);

// Adds, subtracts, multiplies or divides the two variables as signed 16-bit
// numbers and appends the result's decimal text to host variable 1.
// Returns 0.
uint16_t IntMathCommand(const CommandRecord& record);

}  // namespace termcmd
