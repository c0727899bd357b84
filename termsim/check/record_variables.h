// The variables a record reads and writes, as far as the layout table
// tells, with the number the module uses of each.
#pragma once

#include <string_view>
#include <vector>

#include "lang/layout.h"

namespace termsim {

// The variables a record reads and writes, as the module names them, with
// the columns of the field that names each.
struct VariableRef {
    int number;
    int column;
    int width;
    const FieldLayout* field;  // null for INTMATH's variable 1
};
struct VariableUse {
    std::vector<VariableRef> read;
    std::vector<VariableRef> written;
};
VariableUse VariablesOfRecord(std::string_view record);

}  // namespace termsim
