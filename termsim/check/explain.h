// termsim explain: a record's columns under a ruler and each of its fields
// as the module reads them.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "lang/layout.h"

namespace termsim {

// One field of a record as the module reads it: where it stands and what
// the module takes from it.
struct ExplainedField {
    const FieldLayout* field = nullptr;  // kLengthField, kNameField or one of the command's
    int first = -1;                      // its first column; -1: absent (a keyword not found)
    int last = -1;                       // its last column
    int value = -1;    // the first column of a keyword's value; -1: none (a stand-alone keyword)
    std::string says;  // the value the module takes and what it means
};

struct ExplainedRecord {
    const CommandLayout* command = nullptr;  // null: the module knows no command of this name
    std::vector<ExplainedField> fields;      // the head, then the fields of the record's option
};

// The fields of a record (length digits filled in) as explain tells them.
ExplainedRecord ExplainFields(std::string_view record);

// The ruler (a tens and a units line), the record, then one line per
// field: its name, its columns and the value the module takes from it.
// record has its length digits filled in.
void ExplainRecord(std::string_view record, std::ostream& out);

}  // namespace termsim
