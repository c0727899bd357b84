/*
 * Collects the findings of a file and writes them as compiler-style text, as a one-line count or
 * as a JSON document. Lines count from 1, with 0 for the file as a whole, and columns count from 0
 * inside but from 1 in both outputs. The text and JSON writers share the severity names and check
 * a line number before they index the stored lines.
 */
#include "diagnostics.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "text.h"

namespace termsim {
namespace {

const char* SeverityName(Diagnostic::Severity severity) {
    return severity == Diagnostic::Severity::Error ? "error" : "warning";
}

}  // namespace

void FileDiagnostics::Add(Diagnostic::Severity severity, int line, int column, int width,
                          std::string message) {
    // A width of at least 1 keeps the width - 1 tildes of the caret line from wrapping round to a
    // huge size.
    diagnostics.push_back({severity, line, column, std::max(width, 1), std::move(message)});
}

int FileDiagnostics::Count(Diagnostic::Severity severity) const {
    return int(std::count_if(diagnostics.begin(), diagnostics.end(),
                             [severity](const Diagnostic& d) { return d.severity == severity; }));
}

void WriteDiagnostics(const FileDiagnostics& file, std::ostream& out) {
    for (const Diagnostic* d = file.diagnostics.data();
         d != file.diagnostics.data() + file.diagnostics.size(); ++d) {
        out << file.file;
        if (d->line > 0) out << ":" << d->line;
        if (d->line > 0 && d->column >= 0) out << ":" << d->column + 1;
        out << ": " << SeverityName(d->severity) << ": " << d->message << "\n";
        // A finding without a column, or on a line outside the stored text, ends with its message:
        // there is nothing to put a caret under.
        if (d->line <= 0 || d->line > int(file.lines.size()) || d->column < 0) continue;
        const std::string& text = file.lines[size_t(d->line - 1)];
        out << text << "\n";
        // A tab stays a tab under the line, so that the caret lines up.
        std::string under;
        // A column past the end of the text is padded with spaces. Column 4 with width 3 gives
        // four blanks, then ^~~ under columns 4 to 6.
        for (int i = 0; i < d->column; ++i)
            under.push_back(i < int(text.size()) && text[size_t(i)] == '\t' ? '\t' : ' ');
        out << under << "^" << std::string(size_t(d->width - 1), '~') << "\n";
    }
}

void WriteSummary(int errors, int warnings, std::ostream& out) {
    if (errors == 0 && warnings == 0) return;
    auto count = [](int n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    if (errors > 0) out << count(errors, "error");
    if (errors > 0 && warnings > 0) out << ", ";
    if (warnings > 0) out << count(warnings, "warning");
    out << "\n";
}

void WriteDiagnosticsJson(const std::vector<FileDiagnostics>& files, std::ostream& out) {
    nlohmann::ordered_json document;
    document["files"] = nlohmann::ordered_json::array();
    int errors = 0;
    int warnings = 0;
    for (const FileDiagnostics& file : files) {
        nlohmann::ordered_json entry;
        entry["file"] = Latin1(file.file);
        entry["diagnostics"] = nlohmann::ordered_json::array();
        for (const Diagnostic& d : file.diagnostics) {
            nlohmann::ordered_json item;
            item["line"] = d.line;
            item["column"] = d.column >= 0 ? d.column + 1 : 0;
            // The end column is the last one covered, counted from 1: column 4 with width 3 gives
            // column 5 and end_column 7. Both are 0 when there is no column.
            item["end_column"] = d.column >= 0 ? d.column + d.width : 0;
            item["severity"] = SeverityName(d.severity);
            item["message"] = Latin1(d.message);
            bool hasLine = d.line > 0 && d.line <= int(file.lines.size());
            item["source"] = hasLine ? Latin1(file.lines[size_t(d.line - 1)]) : std::string();
            entry["diagnostics"].push_back(std::move(item));
        }
        errors += file.Count(Diagnostic::Severity::Error);
        warnings += file.Count(Diagnostic::Severity::Warning);
        document["files"].push_back(std::move(entry));
    }
    document["errors"] = errors;
    document["warnings"] = warnings;
    // By default dump throws on a string that is not valid UTF-8, so the texts stored above must
    // be valid by now.
    out << document.dump(2) << "\n";
}

}  // namespace termsim
