/*
 * Works out one signed 16-bit operation on two host variables and hands the decimal text of the
 * result to host variable 1. The operator must be checked before the calculation, which treats
 * whatever is not '+', '-' or '*' as a division.
 */
#include "calc/calc_commands.h"
#include "calc/calc_operands.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "host/host_services.h"

namespace termcmd {
namespace {

constexpr int16_t kIntMathMinLength = 22;
constexpr int kLeftColumn = 12;
constexpr int kOperatorColumn = 17;
constexpr int kRightColumn = 21;
constexpr uint8_t kResultVariable = 1;

// Keep in step with Apply: a character accepted here without a case there would divide.
bool IsOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/';
}

// Computes in 32 bits and keeps the low 16, so every result wraps alike,
// the quotient of -32768 by -1 included. False for a division by zero.
bool Apply(char op, int16_t a, int16_t b, int16_t* result) {
    // For example, 32767 + 1 gives 32768, stored as -32768, and 300 * 300 gives 90000, stored as
    // 24464.
    int32_t value = 0;
    switch (op) {
        case '+':
            value = int32_t{a} + b;
            break;
        case '-':
            value = int32_t{a} - b;
            break;
        case '*':
            value = int32_t{a} * b;
            break;
        default:
            if (b == 0) return false;
            // Truncates toward zero: -7 / 2 gives -3.
            value = int32_t{a} / b;
            break;
    }
    *result = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    return true;
}

}  // namespace

uint16_t IntMathCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kIntMathMinLength, kAnyLongRecord, "C1")) return 0;
    Operands operands;
    if (!ReadOperands(record, kLeftColumn, kRightColumn, &operands)) return 0;
    char op = RecordChar(record, kOperatorColumn);
    if (!IsOperator(op)) {
        ShowRecordError(record, "C5");
        return 0;
    }
    int16_t result = 0;
    // A division by zero shares the code C5 with an unknown operator.
    if (!Apply(op, DecimalValue16(operands.left), DecimalValue16(operands.right), &result)) {
        ShowRecordError(record, "C5");
        return 0;
    }
    FormatDecimal16(ModuleData.ScratchText, result);
    HostPutVariable(kResultVariable, ModuleData.ScratchText);
    return 0;
}

}  // namespace termcmd
