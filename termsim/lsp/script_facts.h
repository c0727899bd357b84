// What the server reads of a script's lines beside the check's findings:
// the record each line stands for, the labels and where each is named,
// and the variables the script names. Records are read by the check's and
// the layout's own code (fmt's line expansion, the record's variables).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/script_check.h"
#include "lsp/document.h"

namespace termsim::lsp {

// The words of a line, split at blanks and tabs, each with its column.
std::vector<PlacedWord> WordsOf(std::string_view line);

// Whether a line is a record (not skipped, no directive), or an @record.
bool IsRecordLine(std::string_view line);
bool IsRecordDirective(std::string_view line);

// The record a line stands for, its length digits filled in (an @record
// laid out); nothing for other lines and for one that cannot be.
std::optional<std::string> RecordOfLine(std::string_view line);

// A label as a line names it: where it is defined (@label) or a jump
// (@goto, @on) names it.
struct LabelMention {
    int line = 0;  // from 0
    int column = 0;
    std::string name;
    bool definition = false;
};

struct ScriptFacts {
    std::vector<LabelMention> labels;  // in the file's order
    // Each variable the script names (a record's fields, @set, @reset,
    // @expect var, @copy, @fail), and the first line that names it.
    std::map<int, int> variables;
};

ScriptFacts FactsOf(const Document& document);

// The label named at a byte column of a line, if any.
const LabelMention* LabelAt(const ScriptFacts& facts, int line, int column);

}  // namespace termsim::lsp
