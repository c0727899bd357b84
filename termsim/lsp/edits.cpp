// Edits: fmt's formatting, the fix-its of the check one by one and all at
// once, and a record rewritten as @record and back.
#include <stdexcept>

#include "base/input_error.h"
#include "check/explain.h"
#include "check/fmt.h"
#include "check/record_text.h"
#include "check/script_check.h"
#include "lang/layout.h"
#include "lang/text.h"
#include "lang/words.h"
#include "lsp/features.h"
#include "lsp/script_facts.h"

namespace termsim::lsp {
namespace {

using Severity = Diagnostic::Severity;

// Rounds of "fix all": a fix that overlaps another waits for the next, as
// with check --fix.
constexpr int kFixRounds = 10;

// Splits as Document does, "\r" included, so that line numbers and counts of the two can be
// compared. The views point into text, which must outlive them.
std::vector<std::string_view> LinesOfText(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

// The edits that make the document's text `after`, line by line, for the
// lines first to last: fmt and the fixes keep every line and line end.
json LineEdits(const Document& document, const std::string& after, int first, int last,
               Encoding encoding) {
    std::vector<std::string_view> lines = LinesOfText(after);
    json edits = json::array();
    // With another number of lines, the lines can no longer be paired by index, so one edit
    // replaces the whole text and first and last do not count.
    if (int(lines.size()) != document.LineCount()) {
        int end = document.LineCount() - 1;
        edits.push_back(
            {{"range",
              {{"start", document.Position(0, 0, encoding)},
               {"end", document.Position(end, int(document.Line(end).size()), encoding)}}},
             {"newText", after}});
        return edits;
    }
    // A request may name lines beyond the document, so the bounds are cut to it. The ranges stop
    // before the line end, which leaves "\n" and "\r\n" as they are.
    for (int line = std::max(first, 0); line <= std::min(last, document.LineCount() - 1); ++line)
        if (document.Line(line) != lines[size_t(line)])
            edits.push_back(
                {{"range", document.Range(line, 0, int(document.Line(line).size()), encoding)},
                 {"newText", std::string(lines[size_t(line)])}});
    return edits;
}

// The inner pair begins with a string, so the json library builds an object with the URI as its
// key.
json WorkspaceEdit(const Document& document, json edits) {
    return {{"changes", {{document.uri(), std::move(edits)}}}};
}

// Blanks are counted, as "2 blanks", because their number is hard to see between quotes.
std::string Shown(const std::string& text) {
    if (!text.empty() && text.find_first_not_of(' ') == std::string::npos)
        return std::to_string(text.size()) + (text.size() == 1 ? " blank" : " blanks");
    return QuoteBytes(text);
}

// "Replace "SERIAL-1" with "SERIAL_1"", from the fix's edits.
std::string FixTitle(const Document& document, const Diagnostic& d) {
    std::string title;
    for (const Edit& edit : d.fix) {
        // A diagnostic counts lines from 1, the document from 0. The column is cut to the line's
        // length because substr throws when it starts past the end.
        std::string_view line = document.Line(edit.line - 1);
        std::string old(
            line.substr(std::min(size_t(edit.column), line.size()), size_t(edit.width)));
        std::string part = edit.width == 0 ? "insert " + Shown(edit.replacement)
                           : edit.replacement.empty()
                               ? "delete " + Shown(old)
                               : "replace " + Shown(old) + " with " + Shown(edit.replacement);
        title += (title.empty() ? "" : ", ") + part;
    }
    // The title starts with insert, delete or replace, so its first character is a small ASCII
    // letter and the shift to a capital holds.
    if (!title.empty()) title[0] = char(title[0] - 'a' + 'A');
    return title;
}

json FixEdits(const Document& document, const Diagnostic& d, Encoding encoding) {
    json edits = json::array();
    for (const Edit& edit : d.fix)
        edits.push_back(
            {{"range", document.Range(edit.line - 1, edit.column, edit.width, encoding)},
             {"newText", edit.replacement}});
    return edits;
}

// Kinds are matched by whole steps between dots: "refactor" asks for "refactor.rewrite" too, while
// "refac" does not. An empty list asks for all kinds.
bool Wanted(const std::vector<std::string>& only, const std::string& kind) {
    if (only.empty()) return true;
    for (const std::string& asked : only)
        if (kind == asked || kind.compare(0, asked.size() + 1, asked + ".") == 0) return true;
    return false;
}

// The diagnostics passed in must belong to this very text, as the first round applies them without
// another check.
std::string Fixed(std::string text, const std::string& file, FileDiagnostics found) {
    CheckOptions options;
    options.dryRun = false;
    for (int round = 0; round < kFixRounds; ++round) {
        int fixed = 0;
        std::string mended = ApplyFixes(text, found, fixed);
        // Ends when a round applies nothing or changes nothing, so fixes that undo each other's
        // effect can go on at most until the rounds run out.
        if (fixed == 0 || mended == text) break;
        text = std::move(mended);
        // The fixes have shifted columns and may bring up new findings, so the old diagnostics no
        // longer fit the text.
        found = CheckScriptText(text, file, options);
    }
    return text;
}

// A value as @record writes it: in quotes where it holds a blank or a
// quote mark, or is empty.
std::string PairValue(const std::string& value) {
    if (!value.empty() && value.find_first_of(" \t\"\\") == std::string::npos) return value;
    return QuoteBytes(value);
}

// A record's fields as @record pairs; trimmed: without the blanks around
// each value and the zeros before a number.
FieldValues PairsOf(const std::string& record, const ExplainedRecord& explained, bool trimmed) {
    FieldValues pairs;
    for (const ExplainedField& at : explained.fields) {
        const FieldLayout& field = *at.field;
        // The length and the name are not written as pairs. A negative first marks a field without
        // a place in the record, and one starting past the record's end has no text to take.
        if (&field == &kLengthField || &field == &kNameField || at.first < 0 ||
            at.first >= int(record.size()))
            continue;
        std::string value;
        // A keyword without a value is its own value: its folded text is looked up among the
        // choices, and the directive's spelling is taken where there is one.
        if (field.kind == FieldKind::Keyword && field.width == 0) {
            std::string written =
                FoldAZ(record.substr(size_t(at.first), size_t(at.last - at.first + 1)));
            for (const FieldChoice& choice : field.choices)
                if (written == choice.text)
                    value = choice.value != nullptr ? choice.value : choice.text;
        } else {
            // For a keyword with a value, first is where the keyword starts, so the text is taken
            // from at.value.
            int first = field.kind == FieldKind::Keyword ? at.value : at.first;
            if (first < 0) continue;
            // The last column is included in the field and may lie past the record. With first 10,
            // last 14 and 13 characters, min(14, 12) - 10 + 1 = 3 are taken.
            value = record.substr(size_t(first),
                                  size_t(std::min(at.last, int(record.size()) - 1) - first + 1));
        }
        if (trimmed) {
            value = record_text::Trimmed(value);
            // "007" becomes "7". All zeros is kept out of the first step, where nothing would
            // remain, and becomes "0" in the second. A value with other characters than digits is
            // not touched, and one that is empty after trimming drops its pair.
            bool number = field.kind == FieldKind::Digits || field.kind == FieldKind::Keyword;
            if (number && value.find_first_not_of('0') != std::string::npos &&
                value.find_first_not_of("0123456789") == std::string::npos)
                value.erase(0, value.find_first_not_of('0'));
            if (number && !value.empty() && value.find_first_not_of('0') == std::string::npos)
                value = "0";
            if (value.empty()) continue;
        }
        pairs.emplace_back(field.name, value);
    }
    return pairs;
}

// Whether explain reads both records the same: every field the same, each
// fixed field at the same columns.
bool ReadTheSame(const ExplainedRecord& a, const ExplainedRecord& b) {
    if (a.command != b.command || a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        const ExplainedField& x = a.fields[i];
        const ExplainedField& y = b.fields[i];
        // Keywords may stand at other columns and still mean the same, so their places are not
        // compared.
        bool keyword = x.field->kind == FieldKind::Keyword;
        if (x.field != y.field || x.says != y.says || (!keyword && x.first != y.first))
            return false;
    }
    return true;
}

// The @record that reads as the record does, if one does.
std::optional<std::string> AsRecordDirective(const std::string& record) {
    ExplainedRecord explained = ExplainFields(record);
    if (explained.command == nullptr) return std::nullopt;
    std::string name = explained.command->name;
    for (char& c : name)
        if (c == ' ') c = '_';
    // The short form is tried first; where dropping blanks or zeros changes how the record reads,
    // the values exactly as written get a second try. Neither is returned unless laying it out
    // again gives a record that ReadTheSame accepts.
    for (bool trimmed : {true, false}) {
        std::string words = name;
        for (const auto& [field, value] : PairsOf(record, explained, trimmed))
            words += " " + field + "=" + PairValue(value);
        // An exception here means the words cannot be laid out as a record, which counts as a
        // failed try and not as an error of the request.
        try {
            if (ReadTheSame(ExplainFields(LayRecordDirective(words)), explained))
                return "@record " + words;
        } catch (const std::invalid_argument&) {
        }
    }
    return std::nullopt;
}

json Action(const std::string& title, const char* kind, json edit) {
    return {{"title", title}, {"kind", kind}, {"edit", std::move(edit)}};
}

// Adds at most one action for the line: an @record becomes its record, a record becomes an
// @record. A line that RecordOfLine cannot read adds none.
void Rewrites(const Document& document, int line, Encoding encoding, json& actions) {
    std::string_view text = document.Line(line);
    json range = document.Range(line, 0, int(text.size()), encoding);
    if (IsRecordDirective(text)) {
        if (std::optional<std::string> record = RecordOfLine(text))
            actions.push_back(Action(
                "Expand this @record into its record", "refactor.rewrite",
                WorkspaceEdit(document, json::array({{{"range", range}, {"newText", *record}}}))));
        return;
    }
    if (!IsRecordLine(text)) return;
    std::optional<std::string> record = RecordOfLine(text);
    if (!record) return;
    if (std::optional<std::string> directive = AsRecordDirective(*record))
        actions.push_back(Action(
            "Write this record as @record", "refactor.rewrite",
            WorkspaceEdit(document, json::array({{{"range", range}, {"newText", *directive}}}))));
}

}  // namespace

json Formatting(const Document& document, int first, int last, Encoding encoding) {
    if (document.kind() != FileKind::Script) return json::array();
    // Asked before formatting, so that the message can name the line of the first error.
    FileDiagnostics errors = FormatErrors(document.text(), document.path());
    if (!errors.diagnostics.empty()) {
        const Diagnostic& d = errors.diagnostics.front();
        throw RequestError(kRequestFailed, "termsim fmt leaves the script as it is: line " +
                                               std::to_string(d.line) + ": " + d.message);
    }
    try {
        // The whole script is formatted even for a few lines; LineEdits then keeps the edits
        // within first to last.
        return LineEdits(document, FormatScript(document.text(), document.path()), first, last,
                         encoding);
    } catch (const InputError& error) {
        throw RequestError(kRequestFailed,
                           "termsim fmt leaves the script as it is: " + std::string(error.what()));
    }
}

// Offers one quick fix for each fixable finding on the lines asked for, one action for all fixes
// of the document, and the rewrites of @record and records. Lines first and last count from 0.
json CodeActions(const Document& document, int first, int last,
                 const std::vector<std::string>& only, Encoding encoding) {
    json actions = json::array();
    if (document.kind() != FileKind::Script) return actions;
    CheckOptions options;
    options.dryRun = false;
    FileDiagnostics found = CheckScriptText(document.text(), document.path(), options);
    bool fixes = false;
    for (const Diagnostic& d : found.diagnostics) {
        if (d.fix.empty()) continue;
        // Set before the line test, so that the action for all fixes is offered even when the
        // fixable findings lie on other lines.
        fixes = true;
        if (d.line - 1 < first || d.line - 1 > last || !Wanted(only, "quickfix")) continue;
        // Starts as a copy to keep what else the result holds, then carries this one finding, so
        // the editor can tie the action to it.
        FileDiagnostics one = found;
        one.diagnostics = {d};
        json action = Action(FixTitle(document, d), "quickfix",
                             WorkspaceEdit(document, FixEdits(document, d, encoding)));
        action["diagnostics"] = DiagnosticsJson(one, document.uri(), encoding);
        action["isPreferred"] = true;
        actions.push_back(std::move(action));
    }
    if (fixes && Wanted(only, "source.fixAll.termsim")) {
        // The findings match the unchanged text here, as Fixed requires for its first round.
        std::string fixed = Fixed(document.text(), document.path(), found);
        actions.push_back(Action(
            "Apply every fix of termsim check", "source.fixAll.termsim",
            WorkspaceEdit(document,
                          LineEdits(document, fixed, 0, document.LineCount() - 1, encoding))));
    }
    if (Wanted(only, "refactor.rewrite"))
        for (int line = std::max(first, 0); line <= std::min(last, document.LineCount() - 1);
             ++line)
            Rewrites(document, line, encoding, actions);
    return actions;
}

}  // namespace termsim::lsp
