// The two operand variables that COMPARE, CMP_INT and INTMATH read.
#pragma once

#include <cstdint>

#include "frame/fields.h"
#include "frame/module_data.h"

namespace termcmd {

struct Operands {
    char left[kVariableBufferSize];
    char right[kVariableBufferSize];
};

// Reads the variables named by the three-digit fields at the two columns.
// On an unreadable variable shows "C2" (left) or "C3" (right) and returns
// false. Both texts are terminated within their buffers.
bool ReadOperands(const CommandRecord& record, int leftColumn, int rightColumn, Operands* operands);

}  // namespace termcmd
