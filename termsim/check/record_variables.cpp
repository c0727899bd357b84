// The variables a record reads and writes, as far as the layout table
// tells, with the number the module uses of each.
#include "check/record_variables.h"

#include <cstring>

#include "check/record_reading.h"
#include "check/record_rules.h"
#include "check/record_text.h"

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
    if (name == "INTMATH") use.written.push_back({1, 2, int(name.size()), nullptr});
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
        size_t column = 0;
        size_t width = 0;
        if (field.column == kAnywhere) {
            KeywordPlace place = FindKeyword(body, field.choices.first->text);
            if (place.at == std::string::npos) continue;
            digits = place.text;
            column = place.at;
            width = place.value + digits.size() - place.at;
        } else if (size_t(field.column) < record.size()) {
            digits = std::string(record.substr(size_t(field.column), size_t(field.width)));
            column = size_t(field.column);
            width = digits.size();
        }
        digits.resize(NumberExtent(digits));
        if (!ReadsWhole(digits)) continue;
        VariableRef ref{int(UsedNumber(field, ReadDecimal(digits).value)), int(column), int(width),
                        &field};
        (reads ? use.read : use.written).push_back(ref);
    }
    return use;
}

}  // namespace termsim
