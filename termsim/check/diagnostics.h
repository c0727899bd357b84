// Findings about a script, written as compilers write theirs:
// FILE:LINE:COLUMN: error|warning: message [rule], the line, a caret line
// under the columns concerned, the fix-it under it, and note: lines; or as
// one JSON document, or as a SARIF 2.1.0 log, for tools.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace termsim {

// One change of a line: `width` characters from `column` (0-based)
// replaced by `replacement`; width 0 inserts.
struct Edit {
    int line = 0;
    int column = 0;
    int width = 0;
    std::string replacement;
};

// What follows from a finding, at a place of its own (line 0: none;
// column -1: the line as a whole).
struct Note {
    int line = 0;
    int column = -1;
    int width = 1;
    std::string message;
};

struct Diagnostic {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    int line = 0;    // 0: the file as a whole
    int column = 0;  // 0-based column of the line; -1: none
    int width = 1;   // columns under the caret line
    std::string message;
    std::string rule;  // one of Rules()
    std::vector<Note> notes;
    // The one safe correction, as its edits (none: the finding has none).
    std::vector<Edit> fix;
    // The code of the error box the finding says the module shows; empty:
    // none. Not written out: a script that expects that box right after
    // the record (@expect box CODE) drops the finding.
    std::string box = {};
};

// The findings of one file and the text they point into.
struct FileDiagnostics {
    std::string file;
    std::vector<std::string> lines;       // the file's lines, without their ends
    std::vector<Diagnostic> diagnostics;  // in the order of lines and columns

    Diagnostic& Add(Diagnostic::Severity severity, const char* rule, int line, int column,
                    int width, std::string message);
    int Count(Diagnostic::Severity severity) const;
};

// A rule of the check: its id and what it finds.
struct Rule {
    const char* id;
    const char* summary;
    Diagnostic::Severity severity;  // the usual one; some rules give the other where it fits
};
const std::vector<Rule>& Rules();

// Each finding, its line, caret line, fix-it and notes; columns are shown
// from 1. color adds the escapes of color.h.
void WriteDiagnostics(const FileDiagnostics& file, std::ostream& out, bool color = false);

// "2 errors, 1 warning" when there are any, else nothing.
void WriteSummary(int errors, int warnings, std::ostream& out);

// {"files": [{"file", "diagnostics": [{"line", "column", "end_column",
// "severity", "rule", "message", "source", "notes": [{"line", "column",
// "end_column", "message"}], "fix": [{"line", "column", "end_column",
// "replacement"}]}]}], "errors", "warnings"}; columns count from 1 and an
// end column is the last one concerned (one less than column for an edit
// that inserts).
void WriteDiagnosticsJson(const std::vector<FileDiagnostics>& files, std::ostream& out);

// The same as one SARIF 2.1.0 log: a run of termsim with every rule, a
// result for each finding, its notes as related locations and its fix.
void WriteDiagnosticsSarif(const std::vector<FileDiagnostics>& files, std::ostream& out);

}  // namespace termsim
