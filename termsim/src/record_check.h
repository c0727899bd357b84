// Checks of one command record against the layout table, without running
// it: the length digits, the command name, the smallest and largest
// length, and each field against its kind and its accepted texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "layout.h"

namespace termsim {

struct RecordFinding {
    Diagnostic::Severity severity;
    int column;  // 0-based column of the record
    int width;
    std::string message;
};

// The text folded as the module folds names and keywords: a-z to A-Z only.
std::string FoldAZ(std::string_view text);

// The command a record names at column 2, as the module matches it: the
// seven characters from there, folded to upper case, begin with the name.
const CommandLayout* CommandOfRecord(std::string_view record);

// The option letter a record of the command holds, folded; 0 for none.
char RecordOption(const CommandLayout& command, std::string_view record);

// The findings for a record as the module takes it (length digits filled
// in); starred says the script wrote "**" for them.
std::vector<RecordFinding> CheckRecord(std::string_view record, bool starred);

// The variables a record reads and writes, as far as the table tells.
struct VariableUse {
    std::vector<int> read;
    std::vector<int> written;
};
VariableUse VariablesOfRecord(std::string_view record);

// The known text nearest to word, ignoring case, at most `most` edits
// away (0: half the word's length); empty when none is that close.
std::string Nearest(std::string_view word, const std::vector<std::string>& known, size_t most = 0);

}  // namespace termsim
