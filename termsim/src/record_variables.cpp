// The variables a record reads and writes, as far as the layout table
// tells.
#include <cstring>

#include "record_check.h"
#include "record_text.h"

namespace termsim {

using namespace record_text;

VariableUse VariablesOfRecord(std::string_view record) {
    VariableUse use;
    const CommandLayout* command = CommandOfRecord(record);
    if (command == nullptr) return use;
    std::string name = command->name;
    // READ C edits what the variable holds, empty or not; WAIT_UV waits for
    // it to fill; INTMATH appends its result to variable 1.
    if (name == "WAIT_UV") return use;
    if (name == "INTMATH") use.written.push_back(1);
    char option = RecordOption(*command, record);
    std::string body = Fold(record);
    for (const FieldLayout& field : command->fields) {
        if (!FieldApplies(field, option) || field.kind == FieldKind::Trailing) continue;
        bool reads = false;
        bool writes = name == "READ C" && std::string_view(field.name) == "var";
        for (const FieldFault& fault : field.faults) {
            reads = reads || (fault.kind == FaultKind::Unreadable && !writes);
            writes = writes || fault.kind == FaultKind::WriteFailed;
        }
        if (!reads && !writes) continue;
        std::string digits;
        if (field.column == kAnywhere) {
            size_t at = body.find(field.choices.first->text, 2);
            if (at == std::string::npos) continue;
            size_t value = at + std::strlen(field.choices.first->text) + 1;
            digits = value < body.size() ? body.substr(value, 3) : "";
        } else if (size_t(field.column) < record.size()) {
            digits = std::string(record.substr(size_t(field.column), size_t(field.width)));
        }
        digits.resize(NumberExtent(digits));
        if (!ReadsWhole(digits)) continue;
        int number = std::stoi(Trimmed(digits));
        (reads ? use.read : use.written).push_back(number);
    }
    return use;
}

}  // namespace termsim
