#include "calc/calc_operands.h"

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/variables.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr int kVariableNumberWidth = 3;

// Reads one operand; false when the variable cannot be read. A service that
// reports success without storing anything leaves an empty text, and no
// text can run past the end of its buffer. ReadOperands shows the error
// box once the read has returned, so that the box's host calls lie no
// deeper on the stack than the read's.
inline bool ReadOperand(const CommandRecord& record, int column, char* buffer) {
    buffer[0] = '\0';
    if (ReadVariable(NumberField(record, column, kVariableNumberWidth), buffer) ==
        HOST_STATUS_FAILED)
        return false;
    buffer[kVariableBufferSize - 1] = '\0';
    return true;
}

}  // namespace

bool ReadOperands(const CommandRecord& record, int leftColumn, int rightColumn,
                  Operands* operands) {
    if (!ReadOperand(record, leftColumn, operands->left)) {
        ShowRecordError(record, "C2");
        return false;
    }
    if (!ReadOperand(record, rightColumn, operands->right)) {
        ShowRecordError(record, "C3");
        return false;
    }
    return true;
}

}  // namespace termcmd
