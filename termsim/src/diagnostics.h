// Findings about a script, written as compilers write theirs:
// FILE:LINE:COLUMN: error|warning: message, the line and a caret line
// under the columns concerned; or one JSON document for tools.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace termsim {

struct Diagnostic {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    int line = 0;    // 0: the file as a whole
    int column = 0;  // 0-based column of the line; -1: none
    int width = 1;   // columns under the caret line
    std::string message;
};

// The findings of one file and the text they point into.
struct FileDiagnostics {
    std::string file;
    std::vector<std::string> lines;       // the file's lines, without their ends
    std::vector<Diagnostic> diagnostics;  // in the order of lines and columns

    void Add(Diagnostic::Severity severity, int line, int column, int width, std::string message);
    int Count(Diagnostic::Severity severity) const;
};

// Each finding, its line and caret line; columns are shown from 1.
void WriteDiagnostics(const FileDiagnostics& file, std::ostream& out);

// "2 errors, 1 warning" when there are any, else nothing.
void WriteSummary(int errors, int warnings, std::ostream& out);

// {"files": [{"file", "diagnostics": [{"line", "column", "end_column",
// "severity", "message", "source"}]}], "errors", "warnings"}
void WriteDiagnosticsJson(const std::vector<FileDiagnostics>& files, std::ostream& out);

}  // namespace termsim
