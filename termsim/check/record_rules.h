// Checks of one command record against the layout table, without running
// it: the length digits, the command name, the smallest and largest
// length, each fixed field against its kind, its accepted texts and the
// numbers the module takes from it, and the keywords of a keyword body as
// the module finds them. Each slip is one finding, with notes for what
// follows from it and, where it has one safe correction, that fix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostics.h"
#include "lang/layout.h"

namespace termsim {

// Columns of the record (0-based), as Edit and Note take them on a line.
struct RecordEdit {
    int column;
    int width;
    std::string replacement;
};
struct RecordNote {
    int column;
    int width;
    std::string message;
};

struct RecordFinding {
    Diagnostic::Severity severity;
    const char* rule;
    int column;  // 0-based column of the record
    int width;
    std::string message;
    std::vector<RecordNote> notes;
    std::vector<RecordEdit> fix;
    const FieldLayout* field = nullptr;  // the field concerned, or null (the head)
    // The code of the error box the finding says the module shows (its
    // message's "shows CODE"); empty: none.
    std::string box = {};
};

// The option letter a record of the command holds, folded; 0 for none.
char RecordOption(const CommandLayout& command, std::string_view record);

// The findings for a record as the module takes it (length digits filled
// in); starred says the script wrote "**" for them, so that a fix that
// changes the record's length leaves the digits alone.
std::vector<RecordFinding> CheckRecord(std::string_view record, bool starred);

}  // namespace termsim
