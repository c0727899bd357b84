// The check's findings as the protocol's diagnostics, and the findings of
// an events file.
#include <sstream>

#include "base/input_error.h"
#include "base/lines.h"
#include "check/script_check.h"
#include "lang/events.h"
#include "lsp/features.h"

namespace termsim::lsp {
namespace {

using Severity = Diagnostic::Severity;

std::string_view LineOf(const FileDiagnostics& findings, int line) {
    return line > 0 && line <= int(findings.lines.size()) ? findings.lines[size_t(line - 1)]
                                                          : std::string_view();
}

// The range of a place of the findings (line from 1, 0 for the file; column
// -1 for the whole line).
json RangeOf(const FileDiagnostics& findings, int line, int column, int width, Encoding encoding) {
    std::string_view text = LineOf(findings, line);
    // Columns and widths count bytes of the line until CharacterOf turns them into the encoding's
    // units. Column -1 ignores the width and spans from 0 to the end of the text.
    int first = column < 0 ? 0 : column;
    int end = column < 0 ? int(text.size()) : column + width;
    int at = std::max(line - 1, 0);
    return {{"start", {{"line", at}, {"character", CharacterOf(text, first, encoding)}}},
            {"end", {{"line", at}, {"character", CharacterOf(text, end, encoding)}}}};
}

}  // namespace

// Loads the events only to see whether that fails. The thrown error ends the parse, so there is
// one finding at most, and a file that loads gives none.
FileDiagnostics EventsFindings(const std::string& text, const std::string& file) {
    FileDiagnostics findings;
    findings.file = file;
    // The lines are filled before the parse because the handler below looks up the failing line in
    // them, and DiagnosticsJson measures its ranges by them.
    ForEachLine(text, [&findings](const Line& line) { findings.lines.emplace_back(line.text); });
    // Whatever ParseEvents writes here is dropped with the stream; only a thrown InputError
    // becomes a finding.
    std::ostringstream warnings;
    try {
        ParseEvents(text, file, warnings);
    } catch (const InputError& error) {
        int line = error.line();
        // An error whose line is not in the text has no place to search for, so it gets column -1,
        // the whole line; the width of 1 then plays no part.
        auto [column, width] =
            line > 0 && line <= int(findings.lines.size())
                ? PlaceOfLoadError(findings.lines[size_t(line - 1)], error.message())
                : std::pair<int, int>{-1, 1};
        findings.Add(Severity::Error, "load-error", line, column, width, error.message());
    }
    return findings;
}

json DiagnosticsJson(const FileDiagnostics& findings, const std::string& uri, Encoding encoding) {
    json all = json::array();
    for (const Diagnostic& d : findings.diagnostics) {
        json item = {{"range", RangeOf(findings, d.line, d.column, d.width, encoding)},
                     {"severity", d.severity == Severity::Error ? 1 : 2},
                     {"code", d.rule},
                     {"source", "termsim"},
                     {"message", d.message}};
        // Tag 1 is the protocol's "unnecessary", which editors usually show by fading the code.
        if (d.rule == "unreachable" || d.rule == "unused-label") item["tags"] = {1};
        if (!d.notes.empty()) {
            json related = json::array();
            for (const Note& note : d.notes) {
                // A note without a line of its own is placed on its finding's line. Notes carry no
                // file either, so their locations use the document's uri.
                int line = note.line > 0 ? note.line : d.line;
                related.push_back(
                    {{"location",
                      {{"uri", uri},
                       {"range", RangeOf(findings, line, note.column, note.width, encoding)}}},
                     {"message", note.message}});
            }
            item["relatedInformation"] = std::move(related);
        }
        all.push_back(std::move(item));
    }
    return all;
}

}  // namespace termsim::lsp
